// Passwords from --password-file and --password-env.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "control/linux_password.h"
#include "support/temp_dir.h"

namespace mv {
namespace {

// Calls read_password_source with one source filled in at a time, or none, and compares the
// result, the password and the error text. The two helpers build the options and copy both output
// buffers into an Outcome, so the tests can look at them after the local arrays are gone.
struct Outcome {
    PasswordSourceResult result;
    std::string password, error;
};

Outcome from_file(const std::string& path) {
    // Zeroing everything first leaves the environment field empty, so the file is the only source
    // given.
    LinuxOptions o;
    std::memset(&o, 0, sizeof o);
    std::snprintf(o.password_file, sizeof o.password_file, "%s", path.c_str());
    // Neither buffer is initialised, and both are turned into strings below, so the call has to
    // terminate both whatever its result.
    char out[128], error[256];
    PasswordSourceResult r = read_password_source(o, out, sizeof out, error, sizeof error);
    return {r, out, error};
}

Outcome from_env(const char* name) {
    LinuxOptions o;
    std::memset(&o, 0, sizeof o);
    std::snprintf(o.password_env, sizeof o.password_env, "%s", name);
    char out[128], error[256];
    PasswordSourceResult r = read_password_source(o, out, sizeof out, error, sizeof error);
    return {r, out, error};
}

TEST(LinuxPassword, FirstLineOfAFile) {
    test::TempDir dir;
    // The output buffer has 128 bytes: 127 characters and the terminator just fit, while 128 must
    // fail instead of being cut short. Only the first line counts, so an empty one fails even when
    // text follows.
    const struct {
        std::string content;
        PasswordSourceResult result;
        std::string password;
    } rows[] = {
        {"secret\n", PasswordSourceResult::Taken, "secret"},
        {"secret", PasswordSourceResult::Taken, "secret"},
        {"with space\r\nsecond line\n", PasswordSourceResult::Taken, "with space"},
        {std::string(127, 'p') + "\n", PasswordSourceResult::Taken, std::string(127, 'p')},
        {std::string(128, 'p'), PasswordSourceResult::Failed, ""},
        {"\nsecret\n", PasswordSourceResult::Failed, ""},
        {"", PasswordSourceResult::Failed, ""},
    };
    for (const auto& r : rows) {
        std::string path = dir.file("pw");
        test::write_file(path, r.content);
        Outcome o = from_file(path);
        EXPECT_EQ(o.result, r.result) << r.content.size();
        EXPECT_EQ(o.password, r.password);
        if (r.result == PasswordSourceResult::Failed) {
            EXPECT_FALSE(o.error.empty());
            // More than eight characters guarantees a full piece of eight to search for. Of the
            // failing rows only the one with 128 characters qualifies; the one with a leading line
            // break has exactly eight.
            if (r.content.size() > 8) {  // never the password in the message
                EXPECT_EQ(o.error.find(r.content.substr(1, 8)), std::string::npos);
            }
        }
    }
    Outcome missing = from_file(dir.file("missing"));
    EXPECT_EQ(missing.result, PasswordSourceResult::Failed);
    EXPECT_NE(missing.error.find("missing"), std::string::npos);
}

TEST(LinuxPassword, EnvironmentVariable) {
    setenv("MV_TEST_PW", "from the environment", 1);
    Outcome o = from_env("MV_TEST_PW");
    EXPECT_EQ(o.result, PasswordSourceResult::Taken);
    EXPECT_EQ(o.password, "from the environment");
    // A variable that is set but empty fails just like one that is not set at all.
    setenv("MV_TEST_PW", "", 1);
    EXPECT_EQ(from_env("MV_TEST_PW").result, PasswordSourceResult::Failed);
    unsetenv("MV_TEST_PW");
    Outcome unset = from_env("MV_TEST_PW");
    EXPECT_EQ(unset.result, PasswordSourceResult::Failed);
    EXPECT_NE(unset.error.find("MV_TEST_PW"), std::string::npos);
}

TEST(LinuxPassword, NoSourceGiven) {
    LinuxOptions o;
    std::memset(&o, 0, sizeof o);
    // Filled beforehand, so the check below shows that the password buffer is emptied even when no
    // source is given.
    char out[128] = "x", error[64] = "y";
    EXPECT_EQ(read_password_source(o, out, sizeof out, error, sizeof error), PasswordSourceResult::None);
    EXPECT_STREQ(out, "");
}

}  // namespace
}  // namespace mv
