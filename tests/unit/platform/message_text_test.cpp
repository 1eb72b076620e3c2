// The text lookup: string-table messages through the one translation hook,
// and the hook taken back.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/message_text.h"

namespace mv {
namespace {

// Upper-cases messages and brackets window texts with their context, so a
// test can see which kind and context reached the hook.
void marking_hook(const char* text, char* out, int32_t capacity, const char* context, TextKind kind) {
    std::string s = text;
    if (kind == TextKind::Message) {
        for (char& c : s) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
    } else {
        s = std::string("[") + (context ? context : "-") + "]" + s;
    }
    std::snprintf(out, static_cast<size_t>(capacity), "%s", s.c_str());
}

TEST(MessageText, TheHookTranslatesMessagesAndWindowTextsUntilTakenBack) {
    set_text_translator(marking_hook, true);
    EXPECT_STREQ(message_text(125), "CLOSE");
    EXPECT_STREQ(message_text(122), "");  // no such id: the hook sees an empty text
    char out[8];
    translate_text("Install", out, sizeof out, "START", TextKind::WindowText);
    EXPECT_STREQ(out, "[START]");  // cut to the capacity
    EXPECT_TRUE(texts_right_to_left());

    set_text_translator(nullptr, true);  // no hook: no direction of its own either
    EXPECT_STREQ(message_text(125), "Close");
    char same[16] = "Install";
    translate_text(same, same, sizeof same, "START", TextKind::WindowText);
    EXPECT_STREQ(same, "Install");
    translate_text("Installing", out, sizeof out, nullptr, TextKind::WindowText);
    EXPECT_STREQ(out, "Install");
    EXPECT_FALSE(texts_right_to_left());
}

}  // namespace
}  // namespace mv
