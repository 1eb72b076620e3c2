// Error code precedence, report suppression and message formatting.
#include <gtest/gtest.h>

#include "common/text_format.h"
#include "extract/error_report.h"
#include "platform/os.h"
#include "support/recording_reporter.h"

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
    test::RecordingReporter reporter;
    run_state() = RunState{};
    report_error(kMsgCrcFailed, "a.txt");
    report_error(kMsgSeekError, "x");  // an id without text: nothing, not counted
    run_state().state = kStateStopRequested;
    report_error(kMsgOpenFailed, "b");          // silent once a stop was requested
    report_stop_reason(kMsgWrongPassword, "c");  // the line that says why
    run_state().state = kStateRunning;
    stop_run(kExitWrite);
    report_error(kMsgOpenFailed, "d");  // silent once the run is stopped
    report_stop_reason(kMsgNoMemory);
    EXPECT_EQ(run_state().error_lines, 2);
    ASSERT_EQ(reporter.lines.size(), 2u);
    EXPECT_NE(reporter.lines[0].find("E CRC failed in a.txt"), std::string::npos);
    EXPECT_NE(reporter.lines[1].find("c"), std::string::npos);
    EXPECT_EQ(error_code(), kExitWrite);
    run_state() = RunState{};
    reset_error();
}

TEST(ErrorState, FirstFatalStopWins) {
    run_state() = RunState{};
    reset_error();
    stop_run(kExitWrite);
    stop_run(kExitFatal);
    EXPECT_EQ(run_state().stop_code, kExitWrite);
    EXPECT_TRUE(run_stopped());
    run_state() = RunState{};
    reset_error();
}

// Names are shown with this system's separator, whatever the archive stores.
TEST(ErrorState, NamesAreShownWithTheNativeSeparator) {
    test::RecordingReporter reporter;
    run_state() = RunState{};
    report_error(kMsgCrcFailed, "docs\\changes.txt");
    info_line(kMsgExtracting, "docs\\sub\\a");
    ASSERT_EQ(reporter.lines.size(), 2u);
    char sep = os::native_separator();
    EXPECT_NE(reporter.lines[0].find(std::string("docs") + sep + "changes.txt"), std::string::npos);
    EXPECT_NE(reporter.lines[1].find(std::string("docs") + sep + "sub" + sep + "a"), std::string::npos);
    run_state() = RunState{};
    reset_error();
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
