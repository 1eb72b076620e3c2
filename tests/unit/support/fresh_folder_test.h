// A test that extracts into a fresh folder of its own: the folder is made
// the current one for the test and left afterwards, and after the test every
// armed fault is disarmed and the run's state and error code are reset, so
// no test sees what another left behind.
#pragma once
#include <gtest/gtest.h>

#include <string>

#include "support/temp_dir.h"

namespace mv::test {

class FreshFolderTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    TempDir dir_;
    std::string previous_;
};

}  // namespace mv::test
