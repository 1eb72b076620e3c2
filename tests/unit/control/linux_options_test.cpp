// The Linux module's GNU-style options: what is ours, what goes to the tail,
// and which words are usage errors.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "control/linux_options.h"

namespace mv {
namespace {

// Runs argument lists through parse_linux_options and compares the resulting fields, the error
// line and the tail, which is the string of words passed on to the setup programs. Every call of
// the helper starts from a fresh LinuxOptions, so nothing carries over between rows. The success
// flag is handed back through the optional pointer, since the return value is taken by the options
// themselves. Only pointers to the words are passed along, so their text has to outlive the call.
LinuxOptions parse(std::vector<const char*> args, bool* ok = nullptr) {
    LinuxOptions o;
    bool result = parse_linux_options(static_cast<int32_t>(args.size()), args.data(), o);
    if (ok) *ok = result;
    return o;
}

// One row: the arguments and what they must give. Fields not named keep
// their defaults, which the row checks as well.
struct Row {
    // The arguments alone, with no program name in front: the parser receives exactly these words
    // and this count.
    std::vector<const char*> args;
    RunMode mode;
    // Rows are filled by position, so swapping two of these flags would change the meaning of
    // every row without a compile error.
    bool silent, quiet, verbose, no_exec, no_color;
    OverwriteChoice overwrite;
    const char* target;
    const char* password_file;
    const char* password_env;
    // Each forwarded word brings one space in front of it, which is why a tail with content starts
    // with a space.
    const char* tail;
};

TEST(LinuxOptions, TableOfAcceptedCommandLines) {
    using O = OverwriteChoice;
    using M = RunMode;
    const Row rows[] = {
        {{}, M::Install, false, false, false, false, false, O::Ask, "", "", "", ""},
        {{"-h"}, M::Help, false, false, false, false, false, O::Ask, "", "", "", ""},
        {{"--help", "--list"}, M::Help, false, false, false, false, false, O::Ask, "", "", "", ""},
        {{"--version"}, M::Version, false, false, false, false, false, O::Ask, "", "", "", ""},
        {{"--version", "--help"}, M::Help, false, false, false, false, false, O::Ask, "", "", "", ""},
        // The silent switch is passed on to the setup programs, as on Windows.
        {{"-s"}, M::Install, true, false, false, false, false, O::Ask, "", "", "", " -s"},
        {{"--silent"}, M::Install, true, false, false, false, false, O::Ask, "", "", "", " -s"},
        // A path ending in /s is a path, and the Windows forms are not ours.
        {{"/some/where/s", "/s", "-S"}, M::Install, false, false, false, false, false, O::Ask, "", "", "",
         " /some/where/s /s -S"},
        {{"-d", "/opt/x"}, M::Install, false, false, false, false, false, O::Ask, "/opt/x", "", "", ""},
        {{"-d/opt/x"}, M::Install, false, false, false, false, false, O::Ask, "/opt/x", "", "", ""},
        {{"--target", "~/a b"}, M::Install, false, false, false, false, false, O::Ask, "~/a b", "", "", ""},
        {{"--target=/t"}, M::Install, false, false, false, false, false, O::Ask, "/t", "", "", ""},
        {{"-sqd", "/t"}, M::Install, true, true, false, false, false, O::Ask, "/t", "", "", " -s"},
        {{"--overwrite=all", "-s"}, M::Install, true, false, false, false, false, O::All, "", "", "", " -s"},
        {{"--overwrite", "skip"}, M::Install, false, false, false, false, false, O::Skip, "", "", "", ""},
        {{"--overwrite=ask"}, M::Install, false, false, false, false, false, O::Ask, "", "", "", ""},
        {{"-q", "-v"}, M::Install, false, false, true, false, false, O::Ask, "", "", "", ""},
        {{"--verbose", "--quiet"}, M::Install, false, true, false, false, false, O::Ask, "", "", "", ""},
        {{"--list"}, M::List, false, false, false, false, false, O::Ask, "", "", "", ""},
        {{"--check", "--check"}, M::Check, false, false, false, false, false, O::Ask, "", "", "", ""},
        {{"--noexec", "--no-color"}, M::Install, false, false, false, true, true, O::Ask, "", "", "", ""},
        {{"--password-file", "pw.txt"}, M::Install, false, false, false, false, false, O::Ask, "", "pw.txt", "", ""},
        {{"--password-env=PW"}, M::Install, false, false, false, false, false, O::Ask, "", "", "PW", ""},
        // Not ours: unknown short options, plain words, a lone dash, everything after "--".
        {{"-x", "word", "-"}, M::Install, false, false, false, false, false, O::Ask, "", "", "", " -x word -"},
        {{"--", "--foo"}, M::Install, false, false, false, false, false, O::Ask, "", "", "", " --foo"},
        {{"--info"}, M::Info, false, false, false, false, false, O::Ask, "", "", "", ""},
        {{"-sx"}, M::Install, false, false, false, false, false, O::Ask, "", "", "", " -sx"},
        {{"-s", "--", "-d", "x", "--help"}, M::Install, true, false, false, false, false, O::Ask, "", "", "",
         " -s -d x --help"},
        {{"a", "-s", "b"}, M::Install, true, false, false, false, false, O::Ask, "", "", "", " a -s b"},
        // Words the setup program must see whole are quoted.
        {{"--", "a b", "say \"hi\"", ""}, M::Install, false, false, false, false, false, O::Ask, "", "", "",
         " \"a b\" \"say \"\"hi\"\"\" \"\""},
    };
    for (const Row& r : rows) {
        std::string line;
        for (const char* a : r.args) line += std::string(" [") + a + "]";
        bool ok = false;
        LinuxOptions o = parse(r.args, &ok);
        EXPECT_TRUE(ok) << line << ": " << o.error;
        EXPECT_EQ(o.mode, r.mode) << line;
        EXPECT_EQ(o.silent, r.silent) << line;
        EXPECT_EQ(o.quiet, r.quiet) << line;
        EXPECT_EQ(o.verbose, r.verbose) << line;
        EXPECT_EQ(o.no_exec, r.no_exec) << line;
        EXPECT_EQ(o.no_color, r.no_color) << line;
        EXPECT_EQ(o.overwrite, r.overwrite) << line;
        EXPECT_STREQ(o.target, r.target) << line;
        EXPECT_STREQ(o.password_file, r.password_file) << line;
        EXPECT_STREQ(o.password_env, r.password_env) << line;
        EXPECT_STREQ(o.tail, r.tail) << line;
    }
}

TEST(LinuxOptions, UsageErrorsSayWhichOption) {
    const struct {
        std::vector<const char*> args;
        const char* names;  // a word the error line must hold
    } rows[] = {
        {{"-d"}, "-d"},
        {{"--target"}, "--target"},
        {{"--target="}, "--target"},
        {{"--overwrite=sometimes"}, "sometimes"},
        {{"--overwrite"}, "--overwrite"},
        {{"--silent=yes"}, "--silent"},
        {{"--list", "--check"}, "--list"},
        {{"--password-file=a", "--password-env=B"}, "--password-env"},
        {{"-qd"}, "-d"},
        // An unknown long option is refused, not handed to the setup program.
        {{"--foo", "-s"}, "unknown option --foo (arguments for the setup program go after --)"},
        {{"--accept=yes"}, "--accept"},
        {{"--targe", "/t"}, "unknown option --targe"},
        {{"--info", "--list"}, "--info and --list cannot be combined"},
        {{"--check", "--list"}, "run one, then the other"},
    };
    for (const auto& r : rows) {
        bool ok = true;
        LinuxOptions o = parse(r.args, &ok);
        EXPECT_FALSE(ok) << r.args[0];
        EXPECT_NE(std::string(o.error).find(r.names), std::string::npos) << r.args[0] << ": " << o.error;
    }
}

TEST(LinuxOptions, UnattendedSwitchesAreOursAndNotPassedOn) {
    const struct {
        std::vector<const char*> args;
        bool accept, wait, no_space_check;
        const char* tail;
    } rows[] = {
        {{}, false, false, false, ""},
        {{"--accept"}, true, false, false, ""},
        {{"--wait", "--no-space-check"}, false, true, true, ""},
        {{"--", "--accept", "--wait"}, false, false, false, " --accept --wait"},
    };
    for (const auto& r : rows) {
        bool ok = false;
        LinuxOptions o = parse(r.args, &ok);
        ASSERT_TRUE(ok) << o.error;
        EXPECT_EQ(o.accept, r.accept);
        EXPECT_EQ(o.wait, r.wait);
        EXPECT_EQ(o.no_space_check, r.no_space_check);
        EXPECT_STREQ(o.tail, r.tail);
    }
}

TEST(LinuxOptions, TooLongTailIsAnErrorNotATruncation) {
    // Two words of 600 characters with a space before each need 1202 characters, which must be
    // refused as a whole. The string stays alive through the call because parse gets only pointers
    // into it.
    std::string big(600, 'x');
    bool ok = true;
    LinuxOptions o = parse({big.c_str(), big.c_str()}, &ok);
    EXPECT_FALSE(ok);
    EXPECT_STRNE(o.error, "");
}

TEST(LinuxOptions, HelpNamesEveryOptionAndExitCode) {
    std::string help = linux_help_text();
    for (const char* word : {"--help", "--version", "--target", "-d,", "-s,", "--overwrite", "--quiet", "--verbose",
                             "--list", "--check", "--noexec", "--password-file", "--password-env", "--no-color",
                             "--info", "--accept", "--wait", "--no-space-check"})
        EXPECT_NE(help.find(word), std::string::npos) << word;
    for (const char* code : {" 0 ", " 1 ", " 2 ", " 3 ", " 5 ", " 6 ", " 8 ", " 9 ", "255 "})
        EXPECT_NE(help.find(code), std::string::npos) << code;
}

}  // namespace
}  // namespace mv
