// Runs of small files in a non-solid archive: which inputs share a stream,
// the archive flag that follows, and runs that decode in order and come out
// the same for every thread count.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "archive/format.h"
#include "lz_roundtrip_support.h"
#include "pack/pack_job.h"
#include "support/temp_dir.h"

namespace mv::pack {
namespace {

constexpr int64_t kSmall = 10000;

InputItem item(InputKind kind, int64_t size) {
    InputItem it;
    it.kind = kind;
    it.size = kind == InputKind::Folder ? 0 : size;
    return it;
}

PackJobSettings grouping() {
    PackJobSettings s;
    s.pack.level = 3;
    s.small_file_groups = true;
    return s;
}

struct PlanCase {
    const char* name;
    std::vector<InputItem> items;
    std::vector<size_t> starts;
};

TEST(SmallFileRuns, PlanFollowsKindsAndSizes) {
    const InputItem f = item(InputKind::File, kSmall);
    const InputItem d = item(InputKind::Folder, 0);
    const InputItem l = item(InputKind::Link, 12);
    const InputItem large = item(InputKind::File, kGroupedFileSize);
    const InputItem below = item(InputKind::File, kGroupedFileSize - 1);
    // As many files just below the size limit as the cap holds, and one more.
    const size_t fit = static_cast<size_t>(kGroupBytes / below.size);
    std::vector<InputItem> over_cap(fit + 1, below);
    const PlanCase cases[] = {
        {"small files share one run", {f, f, f}, {0, 3}},
        {"a run takes input up to its cap, not beyond", over_cap, {0, fit, fit + 1}},
        {"a large file stands alone and ends the run", {f, large, f, f}, {0, 1, 2, 4}},
        {"just below the size limit still joins", {f, below}, {0, 2}},
        {"folders and links inside a run stay in it", {f, d, l, f}, {0, 4}},
        {"a folder before any run is a unit of its own", {d, f, f}, {0, 1, 3}},
        {"nothing to pack", {}, {0}},
    };
    for (const PlanCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(plan_pack_units(c.items, grouping()), c.starts);
    }
}

TEST(SmallFileRuns, EveryEntryStandsAloneWhereRunsDoNotApply) {
    const std::vector<InputItem> items(4, item(InputKind::File, kSmall));
    const std::vector<size_t> alone{0, 1, 2, 3, 4};
    PackJobSettings off = grouping();
    off.small_file_groups = false;
    PackJobSettings stored = grouping();
    stored.pack.level = 0;
    PackJobSettings encrypted = grouping();
    encrypted.password = "secret";  // each entry keeps its own password check
    for (const PackJobSettings& s : {off, stored, encrypted}) {
        EXPECT_EQ(plan_pack_units(items, s), alone);
        EXPECT_EQ(job_archive_flags(items, s), 0);
    }
    PackJobSettings solid = grouping();
    solid.pack.solid = true;
    EXPECT_EQ(job_archive_flags(items, solid), format::kArcSolid);
}

TEST(SmallFileRuns, ArchiveIsSolidOnlyWhenARunHoldsTwoFiles) {
    const InputItem f = item(InputKind::File, kSmall);
    const InputItem d = item(InputKind::Folder, 0);
    const InputItem large = item(InputKind::File, kGroupedFileSize);
    EXPECT_EQ(job_archive_flags({f, f}, grouping()), format::kArcSolid);
    EXPECT_EQ(job_archive_flags({large, f, f}, grouping()), format::kArcSolid);
    EXPECT_EQ(job_archive_flags({f, d, d}, grouping()), 0);
    EXPECT_EQ(job_archive_flags({f, large, f, large}, grouping()), 0);
}

struct Packed {
    std::vector<EntrySpec> entries;
    std::vector<std::vector<uint8_t>> data;
};

Packed pack_files(const std::vector<InputItem>& items, int threads) {
    PackJobSettings s = grouping();
    s.threads = threads;
    Packed p;
    EXPECT_TRUE(run_pack_job(items, s, [&](size_t, PackedItem& it) {
        EXPECT_TRUE(it.ok) << it.reason;
        p.entries.push_back(it.entry);
        return true;
    }));
    return p;
}

TEST(SmallFileRuns, RunsDecodeInOrderAndAreTheSameForEveryThreadCount) {
    test::TempDir dir;
    // Similar small texts, an incompressible file inside the run, an empty
    // file, a file too large for a run, and more small texts after it.
    std::vector<std::vector<uint8_t>> contents;
    for (uint32_t k = 0; k < 4; ++k) contents.push_back(lz_roundtrip::text_bytes(3000 + 700 * k, 50 + k));
    contents.push_back(lz_roundtrip::random_bytes(5000, 60));
    contents.push_back(lz_roundtrip::text_bytes(4000, 61));
    contents.push_back({});
    contents.push_back(lz_roundtrip::text_bytes(static_cast<size_t>(kGroupedFileSize) + 100, 62));
    for (uint32_t k = 0; k < 3; ++k) contents.push_back(lz_roundtrip::text_bytes(2000 + 300 * k, 70 + k));
    std::vector<InputItem> items;
    for (size_t i = 0; i < contents.size(); ++i) {
        InputItem it = item(InputKind::File, static_cast<int64_t>(contents[i].size()));
        it.name = std::to_string(i);
        it.name.insert(0, 1, 'f');
        it.path = dir.file(it.name);
        it.mode = S_IFREG | 0644;
        test::write_file(it.path, contents[i]);
        items.push_back(it);
    }
    const Packed one = pack_files(items, 1);
    ASSERT_EQ(one.entries.size(), contents.size());
    auto solid = [](const EntrySpec& e) { return (e.extra_flags & format::kEntrySolid) != 0; };
    auto stored = [](const EntrySpec& e) { return e.method == format::kMethodStore; };
    // Which entries start a stream, continue one or are stored.
    const char* expected = "nsssSnsnnss";  // n: new stream, s: solid, S: stored
    for (size_t i = 0; i < contents.size(); ++i) {
        SCOPED_TRACE("entry " + std::to_string(i));
        const EntrySpec& e = one.entries[i];
        const char kind = stored(e) ? 'S' : solid(e) ? 's' : 'n';
        EXPECT_EQ(kind, expected[i]);
    }
    // The decoder follows the entries as an extraction does: a stored entry
    // leaves it alone, a non-solid one starts it afresh.
    lz_roundtrip::DecodeRun run;
    for (size_t i = 0; i < contents.size(); ++i) {
        SCOPED_TRACE("entry " + std::to_string(i));
        const EntrySpec& e = one.entries[i];
        if (stored(e)) {
            EXPECT_TRUE(e.packed == contents[i]);
            continue;
        }
        run.channel.output.clear();
        EXPECT_TRUE(run.decode(e.packed, contents[i].size(), solid(e)) == contents[i]);
    }
    for (int threads : {3, 8}) {
        SCOPED_TRACE("threads " + std::to_string(threads));
        const Packed other = pack_files(items, threads);
        ASSERT_EQ(other.entries.size(), one.entries.size());
        for (size_t i = 0; i < one.entries.size(); ++i) {
            EXPECT_TRUE(other.entries[i].packed == one.entries[i].packed) << i;
            EXPECT_EQ(other.entries[i].extra_flags, one.entries[i].extra_flags) << i;
            EXPECT_EQ(other.entries[i].method, one.entries[i].method) << i;
        }
    }
}

}  // namespace
}  // namespace mv::pack
