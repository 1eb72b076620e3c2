// The Windows module's /verify=PUB switch in the command tail: found at the
// start or after a space, outside quotes, in any letter case; a quoted value
// may hold spaces; an empty or too long value, or the switch glued to
// another word, is no switch.
#include <gtest/gtest.h>

#include <string>

#include "control/signature_check.h"

namespace mv {
namespace {

TEST(VerifySwitch, FoundWhereTheCommandLineHasIt) {
    const struct {
        const char* tail;
        const char* value;  // null: no switch
    } cases[] = {
        {" /verify=C:\\keys\\vendor.pub", "C:\\keys\\vendor.pub"},
        {" /s /VERIFY=k.pub other", "k.pub"},
        {" /Verify=\"C:\\Program Files\\keys\\v.pub\" /s", "C:\\Program Files\\keys\\v.pub"},
        {"/verify=abc", "abc"},
        {" \"/verify=inside quotes\"", nullptr},
        {" x/verify=glued", nullptr},
        {" /verify=", nullptr},
        {" /verify= next", nullptr},
        {" /verifykey=x", nullptr},
        {" /s", nullptr},
    };
    for (const auto& c : cases) {
        char out[64] = "unchanged";
        const bool found = find_verify_switch(c.tail, out, sizeof out);
        EXPECT_EQ(found, c.value != nullptr) << c.tail;
        if (c.value) {
            EXPECT_STREQ(out, c.value) << c.tail;
        }
    }
    char small[4];
    EXPECT_FALSE(find_verify_switch(" /verify=toolong", small, sizeof small));
}

}  // namespace
}  // namespace mv
