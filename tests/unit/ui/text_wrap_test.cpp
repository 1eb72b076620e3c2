// Long names in message boxes: lines end after a separator within the width.
#include <gtest/gtest.h>

#include <string>

#include "ui/text_wrap.h"

namespace mv {
namespace {

bool shift_jis_lead(unsigned char c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }

TEST(TextWrap, Cases) {
    struct {
        const char* text;
        size_t width;
        const char* wrapped;
    } cases[] = {
        {"short words stay", 6, "short words stay"},
        {"C:\\Program Files\\Tools", 40, "C:\\Program Files\\Tools"},
        // After the last separator that fits.
        {"\"C:\\aaaa\\bbbb\\cccc\\dddd\"\nfolder is not accessible", 12,
         "\"C:\\aaaa\\\nbbbb\\cccc\\\ndddd\"\nfolder is not accessible"},
        // No separator in the width: cut at the width.
        {"abcdefghij", 4, "abcd\nefgh\nij"},
        {"a/b", 1, "a\n/\nb"},
        {"", 5, ""},
    };
    for (const auto& c : cases) {
        char out[256];
        wrap_long_runs(c.text, out, sizeof out, c.width);
        EXPECT_EQ(std::string(out), c.wrapped) << c.text;
    }
}

TEST(TextWrap, NoLineEndsInsideADoubleByteCharacter) {
    // 0x95 0x5C is one character whose trail byte is the backslash.
    const char text[] = "ab\x95\x5C\x95\x5C\x95\x5C";
    char out[64];
    wrap_long_runs(text, out, sizeof out, 3, shift_jis_lead);
    EXPECT_EQ(std::string(out), "ab\n\x95\x5C\n\x95\x5C\n\x95\x5C");
}

TEST(TextWrap, ATightBufferIsCutAndTerminated) {
    char out[8];
    wrap_long_runs("aaaa\\bbbb\\cccc", out, sizeof out, 5);
    EXPECT_EQ(std::string(out), "aaaa\\\nb");
}

}  // namespace
}  // namespace mv
