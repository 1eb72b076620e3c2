// The packer's split archives read back with the module's reader: every
// volume is an archive of its own within the size limit, the parts of a cut
// entry join to its packed data, carry the continuation flags and the
// packed-part CRCs, and the end blocks say where a next volume follows.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "archive/archive_reader.h"
#include "archive/format.h"
#include "extract/error_report.h"
#include "pack/volume_writer.h"
#include "common/crc32.h"
#include "platform/lead_bytes.h"
#include "support/temp_dir.h"

namespace mv {
namespace {

using namespace mv::format;
using pack::EntrySpec;
using pack::VolumeSetWriter;

// Splits archives into volumes with VolumeSetWriter and reads them back through ArchiveReader to
// check sizes, flags, CRCs and joined data; the last tests cover volume size texts and volume file
// names. The entry data is repeatable noise from a seed, so bytes that are lost, doubled or
// swapped show up in a comparison. The fixture's read_back turns each finished volume into a file,
// opens it as an archive of its own and records its parts and end block. The tests then compare
// these records with what was packed.
std::vector<uint8_t> noise(size_t n, uint32_t seed) {
    std::vector<uint8_t> v(n);
    for (uint8_t& b : v) {
        seed = seed * 1103515245u + 12345u;
        b = static_cast<uint8_t>(seed >> 23);
    }
    return v;
}

// Writes the bytes 0x40 to 0x47 in place of random ones, so encrypted volumes come out the same on
// each run. Returning true reports success to the writer.
bool fixed_salt(uint8_t salt[8]) {
    for (int i = 0; i < 8; ++i) salt[i] = static_cast<uint8_t>(0x40 + i);
    return true;
}

struct Part {
    std::string name;
    uint16_t flags;
    // Covers different data depending on the flags: the packed bytes of this part if the entry
    // continues in the next volume, otherwise the whole file.
    uint32_t data_crc;
    std::vector<uint8_t> packed;
};

struct Volume {
    bool is_volume, first, new_naming;
    std::vector<Part> parts;
    uint16_t end_flags;
    uint16_t volume_number;
};

class VolumeSet : public ::testing::Test {
protected:
    void SetUp() override {
        build_lead_byte_table();
        reset_error();
        run_state() = RunState{};
    }
    // Reads every volume back: archive flags, entry parts with their data,
    // end block.
    std::vector<Volume> read_back(std::vector<std::vector<uint8_t>>& volumes, size_t first_offset,
                                  const char* password = "") {
        std::vector<Volume> out;
        for (size_t i = 0; i < volumes.size(); ++i) {
            std::vector<uint8_t> bytes = volumes[i];
            // The writer counts the module's bytes but does not put them in its output, so they
            // are added here as filler. Only the first volume has them.
            if (i == 0) bytes.insert(bytes.begin(), first_offset, 'M');
            std::string path = dir.file(std::to_string(i) + ".vol");
            test::write_file(path, bytes);
            // set_password takes a writable buffer with its size. It is declared before the
            // reader, so it also outlives it.
            char password_buffer[128];
            std::snprintf(password_buffer, sizeof password_buffer, "%s", password);
            ArchiveReader r;
            // Has to come before open_archive, because with encrypted headers the blocks can't be
            // read without the password.
            r.set_password(password_buffer, sizeof password_buffer);
            // Zeroed, so a volume that has no end block shows end flags and a number of 0.
            Volume v{};
            EXPECT_TRUE(r.open_archive(path.c_str())) << i;
            v.is_volume = r.is_volume;
            v.first = r.first_volume;
            v.new_naming = r.new_naming;
            while (r.read_header() > 0) {
                if (r.current_type == kEndBlock) {
                    v.end_flags = r.end.block_flags;
                    v.volume_number = r.end.volume_number;
                    break;
                }
                if (r.current_type == kEntryBlock) {
                    Part p{r.entry.name, r.entry.block_flags, r.entry.data_crc, {}};
                    p.packed.resize(static_cast<size_t>(r.entry.full_packed_size));
                    // Folders have no packed data, so there is nothing to read for them.
                    if (!p.packed.empty()) {
                        // The data directly follows the header just read, so it must be fetched
                        // before skip_to_next moves on to the next block.
                        EXPECT_EQ(r.read_data(p.packed.data(), static_cast<uint32_t>(p.packed.size())),
                                  static_cast<int32_t>(p.packed.size()));
                    }
                    v.parts.push_back(p);
                }
                r.skip_to_next();
            }
            out.push_back(v);
        }
        return out;
    }
    test::TempDir dir;
};

TEST_F(VolumeSet, EntriesCutAcrossAnyNumberOfVolumes) {
    struct Case {
        uint64_t volume_size;
        uint64_t first_offset;
        bool new_naming;
        const char* header_password;
    };
    const Case kCases[] = {
        {700, 0, true, ""},
        {700, 300, false, ""},     // the module's bytes count against the first volume
        {1000, 0, true, "secret"},  // encrypted headers in every volume
        {181, 0, false, ""},        // room for a header and a few bytes only
    };
    // At 700 bytes per volume, three volumes hold 2100 bytes at most, so the 2500 bytes of big
    // alone force a fourth.
    const std::vector<uint8_t> big = noise(2500, 1), small = noise(40, 2);
    for (const Case& c : kCases) {
        VolumeSetWriter w(c.volume_size, c.first_offset, c.new_naming);
        if (c.header_password[0]) {
            // Called before begin(), so that the first volume is already written with encrypted
            // headers.
            ASSERT_TRUE(w.encrypt_headers(c.header_password, 36, fixed_salt));
        }
        w.begin(kArcSolid);
        w.entry(pack::stored_file("small1", small));
        w.entry(pack::folder_entry("dir"));
        w.entry(pack::stored_file("dir\\big", big));
        w.entry(pack::stored_file("small2", small));
        w.end();
        ASSERT_FALSE(w.failed()) << w.error();
        auto& volumes = w.volumes();
        ASSERT_GE(volumes.size(), 4u) << c.volume_size;
        // The limit applies to the finished file. With 300 module bytes and a size of 700, the
        // first volume may hold 400 bytes of archive, the later ones 700.
        for (size_t i = 0; i < volumes.size(); ++i)
            EXPECT_LE(volumes[i].size() + (i == 0 ? c.first_offset : 0), c.volume_size) << i;

        std::vector<Volume> back = read_back(volumes, c.first_offset, c.header_password);
        std::vector<uint8_t> joined;
        uint32_t big_parts = 0;
        std::vector<std::string> whole;
        for (size_t i = 0; i < back.size(); ++i) {
            const Volume& v = back[i];
            EXPECT_TRUE(v.is_volume);
            EXPECT_EQ(v.first, i == 0);
            EXPECT_EQ(v.new_naming, c.new_naming);
            // Volumes are numbered from 0 in the end block, although the file names count from 1.
            EXPECT_EQ(v.volume_number, i);
            // Set in each volume but the last: with four volumes, i = 2 gives 3 < 4 and the flag,
            // i = 3 gives 4 < 4 and no flag.
            EXPECT_EQ((v.end_flags & kEndNextVolume) != 0, i + 1 < back.size()) << i;
            for (const Part& p : v.parts) {
                if (p.name != std::string("dir\\big")) {
                    // The other entries must not be cut. One split in two would also appear twice
                    // in whole and fail the comparison at the end.
                    EXPECT_EQ(p.flags & (kEntryContinuedFromPrev | kEntryContinuedInNext), 0) << p.name;
                    whole.push_back(p.name);
                    continue;
                }
                // Taken before big_parts is raised. Only the first part may lack the mark that it
                // continues from an earlier volume.
                const bool first_part = big_parts == 0;
                EXPECT_EQ((p.flags & kEntryContinuedFromPrev) != 0, !first_part);
                joined.insert(joined.end(), p.packed.begin(), p.packed.end());
                ++big_parts;
                // A part that goes on in the next volume carries the CRC of its own packed bytes,
                // so it can be checked alone. The last part carries the CRC of all 2500 bytes of
                // the file.
                const uint32_t expected = (p.flags & kEntryContinuedInNext) ? crc32_of(p.packed.data(), p.packed.size())
                                                                           : crc32_of(big.data(), big.size());
                EXPECT_EQ(p.data_crc, expected);
            }
        }
        // Three parts guarantee a middle one, which is continued on both sides.
        EXPECT_GE(big_parts, 3u) << c.volume_size;
        // Stored entries are packed without change, so the joined parts must equal the original
        // bytes.
        EXPECT_EQ(joined, big);
        EXPECT_EQ(whole, (std::vector<std::string>{"small1", "dir", "small2"}));
    }
}

TEST_F(VolumeSet, ServiceBlocksMoveWholeAndTooSmallVolumesFail) {
    // A service block is never cut: it starts the next volume instead.
    VolumeSetWriter w(400, 0, true);
    w.begin();
    w.entry(pack::stored_file("a", noise(200, 3)));
    // 200 and 150 bytes of data leave only 50 of the 400 for all headers. That is too little, so
    // the block moves to a second volume.
    EntrySpec stream = pack::stored_file(kServiceStream, noise(150, 4));
    w.service(stream);
    w.end();
    ASSERT_FALSE(w.failed()) << w.error();
    ASSERT_EQ(w.volumes().size(), 2u);

    // 60 bytes can't hold the headers and a piece of data. Failure is a lasting state that is
    // asked for with failed().
    VolumeSetWriter tiny(60, 0, true);
    tiny.begin();
    tiny.entry(pack::stored_file("a", noise(10, 5)));
    EXPECT_TRUE(tiny.failed());
    // Nothing to place, but the module alone is larger than a volume.
    VolumeSetWriter no_room_at_all(100, 300, true);
    no_room_at_all.begin();
    no_room_at_all.end();
    EXPECT_TRUE(no_room_at_all.failed());
    // 500 bytes exceed even an empty volume of 400, and since the block can't be cut, moving it on
    // does not help.
    VolumeSetWriter no_room_for_service(400, 0, true);
    no_room_for_service.begin();
    no_room_for_service.service(pack::stored_file(kServiceStream, noise(500, 6)));
    EXPECT_TRUE(no_room_for_service.failed());
}

TEST(VolumeSizes, Parse) {
    struct Case {
        const char* text;
        bool ok;
        uint64_t size;
    };
    // The last cases pin the upper limit: 9007199254740993 is 2^53 + 1, and 8388609G is 2^53 +
    // 2^30. The row of twenty nines does not even fit in 64 bits.
    const Case kCases[] = {
        {"1000", true, 1000}, {"64k", true, 65536}, {"64K", true, 65536}, {"2M", true, 2u << 20},
        {"1g", true, 1ull << 30}, {"0", false, 0},  {"", false, 0},       {"k", false, 0},
        {"5x", false, 0},     {"5kb", false, 0},    {"-5", false, 0},     {"99999999999999999999", false, 0},
        {"9007199254740993", false, 0}, {"8388609G", false, 0},
    };
    for (const Case& c : kCases) {
        uint64_t size = 0;
        EXPECT_EQ(pack::parse_volume_size(c.text, size), c.ok) << c.text;
        // A refused text must leave size at 0, even one such as "5x" that starts with a valid
        // number.
        EXPECT_EQ(size, c.ok ? c.size : 0) << c.text;
    }
}

TEST(VolumeSizes, FileNamesOfASet) {
    // There is no fixture here to build the table, so the test does it before any name is handled.
    build_lead_byte_table();
    struct Case {
        const char* first;
        bool old_names;
        const char* names[3];
    };
    // In the new scheme ".part1" is put before the extension unless the name already has it. In
    // the old scheme the first name stays as given and the count starts at u00 with the second
    // volume.
    const Case kCases[] = {
        {"out/setup.exe", false, {"out/setup.part1.exe", "out/setup.part2.ulv", "out/setup.part3.ulv"}},
        {"setup.part1.exe", false, {"setup.part1.exe", "setup.part2.ulv", "setup.part3.ulv"}},
        {"data", false, {"data.part1", "data.part2", "data.part3"}},
        {"setup.exe", true, {"setup.exe", "setup.u00", "setup.u01"}},
        {"data.ulv", true, {"data.ulv", "data.u00", "data.u01"}},
    };
    for (const Case& c : kCases) {
        std::vector<std::string> names = pack::volume_file_names(c.first, 3, c.old_names);
        ASSERT_EQ(names.size(), 3u) << c.first;
        for (int i = 0; i < 3; ++i) EXPECT_EQ(names[i], c.names[i]) << c.first;
    }
    // Index 11 is the twelfth name. The number grows to two digits without padding the earlier
    // ones, as "part1" above shows.
    EXPECT_EQ(pack::volume_file_names("setup.exe", 12, false)[11], "setup.part12.ulv");
}

}  // namespace
}  // namespace mv
