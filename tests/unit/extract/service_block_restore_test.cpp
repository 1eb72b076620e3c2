// Security descriptors and streams restored behind an entry: the privilege
// request made once, flags 7 or 15, a refused descriptor; streams as
// extended attributes on Linux with the read-only attribute and the times
// kept, the one-letter name, the path limit, names that do not address a
// stream, a stream too large for the file system.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "archive/archive_reader.h"
#include "archive/format.h"
#include "extract/error_report.h"
#include "extract/extraction_request.h"
#include "extract/service_block_restore.h"
#include "pack/archive_writer.h"
#include "platform/lead_bytes.h"
#include "support/recording_reporter.h"
#include "support/temp_dir.h"

namespace mv {
namespace {

using pack::EntrySpec;

// Packs the data as a stored service block and the name into service_data as two bytes per UTF-16
// unit, low byte first, with no terminator: u":s" becomes 3A 00 73 00. The name's colon is the
// caller's to give, which lets tests pass names without one.
EntrySpec stream_block(const std::u16string& name, const std::string& data) {
    EntrySpec s = pack::stored_file(format::kServiceStream, std::vector<uint8_t>(data.begin(), data.end()));
    s.attributes = 0;
    for (char16_t c : name) {
        s.service_data.push_back(static_cast<uint8_t>(c));
        s.service_data.push_back(static_cast<uint8_t>(c >> 8));
    }
    return s;
}

// The descriptor is the block's payload itself. Plain text such as "SD-one" will do, because
// kRecording only copies the bytes and does not interpret them.
EntrySpec security_block(const std::string& descriptor) {
    EntrySpec s =
        pack::stored_file(format::kServiceSecurity, std::vector<uint8_t>(descriptor.begin(), descriptor.end()));
    s.attributes = 0;
    return s;
}

// What reached the "system" in the recorded calls.
struct Recorded {
    int privilege_requests = 0;
    // What the recorded privilege request answers; a test sets it after SetUp, which replaces the
    // whole struct.
    bool grant = false;
    bool refuse = false;
    // Grows in step with descriptors: one element of each per call that applies a descriptor,
    // refused calls included.
    std::vector<uint32_t> information;
    std::vector<std::string> descriptors;
} g_recorded;

// The lambdas capture nothing, so what they see goes to the global g_recorded. Only the descriptor
// calls are played through here: the stream store is none and a stream write answers unsupported.
const OsStreamCalls kRecording = {
    [] { return true; },
    [] {
        ++g_recorded.privilege_requests;
        return g_recorded.grant;
    },
    [](const char*, const char16_t*, uint32_t information, const void* descriptor, uint32_t size) {
        g_recorded.information.push_back(information);
        // Copied by its explicit size, so zero bytes are kept and the record does not depend on
        // the caller's buffer afterwards.
        g_recorded.descriptors.emplace_back(static_cast<const char*>(descriptor), size);
        return !g_recorded.refuse;
    },
    [] { return os::StreamStore::none; },
    [] { return 0u; },
    [](const char*, const char16_t*, const char16_t*, size_t, const void*, uint32_t) {
        return os::StreamWrite::unsupported;
    },
};

class StreamRestoreTest : public ::testing::Test {
protected:
    // Also called by hand between the cases of a test, so it must put back everything a case can
    // change. count_ is left alone, which keeps archive names unique within the folder.
    void SetUp() override {
        build_lead_byte_table();
        reset_error();
        run_state() = RunState{};
        g_recorded = Recorded();
        recorder.lines.clear();
    }
    // Writes an archive of the given service blocks and hands each to
    // `restore` for the output `target`, as the driver does after an entry.
    void apply(StreamRestore& restore, const std::vector<EntrySpec>& blocks, const std::string& target) {
        pack::ArchiveWriter w;
        w.begin();
        for (const EntrySpec& b : blocks) w.service(b);
        w.end();
        // Counted up first, so the archives are 1.ulv, 2.ulv and so on, and a second call in one
        // test does not overwrite the first one's.
        const std::string path = dir.file(std::to_string(++count_) + ".ulv");
        test::write_file(path, w.bytes());
        ExtractionRequest request;
        ArchiveReader r;
        r.set_password(request.password, sizeof request.password);
        // A failed assertion here leaves only this helper; the calling test goes on to its own
        // checks.
        ASSERT_TRUE(r.open_archive(path.c_str()));
        // Ends at the end block, or when no further header can be read.
        while (r.read_header() > 0 && r.current_type != format::kEndBlock) {
            if (r.current_type == format::kServiceBlock)
                restore.apply_service_block(request, r, target.c_str(), nullptr);
            r.skip_to_next();
        }
    }
    static std::string attribute(const std::string& file, const char* name) {
        char value[70000];
        ssize_t n = getxattr(file.c_str(), name, value, sizeof value);
        return n < 0 ? std::string("<none>") : std::string(value, static_cast<size_t>(n));
    }
    // Support depends on the file system, so the probe is made in the same folder the tests write
    // to; any error counts as no support.
    bool attributes_here() {
        const std::string probe = dir.file("probe");
        test::write_file(probe, std::string("p"));
        return setxattr(probe.c_str(), "user.mossvik-probe", "1", 1, 0) == 0;
    }
    test::TempDir dir;
    test::RecordingReporter recorder;
    int count_ = 0;
};

// Two descriptors pass through one StreamRestore, so the privilege must be requested once while
// both are applied. Information 15 is 7 plus 8, the bit for the audit list, and is expected only
// when the request was granted.
TEST_F(StreamRestoreTest, SecurityPrivilegesOnceFlagsAndRefusal) {
    struct Case {
        bool grant, refuse;
        uint32_t information;
        int exit_code;
    };
    const Case kCases[] = {
        {false, false, 7, 0},   // no audit privilege: owner, group, access list
        {true, false, 15, 0},   // with it: the audit list too
        {true, true, 15, 1},    // refused (say a file system without descriptors): a warning, nothing shown
    };
    for (const Case& c : kCases) {
        // The framework runs SetUp once per test, not per case. It has to precede the two
        // assignments below, which it would otherwise wipe out.
        SetUp();
        g_recorded.grant = c.grant;
        g_recorded.refuse = c.refuse;
        // A new object for each case, because the attempt at the privileges is remembered in it; a
        // shared one would carry the first case's answer along.
        StreamRestore restore(kRecording);
        apply(restore, {security_block("SD-one"), security_block("SD-two")}, dir.file("f"));
        EXPECT_EQ(g_recorded.privilege_requests, 1);
        EXPECT_EQ(g_recorded.information, (std::vector<uint32_t>{c.information, c.information}));
        EXPECT_EQ(g_recorded.descriptors, (std::vector<std::string>{"SD-one", "SD-two"}));
        EXPECT_EQ(error_code(), c.exit_code);
        EXPECT_TRUE(recorder.lines.empty()) << recorder.text();
    }
}

TEST_F(StreamRestoreTest, SecurityOffInTheRequestOrOnThisSystem) {
    // The request's switch off: the block is not even read.
    StreamRestore restore(kRecording);
    // Written and read here rather than through apply(), which makes its own request with the
    // default switches.
    pack::ArchiveWriter w;
    w.begin();
    w.service(security_block("SD"));
    w.end();
    const std::string path = dir.file("off.ulv");
    test::write_file(path, w.bytes());
    ExtractionRequest request;
    request.restore_security = false;
    ArchiveReader r;
    ASSERT_TRUE(r.open_archive(path.c_str()));
    ASSERT_GT(r.read_header(), 0u);
    restore.apply_service_block(request, r, "f", nullptr);
    EXPECT_EQ(g_recorded.privilege_requests, 0);
    EXPECT_TRUE(g_recorded.descriptors.empty());
    // Linux keeps no descriptors: nothing is applied and nothing said.
    StreamRestore system;
    apply(system, {security_block("SD")}, dir.file("f"));
    EXPECT_EQ(error_code(), 0);
    // Shows that the lack of descriptors is noticed before any privilege is asked for.
    EXPECT_FALSE(system.privileges_attempted);
}

TEST_F(StreamRestoreTest, StreamsKeepReadOnlyAndTimes) {
    if (!attributes_here()) GTEST_SKIP() << "the test folder's file system keeps no user extended attributes";
    const std::string file = dir.file("f.txt");
    test::write_file(file, std::string("main"));
    struct timespec times[2] = {{1000000000, 0}, {1200000000, 0}};  // access, modification
    // The times are set after the content, since writing would move the modification time.
    ASSERT_EQ(utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
    // Setting a user attribute needs write permission on the file, so for an ordinary user the
    // restore has to lift this mode for a while and then put it back.
    ASSERT_EQ(chmod(file.c_str(), 0444), 0);
    StreamRestore restore;
    apply(restore,
          {stream_block(u":Zone.Identifier:$DATA", "[ZoneTransfer]\r\nZoneId=3\r\n"), stream_block(u":thumb", "T1")},
          file);
    EXPECT_EQ(error_code(), 0) << recorder.text();
    // Both spellings end in the same form: the leading colon is dropped, and ":$DATA" is kept when
    // given, as here, or added when absent, as for ":thumb".
    EXPECT_EQ(attribute(file, "user.DosStream.Zone.Identifier:$DATA"), "[ZoneTransfer]\r\nZoneId=3\r\n");
    EXPECT_EQ(attribute(file, "user.DosStream.thumb:$DATA"), "T1");
    struct stat st;
    // Taken before the content is read below, since reading may move the access time.
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0444u);
    EXPECT_EQ(st.st_mtim.tv_sec, 1200000000);
    EXPECT_EQ(st.st_atim.tv_sec, 1000000000);
    EXPECT_EQ(test::read_file(file), (std::vector<uint8_t>{'m', 'a', 'i', 'n'}));
}

TEST_F(StreamRestoreTest, OneLetterNameAndRefusedStreams) {
    if (!attributes_here()) GTEST_SKIP() << "the test folder's file system keeps no user extended attributes";
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    // Makes the target the bare name "a": joined with ":s" it gives "a:s", which has the shape of
    // a drive letter and a path.
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
    test::write_file("a", std::string("x"));
    StreamRestore restore;
    apply(restore, {stream_block(u":s", "one letter")}, "a");
    EXPECT_EQ(attribute("a", "user.DosStream.s:$DATA"), "one letter");
    EXPECT_EQ(error_code(), 0);

    // Names that would make another file: skipped with state 3, nothing made.
    struct Refused {
        std::u16string name;
        // The file that would appear if the name were simply joined to the target: "a" and "b"
        // give "ab", and "a\..\c" leads to "c". Empty where there is no such file to look for.
        const char* sibling;
    };
    const Refused kRefused[] = {{u"b", "ab"}, {u"\\..\\c", "c"}, {u":x\\y", "y"}, {u":x:$INDEX_ALLOCATION", ""}};
    for (const Refused& c : kRefused) {
        // Without this, the code left by the previous name would satisfy the check for the next
        // one.
        reset_error();
        apply(restore, {stream_block(c.name, "no")}, "a");
        EXPECT_EQ(error_code(), kExitCrc);
        EXPECT_FALSE(c.sibling[0] && test::exists(c.sibling)) << c.sibling;
    }
    // The working directory belongs to the whole process, so later tests need the old one back.
    ASSERT_EQ(chdir(cwd), 0);
}

TEST_F(StreamRestoreTest, PathLimitAndTooLargeStream) {
    if (!attributes_here()) GTEST_SKIP() << "the test folder's file system keeps no user extended attributes";
    // A file path of 1000 units: folders of 99 characters below the test folder.
    std::string file = dir.path();
    // Each round adds 100 characters, a slash and 99 letters, and the loop stops once the path has
    // at least 900.
    while (file.size() + 100 < 1000) {
        file += std::string(1, '/') + std::string(99, 'd');
        ASSERT_EQ(mkdir(file.c_str(), 0755), 0);
    }
    // Fills up to exactly 1000: from a path of 950, one slash and 49 letters.
    file += std::string(1, '/') + std::string(1000 - file.size() - 1, 'f');
    ASSERT_EQ(file.size(), 1000u);
    test::write_file(file, std::string("x"));
    struct Case {
        // Counts the leading colon: 25 means the colon and 24 letters.
        size_t name_units;
        int exit_code;
        bool written;
    };
    // The two sides of the limit: 1000 + 25 = 1025 units are still accepted, 1026 are not.
    for (const Case& c : {Case{26, kExitCrc, false}, Case{25, 0, true}}) {
        reset_error();
        const std::u16string name = std::u16string(1, u':') + std::u16string(c.name_units - 1, u'n');
        StreamRestore restore;
        apply(restore, {stream_block(name, "limit")}, file);
        EXPECT_EQ(error_code(), c.exit_code) << c.name_units;
        EXPECT_EQ(attribute(file, ("user.DosStream." + std::string(c.name_units - 1, 'n') + ":$DATA").c_str()),
                  c.written ? "limit" : "<none>");
    }
    // Larger than an extended attribute can be: reported, a warning, the
    // file itself untouched.
    reset_error();
    // Drops what the cases above may have reported, so the text searched below comes from the
    // large stream alone.
    recorder.lines.clear();
    StreamRestore restore;
    const std::string small = dir.file("small");
    test::write_file(small, std::string("keep"));
    // One byte more than the limit the platform layer states, the smallest size that must fail.
    apply(restore, {stream_block(u":big", std::string(os::stream_attribute_limit() + 1, 'b'))}, small);
    EXPECT_EQ(error_code(), kExitWarning);
    // The report names the stream as file path plus stream name, without the ":$DATA" used in the
    // attribute's name.
    EXPECT_NE(recorder.text().find("E Cannot create " + small + ":big"), std::string::npos) << recorder.text();
    EXPECT_EQ(attribute(small, "user.DosStream.big:$DATA"), "<none>");
    EXPECT_EQ(test::read_file(small), (std::vector<uint8_t>{'k', 'e', 'e', 'p'}));
}

}  // namespace
}  // namespace mv
