// Error code precedence, report suppression and message formatting.
#include <gtest/gtest.h>

#include "control/sfx_context.h"
#include "extract/error_report.h"
#include "extract/text_format.h"

namespace mv {
namespace {

TEST(ErrorState, Precedence) {
    struct {
        int before, raised, after;
    } cases[] = {
        {0, 1, 1}, {3, 1, 3}, {1, 2, 2}, {0, 2, 2}, {3, 2, 3}, {3, 5, 5}, {9, 3, 3},
        {0, 255, 255}, {3, 255, 3}, {255, 1, 255}, {1, 255, 1}, {5, 9, 9}, {255, 8, 8},
    };
    for (const auto& c : cases) {
        reset_error();
        set_error(c.before);
        set_error(c.raised);
        EXPECT_EQ(error_code(), c.after) << c.before << " then " << c.raised;
    }
    reset_error();
}

TEST(ErrorState, ReportsAreCountedAndSuppressed) {
    SfxContext& c = sfx();
    c.error_lines = 0;
    c.state = kStateRunning;
    testing::internal::CaptureStdout();
    report_error("CRC failed in %s", "a.txt");
    report_error("");          // an id without text: nothing, not counted
    error_line(nullptr);       // counts only
    c.state = kStateStopRequested;
    report_error("Cannot open %s", "b");
    c.state = kStateRunning;
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(c.error_lines, 2);
    EXPECT_NE(out.find("CRC failed in a.txt"), std::string::npos);
    EXPECT_EQ(out.find("Cannot open"), std::string::npos);
    c.error_lines = 0;
    c.info_window_used = false;
}

TEST(TextFormat, ExpandsOnlyTextArguments) {
    char out[64];
    format_text(out, sizeof out, "The file \"%s\" header is corrupt", "x");
    EXPECT_STREQ(out, "The file \"x\" header is corrupt");
    // A hostile translation: numeric and pointer conversions stay literal,
    // missing arguments read as empty, 100% stays.
    format_text(out, sizeof out, "%d %n %p %s%s%s 100%% %", "a");
    EXPECT_STREQ(out, "%d %n %p a 100% %");
    format_text(out, 8, "%s", "0123456789");
    EXPECT_STREQ(out, "0123456");
}

}  // namespace
}  // namespace mv
