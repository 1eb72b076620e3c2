// The volume switch on sets made by our packer: at an end block and in the
// middle of an entry's data (with the packed-part CRC), a missing volume
// answered with a typed path or cancelled, the old-scheme name tried without
// a prompt, and a next volume that is no archive.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "archive/archive_reader.h"
#include "archive/format.h"
#include "archive/reader_volume_switch.h"
#include "extract/error_report.h"
#include "pack/volume_writer.h"
#include "common/crc32.h"
#include "platform/lead_bytes.h"
#include "support/temp_dir.h"

namespace mv {
namespace {

using namespace mv::format;

std::vector<uint8_t> noise(size_t n, uint32_t seed) {
    std::vector<uint8_t> v(n);
    for (uint8_t& b : v) {
        seed = seed * 1103515245u + 12345u;
        b = static_cast<uint8_t>(seed >> 23);
    }
    return v;
}

// Records what the switch tells; answers the prompt from a list (an empty
// list is Cancel; "" keeps the shown name).
struct Events : VolumeEvents {
    std::vector<std::string> answers;
    std::vector<std::string> asked, crc_failed, opened;
    void packed_crc_failed(const char* name) override { crc_failed.push_back(name); }
    bool ask_next_volume(char* name, size_t capacity) override {
        asked.push_back(name);
        if (answers.empty()) return false;
        std::string a = answers.front();
        answers.erase(answers.begin());
        if (!a.empty()) std::snprintf(name, capacity, "%s", a.c_str());
        return true;
    }
    void extracting_from(const char* file_name) override { opened.push_back(file_name); }
};

class VolumeSwitchTest : public ::testing::Test {
protected:
    void SetUp() override {
        build_lead_byte_table();
        reset_error();
        run_state() = RunState{};
    }
    // Writes a set: a small entry, one entry cut over every volume, a small
    // one at the end. Returns the file names.
    std::vector<std::string> write_set(bool old_names, const std::string& first = "set.exe") {
        pack::VolumeSetWriter w(900, 0, !old_names);
        w.begin();
        w.entry(pack::stored_file("head", noise(50, 1)));
        w.entry(pack::stored_file("big", big));
        w.entry(pack::stored_file("tail", noise(50, 2)));
        w.end();
        EXPECT_FALSE(w.failed());
        std::vector<std::string> names = pack::volume_file_names(dir.file(first), w.volumes().size(), old_names);
        for (size_t i = 0; i < names.size(); ++i) test::write_file(names[i], w.volumes()[i]);
        return names;
    }
    // Reads the cut entry from its first part to its end as the data
    // channel does, switching volumes where its data goes on.
    std::vector<uint8_t> read_cut_entry(ArchiveReader& r, Events& events) {
        while (r.read_header() > 0 && !(r.current_type == kEntryBlock && std::strcmp(r.entry.name, "big") == 0))
            r.skip_to_next();
        EXPECT_EQ(r.current_type, kEntryBlock);
        VolumePart part;
        part.remaining_packed = r.entry.full_packed_size;
        part.packed_continues = (r.entry.block_flags & kEntryContinuedInNext) != 0;
        std::vector<uint8_t> data;
        for (;;) {
            std::vector<uint8_t> chunk(static_cast<size_t>(part.remaining_packed));
            if (!chunk.empty()) {
                EXPECT_EQ(r.read_data(chunk.data(), static_cast<uint32_t>(chunk.size())),
                          static_cast<int32_t>(chunk.size()));
            }
            part.packed_crc = crc32_update(part.packed_crc, chunk.data(), chunk.size());
            data.insert(data.end(), chunk.begin(), chunk.end());
            if (!part.packed_continues) break;
            EXPECT_EQ(switch_volume(r, &part, events), VolumeSwitch::switched);
            if (!r.is_open()) break;
        }
        return data;
    }
    test::TempDir dir;
    const std::vector<uint8_t> big = noise(2600, 3);
};

TEST_F(VolumeSwitchTest, EntryReadAcrossEveryVolumeInBothSchemes) {
    for (bool old_names : {false, true}) {
        std::vector<std::string> names = write_set(old_names);
        ASSERT_GE(names.size(), 4u);
        ArchiveReader r;
        ASSERT_TRUE(r.open_archive(names[0].c_str()));
        Events events;
        EXPECT_EQ(read_cut_entry(r, events), big);
        EXPECT_TRUE(events.crc_failed.empty());
        EXPECT_TRUE(events.asked.empty());
        ASSERT_EQ(events.opened.size(), names.size() - 1);
        for (size_t i = 1; i < names.size(); ++i) EXPECT_EQ(dir.file(events.opened[i - 1]), names[i]);
        // The walk goes on in the last volume with the entry after the cut one.
        r.skip_to_next();
        ASSERT_GT(r.read_header(), 0u);
        EXPECT_STREQ(r.entry.name, "tail");
    }
}

TEST_F(VolumeSwitchTest, EndBlockSwitchStartsTheNextVolume) {
    // Each volume ends with "a next volume follows".
    pack::VolumeSetWriter w(200, 0, true);
    w.begin();
    for (const char* name : {"e0", "e1", "e2"}) w.entry(pack::stored_file(name, noise(100, name[1])));
    w.end();
    ASSERT_EQ(w.volumes().size(), 3u);
    std::vector<std::string> names = pack::volume_file_names(dir.file("s.exe"), 3, false);
    for (size_t i = 0; i < 3; ++i) test::write_file(names[i], w.volumes()[i]);
    ArchiveReader r;
    ASSERT_TRUE(r.open_archive(names[0].c_str()));
    Events events;
    std::vector<std::string> seen;
    while (r.read_header() > 0) {
        // A part that continues an entry is not a new entry for the walk.
        if (r.current_type == kEntryBlock && !(r.entry.block_flags & kEntryContinuedFromPrev))
            seen.push_back(r.entry.name);
        if (r.current_type == kEndBlock) {
            if (!(r.end.block_flags & kEndNextVolume)) break;
            VolumePart part;
            part.packed_continues = true;
            ASSERT_EQ(switch_volume(r, &part, events), VolumeSwitch::switched);
            EXPECT_FALSE(part.packed_continues);
            EXPECT_EQ(part.archive_size, w.volumes()[events.opened.size()].size());
            // The first block of the new volume has been read: the walk
            // reads it again from its start.
            r.return_to(r.block_start);
            continue;
        }
        r.skip_to_next();
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"e0", "e1", "e2"}));
    EXPECT_EQ(events.opened, (std::vector<std::string>{"s.part2.ulv", "s.part3.ulv"}));
}

TEST_F(VolumeSwitchTest, DamagedPackedPartIsReportedAndReadingGoesOn) {
    std::vector<std::string> names = write_set(false);
    std::vector<uint8_t> second = test::read_file(names[1]);
    second[second.size() - 40] ^= 0x55;  // inside the cut entry's part
    test::write_file(names[1], second);
    ArchiveReader r;
    ASSERT_TRUE(r.open_archive(names[0].c_str()));
    Events events;
    std::vector<uint8_t> data = read_cut_entry(r, events);
    EXPECT_EQ(data.size(), big.size());
    EXPECT_NE(data, big);
    EXPECT_EQ(events.crc_failed, (std::vector<std::string>{"big"}));
    EXPECT_EQ(events.opened.size(), names.size() - 1);
}

TEST_F(VolumeSwitchTest, MissingVolumeTypedCancelledOrFoundByTheOldName) {
    struct Case {
        const char* what;
        std::vector<std::string> answers;  // "moved": the path the volume was moved to
        bool old_style_copy;               // the missing volume exists under its old-scheme name
        VolumeSwitch result;
        size_t prompts;
    };
    const Case kCases[] = {
        {"typed path", {"nowhere", "moved"}, false, VolumeSwitch::switched, 2},
        {"cancelled", {}, false, VolumeSwitch::absent, 1},
        {"shown name kept, still missing, then cancel", {""}, false, VolumeSwitch::absent, 2},
        {"old-scheme name", {}, true, VolumeSwitch::switched, 0},
    };
    for (const Case& c : kCases) {
        std::vector<std::string> names = write_set(false);
        const std::string moved = dir.file("elsewhere.bin");
        std::rename(names[1].c_str(), c.old_style_copy ? dir.file("set.part1.u00").c_str() : moved.c_str());
        Events events;
        for (const std::string& a : c.answers) events.answers.push_back(a == "moved" ? moved : a);
        ArchiveReader r;
        ASSERT_TRUE(r.open_archive(names[0].c_str()));
        while (r.read_header() > 0 && std::strcmp(r.entry.name, "big") != 0) r.skip_to_next();
        VolumePart part;
        part.remaining_packed = r.entry.full_packed_size;
        std::vector<uint8_t> chunk(static_cast<size_t>(part.remaining_packed));
        r.read_data(chunk.data(), static_cast<uint32_t>(chunk.size()));
        part.packed_crc = crc32_update(part.packed_crc, chunk.data(), chunk.size());
        const int64_t before = r.position();
        EXPECT_EQ(switch_volume(r, &part, events), c.result) << c.what;
        EXPECT_EQ(events.asked.size(), c.prompts) << c.what;
        for (const std::string& shown : events.asked) EXPECT_FALSE(shown.empty());
        EXPECT_EQ(events.asked.empty() ? names[1] : events.asked[0], names[1]) << c.what;
        EXPECT_TRUE(events.crc_failed.empty()) << c.what;
        if (c.result == VolumeSwitch::absent) {
            // The previous volume is open again where it was.
            EXPECT_TRUE(r.is_open());
            EXPECT_STREQ(r.name(), names[0].c_str());
            EXPECT_EQ(r.position(), before);
        } else {
            EXPECT_TRUE(part.packed_continues || part.remaining_packed > 0) << c.what;
            EXPECT_EQ(r.entry.block_flags & kEntryContinuedFromPrev, kEntryContinuedFromPrev) << c.what;
        }
        std::remove(moved.c_str());
        std::remove(dir.file("set.part1.u00").c_str());
    }
}

TEST_F(VolumeSwitchTest, NextVolumeThatIsNoArchive) {
    std::vector<std::string> names = write_set(false);
    test::write_file(names[1], std::string("this is not an archive at all"));
    ArchiveReader r;
    ASSERT_TRUE(r.open_archive(names[0].c_str()));
    while (r.read_header() > 0 && r.current_type != kEndBlock) r.skip_to_next();
    Events events;
    EXPECT_EQ(switch_volume(r, nullptr, events), VolumeSwitch::not_archive);
    EXPECT_TRUE(events.opened.empty());
}

}  // namespace
}  // namespace mv
