// Extraction in the process against faults from outside: the self-extracting
// file named by an entry, a disk that fills up (Retry and Cancel), a read
// error and lack of memory, each with its exact stop code and no half-written
// file left behind.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "extract/extraction_request.h"
#include "extract/extractor.h"
#include "extract/run_state.h"
#include "pack/archive_writer.h"
#include "platform/disk_file.h"
#include "platform/lead_bytes.h"
#include "platform/os.h"
#include "platform/os_faults.h"
#include "support/recording_reporter.h"
#include "support/fresh_folder_test.h"
#include "support/temp_dir.h"

namespace mv {
namespace {

std::vector<uint8_t> bytes(size_t n, uint32_t seed) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>((i * 131 + seed) >> 3);
    return v;
}

class Extraction : public test::FreshFolderTest {
protected:
    // Writes an archive of stored entries to `name` in the destination.
    void write_archive(const std::string& name, const std::vector<std::pair<std::string, std::vector<uint8_t>>>& files) {
        pack::ArchiveWriter w;
        w.begin();
        for (auto& f : files) w.entry(pack::stored_file(f.first, f.second));
        w.end();
        test::write_file(dir_.file(name), w.bytes());
    }
    int extract(const std::string& archive) {
        ExtractionRequest request;
        request.overwrite_all = true;
        return extract_all(archive.c_str(), request);
    }

    test::RecordingReporter reporter_;
};

TEST_F(Extraction, OwnFileIsNeverReplaced) {
    // The archive lies in the destination under the name of its first entry.
    write_archive("setup.bin", {{"setup.bin", bytes(1000, 1)}, {"after.txt", bytes(10, 2)}});
    std::vector<uint8_t> before = test::read_file(dir_.file("setup.bin"));
    EXPECT_EQ(extract(dir_.file("setup.bin")), 0);
    EXPECT_EQ(test::read_file(dir_.file("setup.bin")), before);
    EXPECT_EQ(error_code(), kExitCreate);
    EXPECT_NE(reporter_.text().find("E Cannot create setup.bin"), std::string::npos) << reporter_.text();
    EXPECT_EQ(test::read_file(dir_.file("after.txt")), bytes(10, 2));
}

TEST_F(Extraction, FaultsStopWithTheirCodeAndLeaveNoHalfFile) {
    const std::vector<uint8_t> big = bytes(300000, 3);  // several reads and writes
    struct Case {
        const char* what;
        os::Fault fault;
        uint32_t nth;
        int retries;        // answers Retry this often on the write prompt
        int stop;           // expected stop code
        bool file_complete;
    } cases[] = {
        {"disk full, Cancel", os::Fault::Write, 2, 0, kExitWrite, false},
        {"disk full, Retry", os::Fault::Write, 2, 1, 0, true},
        {"read error", os::Fault::Read, 4, 0, kExitFatal, false},
        // The first block is the archive's read-ahead window, which the run
        // can do without; the second is the entry's own.
        {"no memory", os::Fault::Allocation, 2, 0, kExitMemory, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        run_state() = RunState{};
        reset_error();
        reporter_.lines.clear();
        reporter_.retry_prompts.clear();
        reporter_.retries_left = c.retries;
        std::string archive = dir_.file("archive.ulv");
        write_archive("archive.ulv", {{"out\\big.bin", big}});
        unlink(dir_.file("out/big.bin").c_str());
        os::fail_nth(c.fault, c.nth);
        EXPECT_EQ(extract(archive), c.stop) << reporter_.text();
        os::fail_nth(c.fault, 0);
        if (c.fault == os::Fault::Write) {
            EXPECT_EQ(reporter_.retry_prompts.size(), 1u);
        }
        if (c.file_complete) {
            EXPECT_EQ(test::read_file(dir_.file("out/big.bin")), big);
        } else {
            EXPECT_FALSE(test::exists(dir_.file("out/big.bin"))) << "half-written file left";
        }
    }
}

}  // namespace
}  // namespace mv
