// The Mark of the Web passed on, watched through the recorded OS calls (the
// Windows module's streams cannot be observed under Wine): every extracted
// file, and only files, gets the module's Zone.Identifier bytes; the
// archive's own Zone.Identifier stream for a file does not override it while
// its other streams are restored; no mark on the module, or the mark turned
// off, passes nothing and leaves the archive's streams alone.
#include <gtest/gtest.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "archive/format.h"
#include "extract/extraction_request.h"
#include "extract/extractor.h"
#include "extract/run_state.h"
#include "extract/zone_mark.h"
#include "pack/archive_writer.h"
#include "platform/lead_bytes.h"
#include "platform/os.h"
#include "support/recording_reporter.h"
#include "support/fresh_folder_test.h"
#include "support/temp_dir.h"

namespace mv {
namespace {

// Differs from the stream packed by make_archive (ZoneId=3 and a HostUrl line here, ZoneId=0
// there), so a comparison of bytes tells which mark reached a file.
const std::string kMark = "[ZoneTransfer]\r\nZoneId=3\r\nHostUrl=https://example.test/setup.exe\r\n";

// Kept at namespace scope because the recording lambdas capture nothing and have nowhere else to
// put what they see. It outlives each case, so it must be reset by assigning a new Recorded.
struct Recorded {
    bool module_marked = true;
    std::vector<std::string> read_from;
    std::vector<std::pair<std::string, std::string>> written;  // file, bytes
} g_recorded;

const ZoneMarkCalls kRecording = {
    [](const char* file, void* out, uint32_t capacity) -> int32_t {
        g_recorded.read_from.push_back(file);
        // A mark larger than the caller's buffer is reported like a missing one, with -1, so the
        // copy below cannot overrun the buffer.
        if (!g_recorded.module_marked || kMark.size() > capacity) return -1;
        std::memcpy(out, kMark.data(), kMark.size());
        return static_cast<int32_t>(kMark.size());
    },
    [](const char* file, const char16_t*, const void* data, uint32_t size) {
        // Copies the bytes by their explicit size, so the record does not depend on the caller's
        // buffer afterwards. Nothing reaches the disk.
        g_recorded.written.emplace_back(file, std::string(static_cast<const char*>(data), size));
        return true;
    },
};

// Packs the stream's contents as the block's data and its name as the service data, two bytes per
// UTF-16 unit, low byte first and with no terminator: ":extra" becomes 12 bytes starting 3A 00 65
// 00.
pack::EntrySpec stream_block(const std::u16string& name, const std::string& data) {
    pack::EntrySpec s = pack::stored_file(format::kServiceStream, std::vector<uint8_t>(data.begin(), data.end()));
    s.attributes = 0;
    for (char16_t c : name) {
        s.service_data.push_back(static_cast<uint8_t>(c));
        s.service_data.push_back(static_cast<uint8_t>(c >> 8));
    }
    return s;
}

std::string attribute(const std::string& file, const char* name) {
    char value[256];
    const ssize_t n = getxattr(file.c_str(), name, value, sizeof value);
    // A missing attribute, one longer than 256 bytes and an empty one all give an empty string;
    // the check for an absent mark relies on this.
    return n < 0 ? std::string() : std::string(value, static_cast<size_t>(n));
}

class ZoneMarkPassedOn : public test::FreshFolderTest {
protected:
    void SetUp() override {
        FreshFolderTest::SetUp();
        // A fatal failure in the base SetUp only returns from that function, so it has to be
        // tested for here before the folder is used.
        if (HasFatalFailure()) return;
        g_recorded = Recorded{};
        replaced_ = replace_process_zone_mark(&mark_);
        // The file system of the test folder must keep attributes for the
        // archive's own streams to be seen at all.
        test::write_file(dir_.file("probe"), std::string("x"));
        // Where this probe fails, only the attribute checks are skipped; the recorded writes are
        // still compared.
        xattrs_ = setxattr(dir_.file("probe").c_str(), "user.probe", "1", 1, 0) == 0;
    }
    void TearDown() override {
        // mark_ is a member of the fixture, so the earlier pointer must go back before the fixture
        // is destroyed, or the process would keep a dangling one.
        replace_process_zone_mark(replaced_);
        FreshFolderTest::TearDown();
    }
    // Both stream blocks come directly after docs\a.txt, the file they belong to; b.txt has none.
    std::string make_archive() {
        pack::ArchiveWriter w;
        w.begin();
        w.entry(pack::folder_entry("docs"));
        w.entry(pack::stored_file("docs\\a.txt", std::vector<uint8_t>(100, 'a')));
        w.service(stream_block(u":Zone.Identifier:$DATA", "[ZoneTransfer]\r\nZoneId=0\r\n"));
        w.service(stream_block(u":extra", "kept"));
        w.entry(pack::stored_file("b.txt", std::vector<uint8_t>(10, 'b')));
        w.end();
        const std::string path = dir_.file("setup.bin");
        test::write_file(path, w.bytes());
        return path;
    }

    test::RecordingReporter reporter_;
    ZoneMark mark_{kRecording};
    ZoneMark* replaced_ = nullptr;
    bool xattrs_ = false;
};

TEST_F(ZoneMarkPassedOn, EachFileGetsTheModulesMarkOrNone) {
    struct Case {
        const char* what;
        bool module_marked;
        bool turned_off;
        bool passed;
    };
    const Case cases[] = {
        {"a marked module", true, false, true},
        {"an unmarked module", false, false, false},
        {"the script turned it off", true, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g_recorded = Recorded{};
        g_recorded.module_marked = c.module_marked;
        const std::string archive = make_archive();
        // The cases share one mark_, so this call must also drop what the previous case took: the
        // unmarked module follows a marked one and has to end up inactive.
        mark_.take_from(archive.c_str());
        if (c.turned_off) mark_.turn_off();
        EXPECT_EQ(mark_.active(), c.passed);
        ExtractionRequest request;
        // The folder is not emptied between cases, so from the second one on the extracted files
        // already exist.
        request.overwrite_all = true;
        ASSERT_EQ(extract_all(archive.c_str(), request), 0);
        ASSERT_EQ(error_code(), 0) << reporter_.text();

        std::vector<std::pair<std::string, std::string>> expected;
        if (c.passed) expected = {{"docs\\a.txt", kMark}, {"b.txt", kMark}};  // names as the extraction gives them
        // Comparing the whole list also checks the order and that the folder entry "docs" got no
        // write; without a mark to pass on, the list must be empty.
        EXPECT_EQ(g_recorded.written, expected);
        if (xattrs_) {
            // The stream was packed as ":extra"; the attribute's name lacks the leading colon and
            // carries the ":$DATA" type.
            EXPECT_EQ(attribute(dir_.file("docs/a.txt"), "user.DosStream.extra:$DATA"), "kept");
            // The recording write never touches the disk, so a zone attribute found here can only
            // come from the archive's own stream.
            EXPECT_EQ(attribute(dir_.file("docs/a.txt"), "user.DosStream.Zone.Identifier:$DATA"),
                      c.passed ? "" : "[ZoneTransfer]\r\nZoneId=0\r\n")
                << "the archive's own mark is written only when the module's is not passed on";
        }
        // The stop state and error code outlast an extraction; clearing them keeps one case's
        // result from reaching the next.
        run_state() = RunState{};
        reset_error();
    }
}

TEST(ZoneStreamName, OnlyTheZoneIdentifierStream) {
    // The leading colon is required, letter case is ignored, and the name must end there or go on
    // with exactly ":$DATA"; one character too few or too many is no match.
    const struct {
        std::u16string name;
        bool zone;
    } cases[] = {
        {u":Zone.Identifier", true},   {u":zone.identifier:$data", true}, {u":Zone.Identifier:$DATA", true},
        {u":Zone.Identifie", false},   {u":Zone.Identifier2", false},     {u"Zone.Identifier", false},
        {u":Zone.Identifier:$DAT", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(is_zone_stream_name(c.name.data(), c.name.size()), c.zone)
            << std::string(c.name.begin(), c.name.end());
}

}  // namespace
}  // namespace mv
