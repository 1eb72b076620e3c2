// Walkers and path splitting: UTF-8 characters stepped over whole, the
// double-byte rule that a trail byte is never a separator, and the tables of
// path shapes for cut_to_folder, path_root and version suffixes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/lead_bytes.h"
#include "platform/names.h"

namespace mv {
namespace {

// A double-byte code page shaped like the common East Asian ones: leads
// 0x81..0x9F and 0xE0..0xFC, any non-zero byte may follow.
class DoubleByteCodePage : public ::testing::Test {
  protected:
    void SetUp() override {
        saved_ = lead_byte_table();
        LeadByteTable t;
        t.multi_byte = true;
        for (int b = 0; b < 256; ++b) {
            bool lead = (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
            t.length[b] = lead ? 2 : 1;
            t.trail[b] = b != 0;
        }
        set_lead_byte_table(t);
    }
    void TearDown() override { set_lead_byte_table(saved_); }
    LeadByteTable saved_;
};

TEST(Utf8Walker, StepsOverWholeSequencesAndNeverPastTheEnd) {
    build_lead_byte_table();
    struct Case {
        const char* text;
        size_t step;
    } cases[] = {
        {"a", 1},
        {"\xC3\xA9x", 2},                 // U+00E9
        {"\xE2\x82\xAC", 3},              // U+20AC
        {"\xF0\x9F\x98\x80", 4},          // U+1F600
        {"\xC3\\", 1},                    // broken pair: the separator stays visible
        {"\xE2\x82", 2},                  // cut 3-byte sequence ends at the terminator
        {"\x80x", 1},                     // stray continuation byte
        {"\xFF\xBF", 1},                  // byte that starts nothing
        {"", 0},                          // the terminator is never stepped over
    };
    for (const Case& c : cases) EXPECT_EQ(next_char(c.text), c.text + c.step) << c.text;
}

TEST(Utf8Walker, SearchesSeeCharactersNotBytes) {
    build_lead_byte_table();
    const char* s = "d\xC3\xA9j\xC3\xA0\\vu.txt";
    EXPECT_EQ(find_char(s, '\\'), s + 6);
    EXPECT_EQ(find_last_char(s, '.'), s + 9);
    EXPECT_EQ(find_char(s, '\xA9'), nullptr);  // a continuation byte is never a character
    const char* t = "ab\xC3\xA9";
    EXPECT_EQ(last_char(t), t + 2);
    const char* empty = "";
    EXPECT_EQ(last_char(empty), empty);
    EXPECT_STREQ(name_part("dir\\\xE2\x82\xAC.txt"), "\xE2\x82\xAC.txt");
}

TEST_F(DoubleByteCodePage, TrailByteBackslashIsNoSeparator) {
    // 0x95 0x5C is one character whose trail byte has the code of '\'.
    const char* s = "dir\\\x95\\x.txt";
    EXPECT_EQ(name_part(s), s + 4);
    EXPECT_EQ(find_char(s + 4, '\\'), nullptr);
    EXPECT_EQ(find_last_char(s, '\\'), s + 3);
    const char* dotted = "a\x95.";  // trail byte 0x2E is no dot either
    EXPECT_EQ(extension(dotted), nullptr);
    char path[] = "dir\\\x95\\";
    cut_to_folder(path);
    EXPECT_STREQ(path, "dir");
    // A lead byte right before the terminator ends the string.
    const char* cut = "\x95";
    EXPECT_EQ(next_char(cut), cut + 1);
    // A lead byte as the first character is no drive letter for name_part.
    const char* lead_colon = "\x95:";
    EXPECT_EQ(name_part(lead_colon), lead_colon);
}

TEST(NamePart, SplitsAtTheLastSeparatorOrDrive) {
    struct Case {
        const char* path;
        const char* name;
        const char* folder;
    } cases[] = {
        {"", "", ""},
        {"C:", "", "C:"},
        {"C:x", "x", "C:"},
        {"C:\\x", "x", "C:\\"},
        {"a/b\\c", "c", "a/b\\"},
        {"dir\\", "", "dir\\"},
        {"plain", "plain", ""},
    };
    for (const Case& c : cases) {
        EXPECT_STREQ(name_part(c.path), c.name) << c.path;
        char folder[kNameSize];
        folder_part(c.path, folder);
        EXPECT_STREQ(folder, c.folder) << c.path;
    }
    EXPECT_EQ(std::u16string(name_part(u"C:\\d/x")), u"x");
    EXPECT_EQ(std::u16string(name_part(u"C:x")), u"x");
    char16_t wf[kNameSize];
    folder_part(u"a\\b", wf);
    EXPECT_EQ(std::u16string(wf), u"a\\");
}

TEST(CutToFolder, KeepsTheRoot) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"C:\\x", "C:\\"}, {"C:\\dir\\x", "C:\\dir"}, {"dir\\x", "dir"}, {"\\x", "\\"},
        {"x", ""},         {"C:", "C:"},              {"C:x", "C:"},     {"a/b/c", "a/b"},
    };
    for (const Case& c : cases) {
        char buf[kNameSize];
        std::strcpy(buf, c.in);
        cut_to_folder(buf);
        EXPECT_STREQ(buf, c.out) << c.in;
    }
}

TEST(Extension, LastDotOfTheNamePartOnly) {
    EXPECT_STREQ(extension("a.b\\c.tar.gz"), ".gz");
    EXPECT_EQ(extension("dir.d\\readme"), nullptr);
    EXPECT_EQ(extension(""), nullptr);
    EXPECT_TRUE(has_extension("setup.EXE", "exe"));
    EXPECT_FALSE(has_extension("setup.exe", "ex"));
    EXPECT_FALSE(has_extension("exe", "exe"));
}

TEST(HasWildcards, WideNameDecidesWhenNotEmpty) {
    EXPECT_TRUE(has_wildcards("a*.txt", nullptr));
    EXPECT_TRUE(has_wildcards("a?", u""));          // empty wide: the narrow name decides
    EXPECT_FALSE(has_wildcards("a*.txt", u"a.txt"));  // the wide name decides
    EXPECT_TRUE(has_wildcards("a.txt", u"a?.txt"));
    EXPECT_FALSE(has_wildcards(nullptr, nullptr));
}

TEST(ToBackslashes, InPlaceCopyAndTooSmallOutput) {
    char name[] = "a/b/c";
    EXPECT_STREQ(to_backslashes(name), "a\\b\\c");
    char src[] = "x/y";
    char out[4] = "zzz";
    EXPECT_STREQ(to_backslashes(src, out, sizeof(out)), "x\\y");
    EXPECT_STREQ(src, "x/y");
    char small[3] = "zz";
    EXPECT_STREQ(to_backslashes(src, small, sizeof(small)), "");
}

TEST(PathRoot, DriveNetworkOrNothing) {
    struct Case {
        const char* path;
        const char* root;
    } cases[] = {
        {"C:\\dir\\f", "C:\\"},
        {"d:f", "d:\\"},  // the letter as written
        {"\\\\server\\share\\dir\\f", "\\\\server\\share\\"},
        {"\\\\server\\share", "\\\\server\\share"},
        {"\\\\server", ""},
        {"\\dir\\f", ""},
        {"dir\\f", ""},
        {"1:\\x", ""},
        {"", ""},
    };
    for (const Case& c : cases) {
        char out[kNameSize] = "junk";
        path_root(c.path, out);
        EXPECT_STREQ(out, c.root) << c.path;
    }
    EXPECT_TRUE(is_drive_letter("z:"));
    EXPECT_FALSE(is_drive_letter("z"));
    EXPECT_FALSE(is_drive_letter("\x84:"));  // an OEM letter outside A..Z
}

TEST(TakeVersionSuffix, NarrowFirstThenWide) {
    struct Case {
        const char* name;
        const char16_t* wide;  // nullptr: no wide name
        bool cut;
        uint32_t version;
        const char* name_after;
        const char16_t* wide_after;
    } cases[] = {
        {"file.txt;12", nullptr, false, 12, "file.txt;12", nullptr},
        {"file.txt;12", nullptr, true, 12, "file.txt", nullptr},
        {"file.txt", nullptr, true, 0, "file.txt", nullptr},
        {"a;1;7", nullptr, true, 7, "a;1", nullptr},        // the last ';' counts
        {"file;", nullptr, true, 0, "file", nullptr},       // no digits: 0, still cut
        {"file;x", u"file;3", true, 3, "file", u"file"},    // the wide name supplies the number
        {"file;5", u"file;3", true, 5, "file", u"file"},    // the narrow number wins
        {"file", u"file;9", false, 9, "file", u"file;9"},
        {"f;99999999999", nullptr, false, 0xFFFFFFFFu, "f;99999999999", nullptr},  // saturates
    };
    for (const Case& c : cases) {
        char name[kNameSize];
        char16_t wide[kNameSize];
        std::strcpy(name, c.name);
        if (c.wide) wide_copy(wide, c.wide, kNameSize);
        EXPECT_EQ(take_version_suffix(name, c.wide ? wide : nullptr, c.cut), c.version) << c.name;
        EXPECT_STREQ(name, c.name_after);
        if (c.wide) {
            EXPECT_EQ(std::u16string(wide), std::u16string(c.wide_after));
        }
    }
}

}  // namespace
}  // namespace mv
