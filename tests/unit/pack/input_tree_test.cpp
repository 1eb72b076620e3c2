#include "pack/input_tree.h"

#include <gtest/gtest.h>

namespace mv::pack {
namespace {

TEST(InputTree, Utf8Validity) {
    struct Case {
        const char* bytes;
        bool valid;
    };
    const Case cases[] = {
        {"plain.txt", true},
        {"caf\xc3\xa9", true},                // two-byte form
        {"\xe2\x82\xac", true},               // three-byte form
        {"\xf0\x9f\x98\x80", true},           // four-byte form
        {"latin1-\xe9.txt", false},           // a lone lead byte
        {"\xc0\xaf", false},                  // overlong '/'
        {"\xed\xa0\x80", false},              // a surrogate
        {"\xf4\x90\x80\x80", false},          // above U+10FFFF
        {"cut\xe2\x82", false},               // truncated at the end
        {"\x80", false},                      // a continuation byte alone
    };
    for (const Case& c : cases) EXPECT_EQ(valid_utf8(c.bytes), c.valid) << shown_name(c.bytes);
}

TEST(InputTree, ShownNamesEscapeOnlyWhatCannotBeShown) {
    EXPECT_EQ(shown_name("plain/name.txt"), "plain/name.txt");
    EXPECT_EQ(shown_name("caf\xc3\xa9-\xe9"), "caf\xc3\xa9-\\xe9");
    EXPECT_EQ(shown_name("tab\there"), "tab\\x09here");
}

TEST(InputTree, ExcludePatterns) {
    struct Case {
        std::vector<std::string> patterns;
        const char* name;
        bool excluded;
    };
    const Case cases[] = {
        {{"*.o"}, "src/deep/main.o", true},         // no '/': any part of the name
        {{"*.o"}, "src/main.c", false},
        {{"build"}, "src/build", true},             // a folder anywhere, with its contents
        {{"build"}, "build/out/x", true},
        {{"build"}, "rebuild", false},
        {{"src/tmp"}, "src/tmp", true},             // with '/': the whole name
        {{"src/tmp"}, "other/src/tmp", false},
        {{"src/*"}, "src/a/b", false},              // '*' stops at '/'
        {{"src/tmp/"}, "src/tmp", true},            // a trailing slash is the folder itself
        {{"x", "*.log"}, "logs/run.log", true},     // any of several
        {{}, "anything", false},
    };
    for (const Case& c : cases) EXPECT_EQ(is_excluded(c.patterns, c.name), c.excluded) << c.name;
}

}  // namespace
}  // namespace mv::pack
