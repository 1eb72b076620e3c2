// A solid run that the worker owning it cannot decode to its end: the writer
// ends the threads, decodes the run's earlier entries again (their bytes
// dropped) and goes on itself, so the lines, the exit code and the files are
// those of the same extraction with no threads at all. The workers are
// refused one kind of memory (the first thread to allocate it is this one,
// which the refusal spares): the window (the worker cannot start the run)
// or the text model's heap (first asked for by the run's second entry).
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "common/allocation_hook.h"
#include "extract/extraction_request.h"
#include "extract/extractor.h"
#include "extract/run_state.h"
#include "pack/archive_writer.h"
#include "pack/entry_packer.h"
#include "platform/lead_bytes.h"
#include "platform/os.h"
#include "platform/os_faults.h"
#include "platform/os_threads.h"
#include "support/recording_reporter.h"
#include "support/fresh_folder_test.h"
#include "support/temp_dir.h"

namespace mv {
namespace {

// Words in a changing order: text the text model packs.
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

// Bytes no coder packs: the archive is large enough to be decoded ahead.
std::vector<uint8_t> noise_bytes(size_t n, uint32_t seed) {
    std::vector<uint8_t> v(n);
    uint32_t x = seed;
    for (uint8_t& b : v) {
        x ^= x << 13, x ^= x >> 17, x ^= x << 5;
        b = static_cast<uint8_t>(x >> 24);
    }
    return v;
}

// Refuses memory of one purpose to every thread but the test's own.
struct Refusal {
    AllocationHook previous{};
    std::thread::id writer;
    MemoryPurpose purpose = MemoryPurpose::Other;
    std::atomic<uint32_t> refused{0};
};
Refusal g_refusal;

bool refuse(MemoryPurpose purpose) {
    if (purpose != g_refusal.purpose || std::this_thread::get_id() == g_refusal.writer) return false;
    ++g_refusal.refused;
    return true;
}
void* refusing_allocate(void*, size_t size, MemoryPurpose purpose) {
    if (refuse(purpose)) return nullptr;
    return g_refusal.previous.allocate(g_refusal.previous.context, size, purpose);
}
void* refusing_reallocate(void*, void* block, size_t old_size, size_t new_size, MemoryPurpose purpose) {
    if (refuse(purpose)) return nullptr;
    return g_refusal.previous.reallocate(g_refusal.previous.context, block, old_size, new_size, purpose);
}
void refusing_release(void*, void* block, size_t size, MemoryPurpose purpose) {
    g_refusal.previous.release(g_refusal.previous.context, block, size, purpose);
}

struct Entry {
    std::string name;
    std::vector<uint8_t> data;
};

class DecodeAheadFallback : public test::FreshFolderTest {
protected:

    // One solid stream: noise first (LZ), then text (the text model).
    void write_solid_archive() {
        entries_ = {{"noise.bin", noise_bytes(1500000, 7)}};
        for (uint32_t i = 0; i < 6; ++i)
            entries_.push_back({"text" + std::to_string(i) + ".txt", text_bytes(150000 + 20000 * i, i + 1)});
        pack::PackSettings settings;
        settings.solid = true;
        settings.text = pack::TextModel::automatic;
        pack::EntryPacker packer(settings);
        pack::ArchiveWriter w;
        w.begin(packer.archive_flags());
        for (const Entry& e : entries_) {
            pack::EntrySpec spec;
            spec.name = "out\\" + e.name;
            packer.pack(spec, e.data);
            w.entry(spec);
        }
        w.end();
        test::write_file(dir_.file("archive.ulv"), w.bytes());
    }

    struct Result {
        int code;
        std::vector<std::string> lines;
        std::vector<std::vector<uint8_t>> files;
    };
    Result extract() {
        run_state() = RunState{};
        reset_error();
        reporter_.lines.clear();
        for (const Entry& e : entries_) unlink(dir_.file("out/" + e.name).c_str());
        ExtractionRequest request;
        request.overwrite_all = true;
        Result r;
        r.code = extract_all(dir_.file("archive.ulv").c_str(), request);
        r.lines = reporter_.lines;
        for (const Entry& e : entries_) {
            const std::string file = dir_.file("out/" + e.name);
            r.files.push_back(test::exists(file) ? test::read_file(file) : std::vector<uint8_t>{});
        }
        return r;
    }

    test::RecordingReporter reporter_;
    std::vector<Entry> entries_;
};

TEST_F(DecodeAheadFallback, RunTheWorkersCannotFinishEndsAsWithoutThreads) {
    if (os::usable_processors() < 2) GTEST_SKIP() << "needs two processors";
    write_solid_archive();
    // Without threads: a fault armed far beyond the run keeps them from
    // starting, and never fires.
    os::fail_nth(os::Fault::Allocation, 1000000000u);
    const Result alone = extract();
    os::fail_nth(os::Fault::Allocation, 0);
    ASSERT_EQ(alone.code, 0) << reporter_.text();
    for (size_t i = 0; i < entries_.size(); ++i) ASSERT_EQ(alone.files[i], entries_[i].data) << entries_[i].name;

    const struct {
        const char* name;
        MemoryPurpose refused;
    } cases[] = {
        {"no window for a worker: the run fails at its first entry", MemoryPurpose::LzWindow},
        {"no text model for a worker: the run fails at its second entry", MemoryPurpose::TextModel},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each of this thread's decoders is made in this run again, so the
        // refusal spares it: the window is made by this thread only when it
        // decodes itself.
        g_refusal.writer = std::this_thread::get_id();
        g_refusal.purpose = c.refused;
        g_refusal.refused = 0;
        g_refusal.previous = set_allocation_hook({refusing_allocate, refusing_reallocate, refusing_release, nullptr});
        const Result threaded = extract();
        set_allocation_hook(g_refusal.previous);
        // A worker did take the run (and was refused): the run was decoded
        // ahead, and its end is the writer's.
        EXPECT_GT(g_refusal.refused.load(), 0u);
        EXPECT_EQ(threaded.code, alone.code) << reporter_.text();
        EXPECT_EQ(threaded.lines, alone.lines);
        for (size_t i = 0; i < entries_.size(); ++i) EXPECT_EQ(threaded.files[i], entries_[i].data) << entries_[i].name;
    }
}

}  // namespace
}  // namespace mv
