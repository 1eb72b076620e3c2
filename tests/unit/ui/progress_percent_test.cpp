// The progress bar's percentage.
#include <gtest/gtest.h>

#include "ui/progress_percent.h"

namespace mv {
namespace {

TEST(ProgressPercent, Cases) {
    struct {
        uint32_t position, total, percent;
    } cases[] = {
        {0, 0, 0},          {5, 0, 0},          {1, 2, 50},        {7, 3, 100},
        {1000000, 1000000, 100},                 {999999, 1000000, 99},
        // Above 1,000,000 both are divided by 256 (integer) first.
        {3000000, 6000000, 49},                  {2560000, 5120000, 50},
        {4000000000u, 4000000000u, 100},         {4294967295u, 4294967295u, 100},
        {1000001, 255, 0},                       // the total divided down to 0
        {1000000, 255, 100},                     // not divided: beyond the total
    };
    for (const auto& c : cases)
        EXPECT_EQ(progress_percent(c.position, c.total), c.percent) << c.position << " of " << c.total;
}

}  // namespace
}  // namespace mv
