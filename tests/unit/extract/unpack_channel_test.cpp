// The data channel: reads bounded by the packed size, whole-block
// decryption, the outputs (file, buffer, array, none), per-entry state that
// never leaks into the next entry, and the stored copy.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "archive/archive_reader.h"
#include "archive/format.h"
#include "crypt/aes_decryptor.h"
#include "extract/error_report.h"
#include "extract/unpack_channel.h"
#include "pack/archive_writer.h"
#include "platform/os_faults.h"
#include "common/crc32.h"
#include "platform/lead_bytes.h"
#include "support/recording_reporter.h"
#include "support/temp_dir.h"

namespace mv {
namespace {

class Channel : public ::testing::Test {
protected:
    // An archive of stored entries, each `packed` bytes declaring `unpacked`
    // (flags OR-ed in: encrypted, continued), read up to the first entry.
    struct Spec {
        std::vector<uint8_t> packed;
        uint64_t unpacked;
        uint16_t flags = 0;
    };
    void open_entries(const std::vector<Spec>& specs) {
        build_lead_byte_table();
        pack::ArchiveWriter w;
        w.begin();
        char name[2] = {'a', 0};
        for (const Spec& s : specs) {
            pack::EntrySpec e = pack::stored_file(name, s.packed);
            ++name[0];
            e.unpacked_size = s.unpacked;
            e.extra_flags = s.flags;
            // The cipher of version 29 and later (earlier versions are not it).
            if (s.flags & format::kEntryEncrypted) e.unpack_version = 29;
            w.entry(e);
        }
        w.end();
        bytes = w.bytes();
        ASSERT_TRUE(reader.open_archive_memory(bytes.data(), bytes.size(), "a.ulv"));
        channel.begin_run(reader, 'X');
        next_entry();
    }
    void open_entry(const std::vector<uint8_t>& packed, uint64_t unpacked) { open_entries({{packed, unpacked}}); }
    void next_entry() {
        ASSERT_GT(reader.read_header(), 0u);
        reader.seek_to_data();
    }
    void begin(const EntryOutput& out, const char* password = nullptr) {
        channel.begin_entry(reader, reader.entry, out, password, ChannelUse::SubBlock);
    }
    void TearDown() override {
        os::fail_nth(os::Fault::Write, 0);
        run_state() = RunState{};
        reset_error();
    }
    std::vector<uint8_t> data(size_t n, uint8_t seed = 3) {
        std::vector<uint8_t> v(n);
        for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(i * 7 + seed);
        return v;
    }
    test::TempDir dir;
    std::vector<uint8_t> bytes;
    ArchiveReader reader;
    UnpackChannel channel;
};

TEST_F(Channel, ReadsStopAtThePackedSize) {
    std::vector<uint8_t> d = data(1000);
    open_entry(d, d.size());
    begin(EntryOutput::discard());
    uint8_t buf[4096];
    EXPECT_EQ(channel.read_packed(buf, 0), 0);
    EXPECT_EQ(channel.read_packed(buf, 512), 512);
    EXPECT_EQ(channel.read_packed(buf + 512, 4096 - 512), 488);
    EXPECT_EQ(channel.read_packed(buf, 16), 0);
    EXPECT_EQ(std::memcmp(buf, d.data(), d.size()), 0);
    EXPECT_EQ(channel.packed_read(), 1000u);
}

TEST_F(Channel, DecryptsWholeBlocksAtTheBufferStart) {
    // 100 bytes read: 112 decrypted (the count rounded up to 16), with the
    // entry's key, chained as one stream.
    std::vector<uint8_t> cipher = data(112, 11);
    open_entries({{std::vector<uint8_t>(cipher.begin(), cipher.begin() + 100), 100, format::kEntryEncrypted}});
    begin(EntryOutput::discard(), "secret");
    AesDecryptor expected_key;
    set_key(expected_key, "secret", nullptr, false, false);
    std::vector<uint8_t> plain = cipher;
    decrypt(expected_key, plain.data(), plain.size());
    uint8_t buf[128] = {};
    std::memcpy(buf + 100, cipher.data() + 100, 12);  // the rest of the last block
    EXPECT_EQ(channel.read_packed(buf, 100), 100);
    EXPECT_EQ(std::memcmp(buf, plain.data(), 112), 0);
}

TEST_F(Channel, BufferOutputDropsAnOversizeWriteWholeButCountsIt) {
    open_entry({}, 0);
    uint8_t target[8] = {};
    begin(EntryOutput::to_buffer(target, sizeof target));
    channel.write_unpacked(reinterpret_cast<const uint8_t*>("abcde"), 5);
    channel.write_unpacked(reinterpret_cast<const uint8_t*>("fghij"), 5);  // 3 bytes of room: dropped
    EXPECT_EQ(std::memcmp(target, "abcde\0\0\0", 8), 0);
    EXPECT_EQ(channel.unpacked_written(), 10u);
    EXPECT_EQ(channel.data_crc(), crc32_of("abcdefghij", 10));
}

// Nothing of one entry's set-up reaches the next: after an entry read into a
// buffer (a link's target), an encrypted one, or one whose next volume was
// missing, the next entry's bytes go into its own file, in clear, whole.
TEST_F(Channel, EachEntryStartsFromItsOwnSetUp) {
    std::vector<uint8_t> first = data(64, 1), second = data(3000, 2);
    for (uint16_t first_flags : {uint16_t{0}, uint16_t{format::kEntryEncrypted},
                                 uint16_t{format::kEntryContinuedInNext}}) {
        SCOPED_TRACE(first_flags);
        open_entries({{first, first.size(), first_flags}, {second, second.size()}});
        uint8_t target[128] = {};
        begin(EntryOutput::to_buffer(target, sizeof target), "pw");
        channel.copy_stored(static_cast<int64_t>(first.size()));
        EXPECT_EQ(channel.next_volume_missing(), first_flags == format::kEntryContinuedInNext);
        if (first_flags == 0) {
            EXPECT_EQ(std::memcmp(target, first.data(), first.size()), 0);
        }
        std::memset(target, 0, sizeof target);

        // The reader afresh at the second entry; the channel as the first
        // entry left it.
        ASSERT_TRUE(reader.open_archive_memory(bytes.data(), bytes.size(), "a.ulv"));
        next_entry();
        reader.skip_to_next();
        next_entry();
        std::string out_path = dir.file("second");
        DiskFile out;
        ASSERT_TRUE(out.create(out_path.c_str(), nullptr));
        begin(EntryOutput::to_file(&out));
        channel.copy_stored(static_cast<int64_t>(second.size()));
        out.close();
        EXPECT_FALSE(channel.next_volume_missing());
        EXPECT_EQ(channel.unpacked_written(), second.size());
        EXPECT_EQ(channel.data_crc(), crc32_of(second.data(), second.size()));
        EXPECT_EQ(test::read_file(out_path), second);
        EXPECT_EQ(std::count(target, target + sizeof target, 0), static_cast<long>(sizeof target));
        TearDown();
    }
}

TEST_F(Channel, StoredCopyWritesTheUnpackedSizeAndReadsAllPackedData) {
    std::vector<uint8_t> d = data(200000);
    open_entry(d, 150000);
    std::string out_path = dir.file("out");
    DiskFile out;
    ASSERT_TRUE(out.create(out_path.c_str(), nullptr));
    begin(EntryOutput::to_file(&out));
    channel.copy_stored(150000);
    out.close();
    EXPECT_EQ(channel.packed_read(), 200000u);
    EXPECT_EQ(channel.unpacked_written(), 150000u);
    std::vector<uint8_t> got = test::read_file(out_path);
    EXPECT_EQ(got, std::vector<uint8_t>(d.begin(), d.begin() + 150000));
}

TEST_F(Channel, DiscardCountsWithoutWriting) {
    std::vector<uint8_t> d = data(5000);
    open_entry(d, d.size());
    begin(EntryOutput::discard());
    channel.copy_stored(5000);
    EXPECT_EQ(channel.unpacked_written(), 5000u);
    EXPECT_EQ(channel.data_crc(), crc32_of(d.data(), d.size()));
}

TEST_F(Channel, ArrayOutputTakesUpToItsLimit) {
    std::vector<uint8_t> d = data(5000);
    open_entry(d, d.size());
    ByteArray array;
    array.append(reinterpret_cast<const uint8_t*>("old"), 3);
    begin(EntryOutput::to_array(&array, 4096));
    channel.copy_stored(5000);
    EXPECT_TRUE(channel.memory_overflow());
    ASSERT_EQ(array.size, 4096u);
    EXPECT_EQ(std::memcmp(array.data, d.data(), 4096), 0);
}

TEST_F(Channel, ContinuedEntryWithoutNextVolumeFails) {
    std::vector<uint8_t> d = data(64);
    open_entries({{d, d.size(), format::kEntryContinuedInNext}});
    begin(EntryOutput::discard());
    EXPECT_TRUE(channel.packed_continues());
    uint8_t buf[128];
    EXPECT_EQ(channel.read_packed(buf, 128), -1);
    EXPECT_TRUE(channel.next_volume_missing());
}

// A failed write is offered for retry and then lands whole; a write the user
// will not retry stops the run with the write-error code, says so once, and
// nothing more is read or written.
TEST_F(Channel, FailedWritesAreRetriedOrStopTheRun) {
    std::vector<uint8_t> d = data(300);
    for (bool retry : {true, false}) {
        test::RecordingReporter reporter;
        reporter.retries_left = retry ? 1 : 0;
        open_entry(d, d.size());
        std::string out_path = dir.file(retry ? "retried" : "cancelled");
        DiskFile out;
        ASSERT_TRUE(out.create(out_path.c_str(), nullptr));
        begin(EntryOutput::to_file(&out));
        os::fail_nth(os::Fault::Write, 1);
        channel.copy_stored(static_cast<int64_t>(d.size()));
        out.close();
        ASSERT_EQ(reporter.retry_prompts.size(), 1u) << retry;
        EXPECT_EQ(reporter.retry_prompts[0], out_path);
        if (retry) {
            EXPECT_EQ(test::read_file(out_path), d);
            EXPECT_FALSE(run_stopped());
        } else {
            EXPECT_EQ(run_state().stop_code, kExitWrite);
            EXPECT_NE(reporter.text().find("E Write error in the file " + out_path), std::string::npos) << reporter.text();
            uint8_t buf[16];
            EXPECT_EQ(channel.read_packed(buf, 16), -1);
        }
        TearDown();
    }
}

}  // namespace
}  // namespace mv
