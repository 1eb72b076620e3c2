// Text forms: the archive's UTF-8 decoder with its stop rules, the CP437 OEM
// table round trip, the growth of OEM names into UTF-8 (in place and cut at a
// character boundary), UTF-16 conversions and the UTF-16 byte image.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/encodings.h"

namespace mv {
namespace {

TEST(Utf8ToWide, Table) {
    struct Case {
        const char* bytes;
        size_t capacity;
        std::u16string wide;
    } cases[] = {
        {"abc", 16, u"abc"},
        {"\xF0\x9F\x98\x80", 16, u"\xD83D\xDE00"},
        {"\xC3\x41", 16, u""},               // missing continuation byte: stop
        {"x\xC3\x41", 16, u"x"},             // keeps what came before
        {"\xF0\x9F\x98\x80", 2, u""},        // no room for the second half of the pair
        {"\xF0\x9F\x98\x80", 3, u"\xD83D\xDE00"},
        {"abcd", 3, u"ab"},                  // room for two units and the terminator
        {"\xC3\xA9\xE2\x82\xAC", 16, u"\u00E9\u20AC"},
        {"\xC0\xAF", 16, u"/"},              // overlong forms are decoded as they come
        {"\xED\xA0\x80", 16, u"\xD800"},     // so are encoded surrogates
        {"\xF4\x90\x80\x80", 16, u""},       // above U+10FFFF: stop
        {"a\xFF", 16, u"a"},                 // a byte that starts nothing: stop
        {"a\x80", 16, u"a"},
        {"\xE2\x82", 16, u""},               // sequence cut by the terminator
        {"", 16, u""},
    };
    for (const auto& c : cases) {
        char16_t out[16];
        std::fill(std::begin(out), std::end(out), char16_t(0x7777));
        utf8_to_wide(c.bytes, out, c.capacity);
        EXPECT_EQ(std::u16string(out), c.wide) << c.bytes;
    }
    char16_t one[1] = {0x7777};
    utf8_to_wide("abc", one, 1);
    EXPECT_EQ(one[0], 0);
}

TEST(Cp437, EveryByteRoundTripsThroughUtf8) {
    char oem[256];
    for (int b = 1; b < 256; ++b) oem[b - 1] = static_cast<char>(b);
    oem[255] = 0;
    char ansi[1024];
    ASSERT_TRUE(oem_to_ansi(oem, ansi, sizeof(ansi)));
    EXPECT_GT(std::strlen(ansi), 255u);  // the high half becomes multi-byte UTF-8
    char back[256];
    ASSERT_TRUE(ansi_to_oem(ansi, back, sizeof(back)));
    EXPECT_STREQ(back, oem);
    EXPECT_STREQ(oem_to_ansi_shown("\x84pfel"), "\xC3\xA4pfel");  // 0x84 is ä
    EXPECT_STREQ(oem_to_ansi_shown("\xB0"), "\xE2\x96\x91");      // a box-drawing shade
}

TEST(Cp437, InPlaceGrowthAndCapacityCut) {
    char buf[16] = "\x81\x82x";  // ü é x
    EXPECT_TRUE(oem_to_ansi(buf, buf, sizeof(buf)));
    EXPECT_STREQ(buf, "\xC3\xBC\xC3\xA9x");
    char cut[16] = "ab\x81\x82";
    EXPECT_FALSE(oem_to_ansi(cut, cut, 5));  // room for 4 bytes: "ab" + ü, é does not fit
    EXPECT_STREQ(cut, "ab\xC3\xBC");
    char oem[16];
    EXPECT_TRUE(ansi_to_oem("\xE2\x82\xAC\xC3\xA9", oem, sizeof(oem)));  // € has no OEM form
    EXPECT_STREQ(oem, "?\x82");
    EXPECT_FALSE(ansi_to_oem("abcdef", oem, 4));
    EXPECT_STREQ(oem, "abc");
}

TEST(UpperOemChar, LettersOfTheCodePage) {
    EXPECT_EQ(upper_oem_char('a'), 'A');
    EXPECT_EQ(upper_oem_char('1'), '1');
    EXPECT_EQ(static_cast<uint8_t>(upper_oem_char('\x84')), 0x8E);  // ä -> Ä
    EXPECT_EQ(static_cast<uint8_t>(upper_oem_char('\x81')), 0x9A);  // ü -> Ü
    EXPECT_EQ(static_cast<uint8_t>(upper_oem_char('\xE1')), 0xE1);  // ß has no single upper form
}

TEST(AnsiWide, Utf8AndUtf16BothWays) {
    char16_t wide[8];
    ASSERT_TRUE(ansi_to_wide("\xC3\xA9\xF0\x9F\x98\x80", wide, 8));
    EXPECT_EQ(std::u16string(wide), u"\u00E9\xD83D\xDE00");
    EXPECT_FALSE(ansi_to_wide("abcdefgh", wide, 8));  // terminator does not fit
    ASSERT_TRUE(ansi_to_wide("a\xFF", wide, 8));       // broken byte: replacement character
    EXPECT_EQ(std::u16string(wide), u"a\uFFFD");

    char ansi[16];
    ASSERT_TRUE(wide_to_ansi(u"\u00E9\xD83D\xDE00", ansi, sizeof(ansi)));
    EXPECT_STREQ(ansi, "\xC3\xA9\xF0\x9F\x98\x80");
    ASSERT_TRUE(wide_to_ansi(u"\xDC00x", ansi, sizeof(ansi)));  // lone surrogate
    EXPECT_STREQ(ansi, "\xEF\xBF\xBDx");
    EXPECT_FALSE(wide_to_ansi(u"\u20AC", ansi, 3));
}

TEST(WideBytes, LittleEndianImageStopsAtTheTerminator) {
    uint8_t bytes[8];
    std::memset(bytes, 0xEE, sizeof(bytes));
    wide_to_bytes(u"\x1234" "A", bytes, 4);
    const uint8_t expect[8] = {0x34, 0x12, 0x41, 0x00, 0x00, 0x00, 0xEE, 0xEE};
    EXPECT_EQ(std::memcmp(bytes, expect, 8), 0);
    char16_t back[4] = {7, 7, 7, 7};
    bytes_to_wide(bytes, back, 4);
    EXPECT_EQ(back[0], 0x1234);
    EXPECT_EQ(back[1], u'A');
    EXPECT_EQ(back[2], 0);
    EXPECT_EQ(back[3], 7);  // nothing written behind the zero unit
}

TEST(IsPlainAscii, PrintableAsciiOnly) {
    EXPECT_TRUE(is_plain_ascii("dir\\file.txt"));
    EXPECT_TRUE(is_plain_ascii(""));
    EXPECT_TRUE(is_plain_ascii("\x7F"));
    EXPECT_FALSE(is_plain_ascii("tab\t"));
    EXPECT_FALSE(is_plain_ascii("\xC3\xA9"));
    EXPECT_TRUE(is_plain_ascii(u"abc"));
    EXPECT_FALSE(is_plain_ascii(u"\u00E9"));
    EXPECT_FALSE(is_plain_ascii(u"\x1F"));
}

}  // namespace
}  // namespace mv
