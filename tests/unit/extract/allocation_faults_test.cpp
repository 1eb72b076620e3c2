// Lack of memory at every allocation of a real extraction: a clean run of an
// archive with a stored, an LZ, a text-model, a filtered and an encrypted
// entry is counted, then run again with each of its allocations failing in
// turn. Every such run ends with "not enough memory" and its exit code, never
// with a crash, another code or a file written in part (the sanitizer build
// also finds a block the failure path forgets to give back).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "control/messages.h"
#include "extract/extraction_request.h"
#include "extract/extractor.h"
#include "extract/run_state.h"
#include "pack/archive_writer.h"
#include "pack/encrypted_entry.h"
#include "pack/entry_packer.h"
#include "platform/lead_bytes.h"
#include "platform/os.h"
#include "platform/os_faults.h"
#include "support/recording_reporter.h"
#include "support/temp_dir.h"
#include "ui/message_ids.h"

namespace mv {
namespace {

bool fixed_salt(uint8_t salt[8]) {
    for (int i = 0; i < 8; ++i) salt[i] = static_cast<uint8_t>(0x51 + i);
    return true;
}

// Words in a changing order: text both the LZ coder and the text model pack.
std::vector<uint8_t> text_bytes(size_t n, uint32_t seed) {
    static const char* const kWords[] = {"window ", "filter ", "model ", "entry ", "block ", "stream\n"};
    std::vector<uint8_t> v;
    uint32_t x = seed;
    while (v.size() < n) {
        x = x * 1103515245u + 12345u;
        for (const char* w = kWords[(x >> 16) % 6]; *w && v.size() < n; ++w) v.push_back(static_cast<uint8_t>(*w));
    }
    return v;
}

// A program image: an ELF header and call instructions, so the packer puts
// the E8/E9 filter on it, in several blocks.
std::vector<uint8_t> program_bytes(size_t n) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>((i * 7) ^ (i >> 9));
    for (size_t i = 64; i + 5 < n; i += 23) v[i] = 0xE8;
    v[0] = 0x7F, v[1] = 'E', v[2] = 'L', v[3] = 'F';
    return v;
}

struct Entry {
    const char* name;
    std::vector<uint8_t> data;
    pack::TextModel text;
    bool stored;
    bool encrypted;
};

class AllocationFaults : public ::testing::Test {
protected:
    void SetUp() override {
        build_lead_byte_table();
        char previous[4096];
        ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
        previous_ = previous;
        ASSERT_TRUE(os::set_current_folder(dir_.path().c_str(), nullptr));
    }
    void TearDown() override {
        os::fail_nth(os::Fault::Allocation, 0);
        run_state() = RunState{};
        reset_error();
        ASSERT_TRUE(os::set_current_folder(previous_.c_str(), nullptr));
    }

    void write_archive(const std::vector<Entry>& entries) {
        pack::ArchiveWriter w;
        w.begin();
        for (const Entry& e : entries) {
            pack::EntrySpec spec;
            if (e.stored) {
                spec = pack::stored_file(e.name, e.data);
            } else {
                pack::PackSettings settings;
                settings.text = e.text;
                pack::EntryPacker packer(settings);
                spec.name = e.name;
                packer.pack(spec, e.data);
            }
            if (e.encrypted) {
                ASSERT_TRUE(pack::encrypt_entry(spec, "sesame", 36, fixed_salt));
            }
            w.entry(spec);
        }
        w.end();
        test::write_file(dir_.file("archive.ulv"), w.bytes());
    }

    int extract() {
        run_state() = RunState{};
        reset_error();
        reporter_.lines.clear();
        for (const char* name : {"stored.bin", "notes.txt", "model.txt", "tool.exe", "secret.txt"})
            unlink(dir_.file(std::string("out/") + name).c_str());
        ExtractionRequest request;
        request.overwrite_all = true;
        std::snprintf(request.password, sizeof request.password, "sesame");
        return extract_all(dir_.file("archive.ulv").c_str(), request);
    }

    test::TempDir dir_;
    test::RecordingReporter reporter_;
    std::string previous_;
};

TEST_F(AllocationFaults, EachAllocationOfARealExtractionFailsCleanly) {
    const std::vector<Entry> entries = {
        {"out\\stored.bin", text_bytes(100000, 1), pack::TextModel::never, true, false},
        {"out\\notes.txt", text_bytes(300000, 2), pack::TextModel::never, false, false},
        {"out\\model.txt", text_bytes(200000, 3), pack::TextModel::always, false, false},
        {"out\\tool.exe", program_bytes(600000), pack::TextModel::never, false, false},
        {"out\\secret.txt", text_bytes(150000, 4), pack::TextModel::never, false, true},
    };
    write_archive(entries);

    const uint64_t before = os::allocations_counted();
    ASSERT_EQ(extract(), 0) << reporter_.text();
    const uint64_t count = os::allocations_counted() - before;
    for (const Entry& e : entries) {
        std::string file = dir_.file(std::string("out/") + (e.name + 4));
        ASSERT_EQ(test::read_file(file), e.data) << e.name;
    }
    // The window, the input buffer, the text model's heap, the filter
    // machine's memory and records at the least.
    ASSERT_GE(count, 6u);

    const std::string no_memory = std::string("E ") + message_text(kMsgNoMemory);
    for (uint64_t nth = 1; nth <= count; ++nth) {
        SCOPED_TRACE("allocation " + std::to_string(nth) + " of " + std::to_string(count));
        os::fail_nth(os::Fault::Allocation, static_cast<uint32_t>(nth));
        const int code = extract();
        os::fail_nth(os::Fault::Allocation, 0);
        EXPECT_EQ(code, kExitMemory) << reporter_.text();
        EXPECT_NE(reporter_.text().find(no_memory), std::string::npos) << reporter_.text();
        // What was written is whole; the entry being written when memory ran
        // out is not left behind.
        for (const Entry& e : entries) {
            std::string file = dir_.file(std::string("out/") + (e.name + 4));
            if (test::exists(file)) {
                EXPECT_EQ(test::read_file(file), e.data) << e.name;
            }
        }
    }
}

}  // namespace
}  // namespace mv
