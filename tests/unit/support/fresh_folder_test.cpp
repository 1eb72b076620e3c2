/*
 * Saves the current folder before entering the temporary one, and returns to it once the
 * process-wide state is cleared.
 */
#include "support/fresh_folder_test.h"

#include <unistd.h>

#include "extract/run_state.h"
#include "platform/lead_bytes.h"
#include "platform/os.h"
#include "platform/os_faults.h"

namespace mv::test {

void FreshFolderTest::SetUp() {
    build_lead_byte_table();
    char previous[4096];
    ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
    previous_ = previous;
    ASSERT_TRUE(os::set_current_folder(dir_.path().c_str(), nullptr));
}

void FreshFolderTest::TearDown() {
    for (os::Fault f : {os::Fault::Read, os::Fault::Write, os::Fault::Allocation}) os::fail_nth(f, 0);
    run_state() = RunState{};
    reset_error();
    // Leaves the folder while dir_ still exists, since gtest destroys the fixture after TearDown.
    ASSERT_TRUE(os::set_current_folder(previous_.c_str(), nullptr));
}

}  // namespace mv::test
