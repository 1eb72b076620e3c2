// Control characters in names are shown escaped, everything else as it is.
#include <gtest/gtest.h>

#include <string>

#include "platform/control_escape.h"

namespace mv {
namespace {

TEST(ControlEscape, ControlsBecomeHexInAngleBrackets) {
    struct Case {
        const char* text;
        bool utf8;
        const char* shown;
    } cases[] = {
        {"plain\\name.txt", true, "plain\\name.txt"},
        {"\x1b]0;owned\x07title", true, "<1B>]0;owned<07>title"},
        {"a\nE forged line\r", true, "a<0A>E forged line<0D>"},
        {"tab\there\x7f", false, "tab<09>here<7F>"},
        {"csi\xc2\x9b" "2J", true, "csi<9B>2J"},         // C1 control in UTF-8
        {"csi\xc2\x9b" "2J", false, "csi\xc2\x9b" "2J"}, // two printable ANSI characters
        {"\xc3\xa9t\xc3\xa9 \xe6\x97\xa5", true, "\xc3\xa9t\xc3\xa9 \xe6\x97\xa5"},
        {"\xc2\xa0nbsp", true, "\xc2\xa0nbsp"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        char out[64];
        // The return value is the length written without the terminator. out has room for each
        // whole result in this table, so nothing is cut here.
        size_t n = escape_controls(c.text, out, sizeof out, c.utf8);
        EXPECT_STREQ(out, c.shown);
        EXPECT_EQ(n, std::string(c.shown).size());
        // has_controls must say yes exactly when escaping changes the text. The two bytes C2 9B
        // count as one control in UTF-8 and are shown by their code, 9B, but they pass unchanged
        // when utf8 is false. C2 A0 is the first character after the C1 range and stays as it is.
        EXPECT_EQ(has_controls(c.text, c.utf8), std::string(c.text) != c.shown);
        EXPECT_FALSE(has_controls(out, c.utf8));
    }
}

TEST(ControlEscape, CutsBeforeWhatDoesNotFitWhole) {
    struct Case {
        const char* text;
        size_t capacity;
        const char* shown;
    } cases[] = {
        {"ab\x1b", 6, "ab"},           // "<1B>" needs 4 more bytes and the terminator
        {"ab\x1b", 7, "ab<1B>"},
        {"a\xe6\x97\xa5", 4, "a"},     // a three-byte character is not split
        {"a\xe6\x97\xa5", 5, "a\xe6\x97\xa5"},
        {"abc", 1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.capacity);
        // Larger than any capacity in the table, so the limit under test is the one passed in, not
        // the array.
        char out[16];
        escape_controls(c.text, out, c.capacity, true);
        EXPECT_STREQ(out, c.shown);
    }
    // With capacity 0 not even a terminator may be written; capacity 1 in the table leaves room
    // for just that.
    char untouched = 'x';
    EXPECT_EQ(escape_controls("abc", &untouched, 0, true), 0u);
    EXPECT_EQ(untouched, 'x');
}

}  // namespace
}  // namespace mv
