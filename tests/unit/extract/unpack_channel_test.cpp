// The data channel: reads bounded by the packed size, whole-block
// decryption, memory output, test mode, and the stored copy.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "archive/archive_reader.h"
#include "crypt/aes_decryptor.h"
#include "extract/error_report.h"
#include "extract/unpack_channel.h"
#include "pack/aes_encryptor.h"
#include "pack/archive_writer.h"
#include "platform/os_faults.h"
#include "common/crc32.h"
#include "platform/lead_bytes.h"
#include "support/recording_reporter.h"
#include "support/temp_dir.h"

namespace mv {
namespace {

// The archive lives in memory and its bytes are kept in a member, so the pointer given to the
// reader stays valid after open_entry returns. Tests adjust the channel only after open_entry,
// which resets it.
class Channel : public ::testing::Test {
protected:
    // An archive with one stored entry of `packed` bytes declaring `unpacked`.
    void open_entry(const std::vector<uint8_t>& packed, uint64_t unpacked) {
        build_lead_byte_table();
        pack::ArchiveWriter w;
        w.begin();
        pack::EntrySpec e = pack::stored_file("e", packed);
        // Overrides the declared size independently of the stored data, so a test can make the two
        // disagree.
        e.unpacked_size = unpacked;
        w.entry(e);
        w.end();
        bytes = w.bytes();
        ASSERT_TRUE(reader.open_archive_memory(bytes.data(), bytes.size(), "a.ulv"));
        ASSERT_GT(reader.read_header(), 0u);
        reader.seek_to_data();
        channel.reset();
        channel.begin_entry(reader, reader.entry, nullptr, nullptr);
        channel.test_mode = false;
        channel.progress_enabled = false;
    }
    // Also called by hand between two passes of one test. Running it twice does no harm, as it
    // only puts state back to its start.
    void TearDown() override {
        os::fail_nth(os::Fault::Write, 0);
        run_state() = RunState{};
        reset_error();
    }
    std::vector<uint8_t> data(size_t n) {
        std::vector<uint8_t> v(n);
        // The bytes run 3, 10, 17 and so on, and repeat only after 256, so data shifted by fewer
        // than 256 places does not compare equal.
        for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(i * 7 + 3);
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
    uint8_t buf[4096];
    EXPECT_EQ(channel.read_packed(buf, 0), 0);
    EXPECT_EQ(channel.read_packed(buf, 512), 512);
    // The request is for 3584 bytes but only 1000 - 512 = 488 remain, so the count is cut short.
    // The next read gives 0, the normal end of data, not an error.
    EXPECT_EQ(channel.read_packed(buf + 512, 4096 - 512), 488);
    EXPECT_EQ(channel.read_packed(buf, 16), 0);
    EXPECT_EQ(std::memcmp(buf, d.data(), d.size()), 0);
    EXPECT_EQ(channel.packed_read, 1000u);
}

TEST_F(Channel, DecryptsWholeBlocksAtTheBufferStart) {
    // 100 bytes read: 112 decrypted (the count rounded up to 16).
    std::vector<uint8_t> plain = data(112);
    uint8_t key[16] = {1, 2, 3}, iv[16] = {9};
    std::vector<uint8_t> cipher = plain;
    AesEncryptor enc;
    load_encryption_key(enc, key, iv);
    encrypt(enc, cipher.data(), cipher.size());
    // The entry holds 100 of the 112 encrypted bytes, so the read ends 4 bytes into the seventh
    // block.
    std::vector<uint8_t> first100(cipher.begin(), cipher.begin() + 100);
    open_entry(first100, 100);
    channel.decrypt_method = 29;
    load_key(channel.decryptor, key, iv);
    uint8_t buf[128] = {};
    // The read fills offsets 0 to 99 and these 12 bytes complete the block ending at 112. The
    // buffer therefore needs room up to the rounded count, though the call still returns 100.
    std::memcpy(buf + 100, cipher.data() + 100, 12);  // the rest of the last block
    EXPECT_EQ(channel.read_packed(buf, 100), 100);
    EXPECT_EQ(std::memcmp(buf, plain.data(), 112), 0);
}

TEST_F(Channel, MemoryOutputDropsAnOversizeWriteWholeButCountsIt) {
    open_entry({}, 0);
    uint8_t target[8] = {};
    channel.set_memory_output(target, sizeof target);
    channel.write_unpacked(reinterpret_cast<const uint8_t*>("abcde"), 5);
    channel.write_unpacked(reinterpret_cast<const uint8_t*>("fghij"), 5);  // 3 bytes of room: dropped
    // Had the second write been cut to fit, "fgh" would stand in the last three places. They stay
    // zero.
    EXPECT_EQ(std::memcmp(target, "abcde\0\0\0", 8), 0);
    EXPECT_EQ(channel.unpacked_written, 10u);
    // The channel keeps its running checksum inverted, so it is complemented before the
    // comparison. The dropped bytes are included in it.
    EXPECT_EQ(~channel.unpacked_crc, crc32_of("abcdefghij", 10));
}

TEST_F(Channel, StoredCopyWritesTheUnpackedSizeAndReadsAllPackedData) {
    std::vector<uint8_t> d = data(200000);
    // The entry declares 50000 bytes fewer than it stores. The surplus must be read but neither
    // written nor counted as output.
    open_entry(d, 150000);
    std::string out_path = dir.file("out");
    DiskFile out;
    ASSERT_TRUE(out.create(out_path.c_str(), nullptr));
    channel.set_files(nullptr, &out);
    channel.copy_stored(150000);
    out.close();
    EXPECT_EQ(channel.packed_read, 200000u);
    EXPECT_EQ(channel.unpacked_written, 150000u);
    std::vector<uint8_t> got = test::read_file(out_path);
    EXPECT_EQ(got, std::vector<uint8_t>(d.begin(), d.begin() + 150000));
}

TEST_F(Channel, TestModeCountsWithoutWriting) {
    std::vector<uint8_t> d = data(5000);
    open_entry(d, d.size());
    std::string out_path = dir.file("out");
    DiskFile out;
    ASSERT_TRUE(out.create(out_path.c_str(), nullptr));
    // The channel gets a real output file although test mode is on, so an empty file afterwards
    // shows that the mode held the writes back.
    channel.set_files(nullptr, &out);
    channel.test_mode = true;
    channel.copy_stored(5000);
    out.close();
    EXPECT_EQ(channel.unpacked_written, 5000u);
    EXPECT_EQ(~channel.unpacked_crc, crc32_of(d.data(), d.size()));
    EXPECT_TRUE(test::read_file(out_path).empty());
}

TEST_F(Channel, ContinuedEntryWithoutNextVolumeFails) {
    std::vector<uint8_t> d = data(64);
    open_entry(d, d.size());
    channel.packed_continues = true;
    uint8_t buf[128];
    // The 64 bytes present do not satisfy the request for 128, so the channel looks for a
    // following volume. The result is -1, not a partial count of 64.
    EXPECT_EQ(channel.read_packed(buf, 128), -1);
    EXPECT_TRUE(channel.next_volume_missing);
}

// A failed write is offered for retry and then lands whole; a write the user
// will not retry stops the run with the write-error code, says so once, and
// nothing more is read or written.
TEST_F(Channel, FailedWritesAreRetriedOrStopTheRun) {
    std::vector<uint8_t> d = data(300);
    for (bool retry : {true, false}) {
        // Created anew for each pass, so the prompt count starts from zero and the number of
        // retries fits the pass.
        test::RecordingReporter reporter;
        reporter.retries_left = retry ? 1 : 0;
        open_entry(d, d.size());
        std::string out_path = dir.file(retry ? "retried" : "cancelled");
        DiskFile out;
        ASSERT_TRUE(out.create(out_path.c_str(), nullptr));
        channel.set_files(nullptr, &out);
        // Armed after the file is created and just before the copy, so the first write of the copy
        // is the one that fails.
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
            // A stopped run gives -1, where an entry that has merely run out of data gives 0.
            EXPECT_EQ(channel.read_packed(buf, 16), -1);
        }
        // Clears the stop code before the next pass and disarms the fault.
        TearDown();
    }
}

}  // namespace
}  // namespace mv
