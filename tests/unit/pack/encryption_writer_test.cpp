// The packer's encryption read back by the module's own code: entry data
// decrypted with AesDecryptor under the key scheme of its unpack version,
// encrypted headers walked by ArchiveReader (names, the end block's reserved
// bytes, an encrypted comment), the wrong-password report, and the one header
// salt that lets a reader derive the key once per archive.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "archive/archive_reader.h"
#include "archive/format.h"
#include "control/flow_reporter.h"
#include "crypt/aes_decryptor.h"
#include "crypt/key_deriver.h"
#include "extract/archive_comment.h"
#include "extract/error_report.h"
#include "extract/extraction_request.h"
#include "extract/reader_reports.h"
#include "pack/archive_writer.h"
#include "pack/encrypted_entry.h"
#include "platform/lead_bytes.h"
#include "support/temp_dir.h"

namespace mv {
namespace {

using pack::ArchiveWriter;
using pack::EntrySpec;

// First byte of the salt that fixed_salt hands out. It is a global because a salt source receives
// only the output buffer, so a test must set it before the call that draws the salt.
uint8_t g_salt_byte = 0;
// Writes eight consecutive values, wrapping past 255: a start of 0x40 gives 0x40 to 0x47. Repeated
// calls give the same salt until g_salt_byte changes.
bool fixed_salt(uint8_t salt[8]) {
    for (int i = 0; i < 8; ++i) salt[i] = static_cast<uint8_t>(g_salt_byte + i);
    return true;
}
// A salt source that fails and leaves the buffer untouched.
bool no_salt(uint8_t*) { return false; }

// The odd step of 7 runs through all 256 byte values before repeating: 3, 10, 17 and so on. A size
// of 0 gives an empty vector.
std::vector<uint8_t> data_of(size_t n) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(i * 7 + 3);
    return v;
}

// Works on a copy, so the entry can be decrypted again under the other key scheme. The entry must
// already be encrypted, since the key comes from its salt. The result keeps the zero padding, so
// callers compare it with padded plain data.
std::vector<uint8_t> decrypted(const EntrySpec& e, const char* password, bool protect_input) {
    std::vector<uint8_t> v = e.packed;
    AesDecryptor aes;
    set_key(aes, password, e.salt, protect_input, false);
    decrypt(aes, v.data(), static_cast<int64_t>(v.size()));
    return v;
}

TEST(EncryptEntry, PadsToCipherBlocksAndMarksTheEntry) {
    // A 30-character password with the salt hashes 68 bytes per round, where
    // the two key schemes give different keys.
    const char* password = "a password of thirty chars 123";
    // The sizes sit on both sides of the 16-byte cipher block, plus an empty entry and a long one.
    for (size_t size : {0u, 1u, 15u, 16u, 17u, 70001u}) {
        for (uint8_t version : {29, 36}) {
            SCOPED_TRACE(testing::Message() << size << " bytes, version " << int(version));
            // Each combination gets its own first salt byte, even after the cast wraps, so no two
            // cases share a key.
            g_salt_byte = static_cast<uint8_t>(size + version);
            std::vector<uint8_t> plain = data_of(size);
            EntrySpec e = pack::stored_file("f.bin", plain);
            ASSERT_TRUE(pack::encrypt_entry(e, password, version, fixed_salt));
            EXPECT_EQ(e.unpack_version, version);
            EXPECT_EQ(e.extra_flags & (format::kEntryEncrypted), format::kEntryEncrypted);
            EXPECT_TRUE(e.has_salt);
            EXPECT_EQ(e.salt[0], g_salt_byte);
            // Rounds up to whole blocks: 0 stays 0, 1 and 16 give 16, 17 gives 32, and 70001 gives
            // 70016.
            EXPECT_EQ(e.packed.size(), (size + 15) / 16 * 16);
            EXPECT_EQ(e.unpacked_size, size);  // size and CRC describe the plain data
            std::vector<uint8_t> padded = plain;
            padded.resize(e.packed.size(), 0);
            if (size) {
                EXPECT_NE(e.packed, padded);
            }
            EXPECT_EQ(decrypted(e, password, version >= 36), padded);
            // The other scheme must not recover the data. Empty entries are left out because two
            // empty results are equal under either scheme.
            if (size) {
                EXPECT_NE(decrypted(e, password, version < 36), padded);
            }
        }
    }
}

TEST(EncryptEntry, PackedDataKeepsItsVersion) {
    // LZ data of version 29 stays 29 (and its scheme) whatever the stored default.
    EntrySpec e = pack::stored_file("f.bin", data_of(40));
    // Method and version are set by hand on stored bytes. They need not be a real LZ stream, since
    // the test only decrypts them and never unpacks.
    e.method = 0x33;
    e.unpack_version = 29;
    const char* password = "a password of thirty chars 123";
    ASSERT_TRUE(pack::encrypt_entry(e, password, 36, fixed_salt));
    EXPECT_EQ(e.unpack_version, 29);
    std::vector<uint8_t> expected = data_of(40);
    expected.resize(48, 0);
    EXPECT_EQ(decrypted(e, password, false), expected);
}

// Each refused call breaks one condition: empty password, password too long, unpack version 20,
// failing salt source, and a folder as the entry.
TEST(EncryptEntry, RefusesAndLeavesTheEntryAsItWas) {
    EntrySpec folder = pack::folder_entry("dir");
    EntrySpec e = pack::stored_file("f.bin", data_of(20));
    EXPECT_FALSE(pack::encrypt_entry(e, "", 36, fixed_salt));
    EXPECT_FALSE(pack::encrypt_entry(e, std::string(128, 'p').c_str(), 36, fixed_salt));
    EXPECT_FALSE(pack::encrypt_entry(e, "pw", 20, fixed_salt));
    EXPECT_FALSE(pack::encrypt_entry(e, "pw", 36, no_salt));
    EXPECT_FALSE(pack::encrypt_entry(folder, "pw", 36, fixed_salt));
    EXPECT_EQ(e.packed, data_of(20));
    EXPECT_EQ(e.extra_flags, 0);
    EXPECT_FALSE(e.has_salt);
    EXPECT_EQ(e.unpack_version, 20);
    // 127 characters is the longest password accepted, against 128 refused above. Success here
    // also shows that the refusals left the entry usable.
    EXPECT_TRUE(pack::encrypt_entry(e, std::string(127, 'p').c_str(), 36, fixed_salt));
}

// Contents and password are equal, so the differing packed bytes must come from the salt. No salt
// source is passed, which leaves the choice to the default.
TEST(EncryptEntry, RandomSaltsDifferPerEntry) {
    EntrySpec a = pack::stored_file("a", data_of(32)), b = pack::stored_file("b", data_of(32));
    ASSERT_TRUE(pack::encrypt_entry(a, "pw"));
    ASSERT_TRUE(pack::encrypt_entry(b, "pw"));
    EXPECT_NE(std::memcmp(a.salt, b.salt, 8), 0);
    EXPECT_NE(a.packed, b.packed);
}

class EncryptedHeaders : public ::testing::Test {
protected:
    // The error code and run state outlive a single test, so they are reset for the checks on
    // error_code() to see only this test's errors.
    void SetUp() override {
        build_lead_byte_table();
        install_flow_reporter();
        reset_error();
        run_state() = RunState{};
    }
    std::string write(const std::vector<uint8_t>& bytes) {
        std::string path = dir.file("arc" + std::to_string(++count_));
        test::write_file(path, bytes);
        return path;
    }
    test::TempDir dir;
    int count_ = 0;
};

// The salt byte is set before encrypt_headers, which draws the salt at once, and that call
// precedes begin, which writes the archive block carrying the encryption flag. The three files
// hold 0, 10 and 20 bytes.
std::vector<uint8_t> encrypted_archive(const char* password, uint8_t salt_byte) {
    g_salt_byte = salt_byte;
    ArchiveWriter w;
    EXPECT_TRUE(w.encrypt_headers(password, 36, fixed_salt));
    w.begin();
    const std::string script = ";script\r\nTitle=Hidden\r\n";
    w.comment(std::vector<uint8_t>(script.begin(), script.end()));
    w.entry(pack::folder_entry("dir"));
    for (int i = 0; i < 3; ++i) w.entry(pack::stored_file("dir\\file" + std::to_string(i) + ".txt", data_of(i * 10)));
    w.end();
    EXPECT_FALSE(w.failed());
    return w.bytes();
}

TEST_F(EncryptedHeaders, ReaderWalksThemWithTheRightPassword) {
    std::vector<uint8_t> bytes = encrypted_archive("hdr pass", 0x40);
    // The archive block in clear with the flags and the version; then the salt
    // of the first header and no plain name anywhere.
    ASSERT_GT(bytes.size(), 29u);
    // The archive block starts at offset 7, with its type at 2, flags at 3 and version at 13
    // within it. It ends at 21, where the 8-byte salt begins.
    EXPECT_EQ(bytes[7 + 2], format::kArchiveBlock);
    EXPECT_EQ(format::get16(&bytes[7 + 3]) & 0x0280, 0x0280);
    EXPECT_EQ(bytes[7 + 13], 36);
    EXPECT_EQ(bytes[21], 0x40);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()).find("file1"), std::string::npos);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()).find("Title"), std::string::npos);

    ExtractionRequest request;
    std::strcpy(request.password, "hdr pass");
    ArchiveReader r;
    attach_reader(r, request.password, sizeof request.password);
    testing::internal::CaptureStdout();
    ASSERT_TRUE(r.open_archive(write(bytes).c_str()));
    std::vector<uint8_t> comment;
    EXPECT_TRUE(read_comment(r, request.password, comment));
    EXPECT_EQ(std::string(comment.begin(), comment.end()), ";script\r\nTitle=Hidden\r\n");
    // Reading the comment has moved the reader, so the walk starts over from the first block.
    r.seek_to_first_block();
    std::vector<std::string> names;
    uint64_t before = key_deriver().derivations;
    // The loop stops on the end block without skipping it, so the checks below can still examine
    // it. A failed read also ends the loop, which the check of current_type tells apart.
    while (r.read_header() > 0 && r.current_type != format::kEndBlock) {
        if (r.current_type == format::kEntryBlock) names.push_back(r.entry.name);
        r.skip_to_next();
    }
    report_reader_issues(r);
    std::string reports = testing::internal::GetCapturedStdout();
    EXPECT_EQ(reports, "");
    EXPECT_EQ(names, (std::vector<std::string>{"dir", "dir\\file0.txt", "dir\\file1.txt", "dir\\file2.txt"}));
    EXPECT_EQ(r.current_type, format::kEndBlock);
    EXPECT_EQ(r.end.block_flags & format::kEndReserved, format::kEndReserved);
    EXPECT_EQ(r.next_block, static_cast<int64_t>(bytes.size()));
    // One salt for all headers: the key was derived when the archive was
    // opened, the walk took it from the cache.
    EXPECT_EQ(key_deriver().derivations, before);
    EXPECT_EQ(error_code(), 0);
}

// The archive block is in clear, so the wrong key first shows at the encrypted header after it,
// and opening already fails there.
TEST_F(EncryptedHeaders, WrongPasswordFailsAtTheFirstHeader) {
    ExtractionRequest request;
    std::strcpy(request.password, "not it");
    ArchiveReader r;
    attach_reader(r, request.password, sizeof request.password);
    std::string path = write(encrypted_archive("hdr pass", 0x50));
    testing::internal::CaptureStdout();
    EXPECT_FALSE(r.open_archive(path.c_str()));
    report_reader_issues(r);
    std::string reports = testing::internal::GetCapturedStdout();
    EXPECT_EQ(reports, "CRC failed in the encrypted file " + path + " (wrong password ?)\n");
    EXPECT_EQ(error_code(), 3);
}

// The suite has its own name because GoogleTest does not allow TEST and TEST_F to share one.
TEST(EncryptedHeadersSetup, Refused) {
    ArchiveWriter w;
    EXPECT_FALSE(w.encrypt_headers("", 36, fixed_salt));
    EXPECT_FALSE(w.encrypt_headers("pw", 30, fixed_salt));
    EXPECT_FALSE(w.encrypt_headers(std::string(128, 'p').c_str(), 36, fixed_salt));
    EXPECT_FALSE(w.encrypt_headers("pw", 36, no_salt));
    EXPECT_FALSE(w.headers_encrypted());
    // After the refusals the writer still starts a plain archive, with the encrypted-headers flag
    // clear.
    w.begin();
    EXPECT_EQ(format::get16(&w.bytes()[7 + 3]) & format::kArcEncryptedHeaders, 0);
}

}  // namespace
}  // namespace mv
