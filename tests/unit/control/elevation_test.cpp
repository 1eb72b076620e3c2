// The relaunch with full rights, decided on recorded system calls.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "control/elevation.h"

namespace mv {
namespace {

struct Recorded {
    bool writable = true, elevated = false, starts = true;
    int32_t code = 0;
    std::vector<std::string> calls;
};
Recorded g_recorded;

const ElevationSystem kRecording = {
    [](const char* folder) {
        g_recorded.calls.push_back(std::string("writable ") + folder);
        return g_recorded.writable;
    },
    [] {
        g_recorded.calls.push_back("elevated");
        return g_recorded.elevated;
    },
    [](const char* parameters, int32_t* code) {
        g_recorded.calls.push_back(std::string("runas ") + parameters);
        *code = g_recorded.code;
        return g_recorded.starts;
    },
};

TEST(Elevation, RelaunchOnlyWhereRightsWouldHelp) {
    const char* dest = "C:\\Program Files\\Tundra";
    struct {
        bool writable, elevated, starts, relaunched;
        const char* tail;
        bool result;
        std::vector<std::string> calls;
    } cases[] = {
        {true, false, true, false, " /s", false, {"writable C:\\Program Files\\Tundra"}},
        {false, true, true, false, "", false, {"writable C:\\Program Files\\Tundra", "elevated"}},
        {false, false, true, false, " -x \"a b\"", true,
         {"writable C:\\Program Files\\Tundra", "elevated",
          "runas -x \"a b\" /relaunched /D=C:\\Program Files\\Tundra"}},
        {false, false, true, false, "", true,
         {"writable C:\\Program Files\\Tundra", "elevated", "runas /relaunched /D=C:\\Program Files\\Tundra"}},
        // The user declined the system's question: this run goes on.
        {false, false, false, false, "", false,
         {"writable C:\\Program Files\\Tundra", "elevated", "runas /relaunched /D=C:\\Program Files\\Tundra"}},
        // A relaunched run never starts another.
        {false, false, true, true, "", false, {}},
    };
    for (const auto& c : cases) {
        g_recorded = Recorded{c.writable, c.elevated, c.starts, 7, {}};
        int32_t code = -1;
        EXPECT_EQ(relaunch_for_destination(kRecording, c.tail, dest, c.relaunched, &code), c.result) << c.tail;
        EXPECT_EQ(g_recorded.calls, c.calls) << c.tail;
        if (c.result) {
            EXPECT_EQ(code, 7);
        }
    }
}

}  // namespace
}  // namespace mv
