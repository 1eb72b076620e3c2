// Reserved device names of Windows: the names, their disguises, the look-alikes
// that are ordinary names, and which module refuses what.
#include <gtest/gtest.h>

#include "platform/device_names.h"

namespace mv {
namespace {

TEST(DeviceNames, ReservedNamesInEveryDisguise) {
    // Each entry still holds a device name once case, anything after the first dot and spaces
    // before that dot are set aside: "con .txt" comes down to con. One such path component is
    // enough, even a folder, as in "nul\\inside.txt".
    const char* devices[] = {"CON", "prn", "Aux", "nul", "COM1", "com9", "LPT1", "lpt9", "CONIN$", "conout$",
                             "NUL.txt", "con.tar.gz", "NUL.", "nul...", "NUL ", "con .txt", "AUX. .", "Prn  .x",
                             "docs\\aux.h", "docs/NUL", "a\\b\\com3.dll", "nul\\inside.txt"};
    for (const char* name : devices) EXPECT_TRUE(has_device_name(name)) << name;
    // Near misses: COM and LPT need one digit from 1 to 9, CONIN needs its $, and ".nul" has
    // nothing before its dot.
    const char* ordinary[] = {"", "CONS", "console.txt", "nul_.txt", "com0", "COM10", "lpt", "LPT0.log", "xnul",
                              ".nul", "au x", "CONIN", "docs\\readme.txt", "con_\\x", "nul-\\aux-"};
    for (const char* name : ordinary) EXPECT_FALSE(has_device_name(name)) << name;
}

TEST(DeviceNames, RefusedOnWindowsAlwaysOnLinuxForWindowsHosts) {
    struct Case {
        uint8_t host;
        bool windows_rules;
        // Without Windows rules the host value decides: 0 to 2 are refused, 3 is accepted.
        bool refused;
    } cases[] = {{0, true, true}, {2, true, true}, {3, true, true},
                 {0, false, true}, {1, false, true}, {2, false, true}, {3, false, false}};
    for (const Case& c : cases) {
        EXPECT_EQ(refuses_device_name("NUL.txt", c.host, c.windows_rules), c.refused)
            << int(c.host) << " " << c.windows_rules;
        // An ordinary name passes under the same pairs, so the refusals above depend on the name
        // too.
        EXPECT_FALSE(refuses_device_name("null.txt", c.host, c.windows_rules));
    }
}

}  // namespace
}  // namespace mv
