// The terminal UI's text helpers: colour decision, progress line, closing
// line and home-folder expansion.
#include <gtest/gtest.h>

#include <string>

#include "ui/console/terminal_text.h"

namespace mv {
namespace {

// The rejected rows each spoil one condition of an accepted one: the opt-out variable, the
// terminal name, the option or the tty.
TEST(TerminalText, ColourOnlyOnAKnownTerminalWithoutOptOut) {
    const struct {
        bool tty;
        const char* term;
        const char* no_color;
        bool option;
        bool expected;
    } rows[] = {
        {true, "xterm-256color", nullptr, false, true},
        {true, "xterm", "", false, true},        // an empty NO_COLOR does not count
        {true, "xterm", "1", false, false},
        {true, "dumb", nullptr, false, false},
        {true, nullptr, nullptr, false, false},
        {true, "", nullptr, false, false},
        {true, "xterm", nullptr, true, false},   // --no-color
        {false, "xterm", nullptr, false, false},
    };
    // The message replaces null strings with "(unset)", since a null char pointer must not be
    // streamed.
    for (const auto& r : rows)
        EXPECT_EQ(colour_allowed(r.tty, r.term, r.no_color, r.option), r.expected)
            << r.tty << " " << (r.term ? r.term : "(unset)") << " " << (r.no_color ? r.no_color : "(unset)");
}

TEST(TerminalText, ProgressLineFitsEveryWidth) {
    // Each accented letter takes two bytes but one column, so the limits below are measured with
    // text_columns rather than size().
    const std::string name = "usr/include/linux/netfilter_ipv4/ipt_ECN_\u00e9t\u00e9.h";
    for (int32_t width = 1; width <= 200; ++width)
        for (int32_t percent : {0, 37, 100}) {
            std::string line = progress_line(percent, name.c_str(), width);
            // The line must leave the last column free; at width 1 that means an empty line.
            EXPECT_LE(text_columns(line), width - 1 < 0 ? 0 : width - 1) << width << " " << line;
            // Width 5 leaves four columns, just enough for "100%".
            if (width >= 5) {
                const char* shown = percent == 100 ? "100%" : percent == 0 ? "0%" : "37%";
                EXPECT_NE(line.find(shown), std::string::npos) << width;
            }
        }
    // 40 columns: a bar, the percentage and the end of the name, in 39 columns.
    std::string at40 = progress_line(50, name.c_str(), 40);
    EXPECT_EQ(text_columns(at40), 39) << at40;
    EXPECT_EQ(at40.find('['), 0u);
    EXPECT_NE(at40.find("..."), std::string::npos);
    // A name too long for the line loses its beginning, so the file extension stays readable.
    EXPECT_EQ(at40.substr(at40.size() - 2), ".h");
    // Wide terminal: the full 40-column bar, half filled, and the whole name.
    std::string wide = progress_line(50, "a.txt", 120);
    // The percentage is padded to three digits, hence two spaces before 50 and one before 100.
    // Half of the 40 cells is 20 marks. An empty name adds no trailing space.
    EXPECT_EQ(wide, "[" + std::string(20, '#') + std::string(20, '.') + "]  50% a.txt");
    EXPECT_EQ(progress_line(100, "", 80), "[" + std::string(40, '#') + "] 100%");
    // Values above 100 are treated as 100.
    EXPECT_EQ(progress_line(140, "", 80), progress_line(100, "", 80));
    // A name that is no clean text still fits, and steers nothing.
    for (const char* odd : {"\x82" "5~`H\xd2`p,\n", "\x1b[2J\x1b]0;title\x07" "x", "\x80\x80\x80" "abcdefghijklmnopqrstuvwxyz"})
        for (int32_t width : {12, 20, 40}) {
            // The names hold stray UTF-8 bytes, terminal escape sequences and a newline; the width
            // limit must hold for them as well.
            std::string line = progress_line(10, odd, width);
            EXPECT_LE(text_columns(line), width - 1) << width << " " << line;
            EXPECT_EQ(line.find_first_of("\x1b\n\x07"), std::string::npos) << line;
        }
}

TEST(TerminalText, ControlCharactersAreShownAsQuestionMarks) {
    // Only the escape byte is replaced, which leaves "[31m" as harmless visible text. DEL counts
    // as a control character too.
    EXPECT_EQ(printable("a\x1b[31mb\x7f", false), "a?[31mb?");
    // The flag lets newline and tab through, but not carriage return.
    EXPECT_EQ(printable("line\nnext\tcol\r", true), "line\nnext\tcol?");
    EXPECT_EQ(printable("line\nnext", false), "line?next");
    EXPECT_EQ(printable("\u00e9t\u00e9", false), "\u00e9t\u00e9");
}

TEST(TerminalText, WrapsAtSpacesUnderItsOwnText) {
    // Width 11 allows 10 columns: "one two three" would need 13, while "three four" fits with
    // exactly 10.
    EXPECT_EQ(wrap_text("one two three four", 11), "one two\nthree four");
    // Continuation lines are indented by 4 to stand under the text after the bullet. Of the 15
    // columns allowed, "    folder here" uses all.
    EXPECT_EQ(wrap_text("  * Type another folder here", 16), "  * Type\n    another\n    folder here");
    EXPECT_EQ(wrap_text("short\n\nlines stay", 80), "short\n\nlines stay");
    EXPECT_EQ(wrap_text("abcdefghijklmnop", 11), "abcdefghij\nklmnop");  // a word longer than a line is cut
    EXPECT_EQ(wrap_text("\u00e9t\u00e9 \u00e9t\u00e9 \u00e9t\u00e9", 9), "\u00e9t\u00e9 \u00e9t\u00e9\n\u00e9t\u00e9");
    std::string start = "  * If the destination folder does not exist, it will be created automatically before extraction.";
    for (int32_t width : {20, 40, 41, 79, 200}) {
        std::string wrapped = wrap_text(start, width);
        size_t at = 0;
        std::string words;
        // Undoes the wrapping: each line loses its indent and is joined to the others with one
        // space. The <= also lets the last line, which has no newline, be handled before at passes
        // the end.
        while (at <= wrapped.size()) {
            size_t end = wrapped.find('\n', at);
            if (end == std::string::npos) end = wrapped.size();
            std::string line = wrapped.substr(at, end - at);
            EXPECT_LE(text_columns(line), width - 1) << width << ": " << line;
            if (!words.empty()) words += ' ';
            // A blank line would give npos here and make append throw, so this also demands that
            // the wrapping produces none.
            words.append(line, line.find_first_not_of(' '));
            at = end + 1;
        }
        // The first line's own two-space indent was stripped with the rest and is put back before
        // comparing.
        words.insert(0, 2, ' ');
        EXPECT_EQ(words, start) << width;  // nothing lost, nothing added
    }
}

TEST(TerminalText, ClosingLine) {
    // Units are powers of 1000, and a value that rounds up to 1000 moves on to the next: 999600
    // bytes show as 1.0 MB. Seconds have one decimal at 9.9 and none at 12. A count of one takes
    // the singular.
    const struct {
        uint64_t files, bytes;
        uint32_t ms;
        const char* expected;
    } rows[] = {
        {7962, 131000000, 1300, "7,962 files, 131 MB into /opt/x in 1.3 s"},
        {1, 1, 0, "1 file, 1 byte into /opt/x in 0.0 s"},
        {0, 0, 40, "0 files, 0 bytes into /opt/x in 0.0 s"},
        {12, 999, 9949, "12 files, 999 bytes into /opt/x in 9.9 s"},
        {1234567, 4100, 12400, "1,234,567 files, 4.1 kB into /opt/x in 12 s"},
        {3, 999600, 61000, "3 files, 1.0 MB into /opt/x in 61 s"},
        {3, 5000000000ull, 100, "3 files, 5.0 GB into /opt/x in 0.1 s"},
    };
    for (const auto& r : rows) EXPECT_EQ(closing_line(r.files, r.bytes, "/opt/x", r.ms), r.expected);
}

TEST(TerminalText, HomeExpansion) {
    // Only a tilde that is the whole path or stands before a slash is expanded. A slash ending the
    // home folder is not doubled. A missing or empty home matters only when expansion is needed,
    // so "rel" still succeeds.
    const struct {
        const char* path;
        const char* home;
        const char* expected;  // null: expansion fails
    } rows[] = {
        {"~", "/home/u", "/home/u"},
        {"~/opt/x", "/home/u", "/home/u/opt/x"},
        {"~/opt", "/home/u/", "/home/u/opt"},
        {"~/opt", "/", "/opt"},
        {"~", "/", "/"},
        {"~user/x", "/home/u", "~user/x"},
        {"/a/~/b", "/home/u", "/a/~/b"},
        {"rel", "", "rel"},
        {"~/x", "", nullptr},
        {"~/x", nullptr, nullptr},
    };
    for (const auto& r : rows) {
        char out[64];
        bool ok = expand_home(r.path, r.home, out, sizeof out);
        EXPECT_EQ(ok, r.expected != nullptr) << r.path;
        // The buffer is compared only after success; on failure its content is not checked.
        if (ok && r.expected) {
            EXPECT_STREQ(out, r.expected) << r.path;
        }
    }
    // The result "/home/u/abcdef" needs 14 characters and a terminator, so 8 bytes must be
    // refused.
    char small[8];
    EXPECT_FALSE(expand_home("~/abcdef", "/home/u", small, sizeof small));
}

}  // namespace
}  // namespace mv
