// Archive reader: signature search, header forms, names, times, and the
// failure table for damaged headers.
#include <gtest/gtest.h>

#include <cstring>
#include <deque>

#include "archive/archive_reader.h"
#include "archive/format.h"
#include "control/flow_reporter.h"
#include "extract/archive_comment.h"
#include "extract/error_report.h"
#include "extract/extraction_request.h"
#include "extract/reader_reports.h"
#include "pack/archive_writer.h"
#include "platform/lead_bytes.h"

namespace mv {
namespace {

using pack::ArchiveWriter;
using pack::EntrySpec;

// Each test builds an archive in memory, opens it with open and walks it with next. Both helpers
// append what was printed on stderr to reports, so a test can check the words a user would see.
class Reader : public ::testing::Test {
protected:
    // The error code and the run state outlive a single reader, so tests that loop over cases call
    // this again by hand before each one. It leaves reports alone; those loops clear it
    // themselves.
    void SetUp() override {
        build_lead_byte_table();
        install_flow_reporter();
        reset_error();
        run_state() = RunState{};
    }
    // Opens bytes as a module file in memory; what the reader reports is
    // captured into `reports`.
    bool open(const std::vector<uint8_t>& bytes, ArchiveReader& r) {
        // The reader gets a bare pointer, and callers often pass a temporary vector. The copy
        // lives as long as the fixture, so the reader can go on reading after open returns.
        const std::vector<uint8_t>& kept = kept_.emplace_back(bytes);
        testing::internal::CaptureStderr();
        bool ok = r.open_archive_memory(kept.data(), kept.size(), "arc");
        report_reader_issues(r);
        reports += testing::internal::GetCapturedStderr();
        return ok;
    }
    // Returns the header's size, or 0 when the walk is over. The reader has already been moved to
    // the next block by then, yet tests still look at entry and current_type for the block just
    // read.
    uint32_t next(ArchiveReader& r) {
        testing::internal::CaptureStderr();
        uint32_t n = r.read_header();
        report_reader_issues(r);
        reports += testing::internal::GetCapturedStderr();
        if (n) r.skip_to_next();
        return n;
    }
    // A deque grows at its end without moving its elements, so the bytes given to an earlier
    // reader stay where they are when a test opens another archive.
    std::deque<std::vector<uint8_t>> kept_;
    std::string reports;
};

// Puts prefix_bytes filler bytes in front of a one-file archive, so the signature lies at exactly
// that offset: with 100, the reader must report archive_offset 100.
std::vector<uint8_t> simple_archive(size_t prefix_bytes) {
    ArchiveWriter w;
    w.begin();
    w.entry(pack::stored_file("a.txt", {'h', 'i'}));
    w.end();
    std::vector<uint8_t> bytes(prefix_bytes, 'M');
    bytes.insert(bytes.end(), w.bytes().begin(), w.bytes().end());
    return bytes;
}

TEST_F(Reader, SignatureSearchBoundary) {
    // The sanitizer build alone looks further (its module is larger).
#if !defined(MV_ARCHIVE_SEARCH_LIMIT)
    static_assert(format::kMaxSignatureOffset == 524272);
#endif
    // The limit itself still counts as found: with 524272 an archive at that offset opens, and one
    // at 524273 does not. Using the constant keeps both cases on the edge when a build sets
    // another limit.
    const size_t last = static_cast<size_t>(format::kMaxSignatureOffset);
    struct {
        size_t offset;
        bool found;
    } cases[] = {{0, true}, {7, true}, {1000, true}, {last, true}, {last + 1, false}};
    for (const auto& c : cases) {
        ArchiveReader r;
        EXPECT_EQ(open(simple_archive(c.offset), r), c.found) << c.offset;
        if (c.found) {
            EXPECT_EQ(r.archive_offset, static_cast<int64_t>(c.offset));
            EXPECT_GT(next(r), 0u);
            EXPECT_EQ(r.current_type, format::kEntryBlock);
            EXPECT_STREQ(r.entry.name, "a.txt");
        }
    }
    // reports gathers the output of all the cases, and only the last one is expected to fail, so
    // this message belongs to it.
    EXPECT_NE(reports.find("The archive is either in unknown format or damaged"), std::string::npos);
}

TEST_F(Reader, FirstOfTwoSignaturesWins) {
    // Two whole archives stand back to back after 100 filler bytes. A search that kept the last
    // match would report 100 plus the length of the first archive.
    std::vector<uint8_t> bytes = simple_archive(100);
    std::vector<uint8_t> second = simple_archive(0);
    bytes.insert(bytes.end(), second.begin(), second.end());
    ArchiveReader r;
    ASSERT_TRUE(open(bytes, r));
    EXPECT_EQ(r.archive_offset, 100);
}

TEST_F(Reader, EntryFieldsSizesAndTimes) {
    ArchiveWriter w;
    w.begin(format::kArcSolid);
    EntrySpec big = pack::stored_file("big.bin", {});
    // No size is known for this entry, and the reader must show that as the huge value
    // 0x7FFFFFFF00000000 rather than as 0.
    big.unknown_size = true;
    w.entry(big);
    EntrySpec high = pack::stored_file("dir/high.bin", {1, 2, 3});
    // This needs 33 bits: the low half is 0x23456789 and the high half is 1. Without high_sizes
    // the 1 would have no place in the header.
    high.unpacked_size = 0x123456789ull;
    high.high_sizes = true;
    // DOS times count seconds in steps of two, so 30 can be stored but 31 cannot. add_second
    // supplies the odd second, which is why 31 is expected below.
    high.dos_time = pack::dos_time(2004, 2, 29, 13, 45, 30);
    high.ext_time.present = true;
    high.ext_time.add_second = true;
    high.ext_time.precision_bytes = 0;  // flags 0xC000
    w.entry(high);
    EntrySpec precise = pack::stored_file("p", {});
    precise.dos_time = high.dos_time;
    precise.ext_time.present = true;
    // One byte of precision keeps just the top byte of the 24-bit remainder: 0x123456 is stored as
    // 0x12 and comes back as 0x120000.
    precise.ext_time.precision_bytes = 1;  // flags 0x9000
    precise.ext_time.remainder = 0x123456;
    w.entry(precise);
    w.end();
    ArchiveReader r;
    ASSERT_TRUE(open(w.bytes(), r));
    EXPECT_TRUE(r.is_solid);
    ASSERT_GT(next(r), 0u);
    EXPECT_EQ(r.entry.full_unpacked_size, 0x7FFFFFFF00000000LL);
    ASSERT_GT(next(r), 0u);
    EXPECT_EQ(r.entry.full_unpacked_size, 0x123456789LL);
    EXPECT_EQ(r.entry.full_packed_size, 3);
    EXPECT_STREQ(r.entry.name, "dir\\high.bin");  // '/' becomes '\'
    EXPECT_EQ(r.entry.mtime.year, 2004u);
    EXPECT_EQ(r.entry.mtime.second, 31u);  // one second added
    EXPECT_EQ(r.entry.mtime.remainder, 0u);
    EXPECT_EQ(r.entry.ctime.year, 0u);
    ASSERT_GT(next(r), 0u);
    EXPECT_EQ(r.entry.mtime.remainder, 0x120000u);  // the byte shifted left by 16
    EXPECT_GT(next(r), 0u);
    EXPECT_EQ(r.current_type, format::kEndBlock);
    EXPECT_EQ(error_code(), 0);
}

TEST_F(Reader, UnicodeNameForms) {
    ArchiveWriter w;
    w.begin();
    EntrySpec u = pack::stored_file("?.txt", {});
    u.wide_name = u"\u00e9t\u00e9/\u65e5\u672c.txt";
    u.unicode = pack::UnicodeForm::Utf8;
    w.entry(u);
    // The narrow name differs from the wide one in a single place, '_' against U+0416. Both must
    // come back, each in its own field.
    EntrySpec p = pack::stored_file("abc_def.txt", {});
    p.wide_name = u"abc\u0416def.txt";
    p.unicode = pack::UnicodeForm::Packed;
    w.entry(p);
    EntrySpec empty = pack::stored_file("plain", {});
    empty.unicode = pack::UnicodeForm::Packed;  // decodes to nothing
    w.entry(empty);
    w.end();
    ArchiveReader r;
    ASSERT_TRUE(open(w.bytes(), r));
    ASSERT_GT(next(r), 0u);
    EXPECT_EQ(std::u16string(r.entry.wide_name), u"\u00e9t\u00e9\\\u65e5\u672c.txt");
    ASSERT_GT(next(r), 0u);
    EXPECT_EQ(std::u16string(r.entry.wide_name), u"abc\u0416def.txt");
    EXPECT_STREQ(r.entry.name, "abc_def.txt");
    ASSERT_GT(next(r), 0u);
    EXPECT_EQ(r.entry.wide_name[0], 0);
    // The entry was written in the packed form, but nothing came out of decoding it. The reader
    // must then drop the flag, so that later code does not take the empty wide name for the real
    // one.
    EXPECT_EQ(r.entry.block_flags & format::kEntryUnicodeName, 0);
}

// The kept name is cut to 1023 characters, but the step to the next block must use the header's
// real length. Finding "after" proves that the other 3977 characters were stepped over.
TEST_F(Reader, LongNameIsCutButSkippedWhole) {
    ArchiveWriter w;
    w.begin();
    w.entry(pack::stored_file(std::string(5000, 'n'), {'x'}));
    w.entry(pack::stored_file("after", {}));
    w.end();
    ArchiveReader r;
    ASSERT_TRUE(open(w.bytes(), r));
    ASSERT_GT(next(r), 0u);
    EXPECT_EQ(std::strlen(r.entry.name), 1023u);
    ASSERT_GT(next(r), 0u);
    EXPECT_STREQ(r.entry.name, "after");
}

TEST_F(Reader, CommentForms) {
    {
        ArchiveWriter w;
        w.begin();
        w.comment({'P', 'a', 't', 'h', '=', 'x'});
        w.end();
        ArchiveReader r;
        ASSERT_TRUE(open(w.bytes(), r));
        EXPECT_TRUE(r.has_comment);
        std::vector<uint8_t> c;
        EXPECT_TRUE(read_comment(r, nullptr, c));
        EXPECT_EQ(std::string(c.begin(), c.end()), "Path=x");
    }
    {
        ArchiveWriter w;
        w.begin();
        w.comment({});  // empty CMT: no comment
        w.end();
        ArchiveReader r;
        ASSERT_TRUE(open(w.bytes(), r));
        std::vector<uint8_t> c;
        EXPECT_FALSE(read_comment(r, nullptr, c));
    }
    {
        // Old-style comment inside the archive block: only 13 bytes read.
        ArchiveWriter w;
        w.begin(format::kArcOldComment);
        w.end();
        ArchiveReader r;
        ASSERT_TRUE(open(w.bytes(), r));
        EXPECT_TRUE(r.has_comment);
        std::vector<uint8_t> c;
        // has_comment and read_comment disagree here on purpose: the flag says that a comment
        // exists, yet no text is delivered for this old form.
        EXPECT_FALSE(read_comment(r, nullptr, c));
    }
    {
        // UTF-16 comment (attribute bit 0).
        ArchiveWriter w;
        w.begin();
        // Four bytes hold two UTF-16 units, low byte first, and the result must be the two plain
        // bytes "Hi".
        EntrySpec s = pack::stored_file("CMT", {'H', 0, 'i', 0});
        s.attributes = 1;
        w.service(s);
        w.end();
        ArchiveReader r;
        ASSERT_TRUE(open(w.bytes(), r));
        std::vector<uint8_t> c;
        EXPECT_TRUE(read_comment(r, nullptr, c));
        EXPECT_EQ(std::string(c.begin(), c.end()), "Hi");
    }
}

// Each damaged header: the report, the code, and where the walk ends.
TEST_F(Reader, DamagedHeaders) {
    // damage changes the finished archive, given the offset of its entry block. entry_returned
    // tells whether the first read still yields a header: a bad CRC is reported but the entry is
    // handed out, while the other two cases give 0.
    struct Case {
        const char* what;
        void (*damage)(ArchiveWriter& w, size_t entry_at);
        const char* report;
        int code;
        bool entry_returned;
    };
    const Case cases[] = {
        {"entry CRC", [](ArchiveWriter& w, size_t at) { w.break_header_crc(at); },
         "The file \"a.txt\" header is corrupt", 1, true},
        {"header_size < 7", [](ArchiveWriter& w, size_t at) { w.set_header_size(at, 5, false); },
         "The file \"???\" header is corrupt", 3, false},
        // Cut inside the header: no entry is made of the zeros past the end.
        {"truncated", [](ArchiveWriter& w, size_t at) { w.truncate(at + 20); }, "Unexpected end of archive", 1, false},
    };
    for (const Case& c : cases) {
        SetUp();
        reports.clear();
        ArchiveWriter w;
        w.begin();
        size_t at = w.entry(pack::stored_file("a.txt", {'h', 'i'}));
        w.end();
        // This has to come after w.end(), since it alters or cuts bytes that are already written.
        c.damage(w, at);
        ArchiveReader r;
        ASSERT_TRUE(open(w.bytes(), r)) << c.what;
        uint32_t n = next(r);
        EXPECT_EQ(n > 0, c.entry_returned) << c.what;
        while (n > 0 && r.current_type != format::kEndBlock) n = next(r);
        EXPECT_NE(reports.find(c.report), std::string::npos) << c.what << ": " << reports;
        EXPECT_EQ(error_code(), c.code) << c.what;
    }
}

TEST_F(Reader, NonAdvancingBlockEndsTheWalk) {
    ArchiveWriter w;
    w.begin();
    // An unknown block whose data size wraps next_block back before its start.
    std::vector<uint8_t> body(4);
    // The block's header is whole, so it must still be returned, although its data claims to reach
    // almost 4 GiB past the end of the archive.
    format::put32(body.data(), 0xFFFFFFF0u);
    w.raw_block(0x7C, format::kBlockHasData, body);
    w.end();
    ArchiveReader r;
    ASSERT_TRUE(open(w.bytes(), r));
    // 32-bit data sizes cannot move backwards; a zero-size header can.
    EXPECT_GT(next(r), 0u);
    ArchiveWriter z;
    z.begin();
    size_t at = z.entry(pack::stored_file("a", {}));
    // With size 0 the next block would start where this one does, and a walk that accepted it
    // would read the same header for ever. The reader must return 0 instead.
    z.set_header_size(at, 0, true);
    ArchiveReader r2;
    ASSERT_TRUE(open(z.bytes(), r2));
    EXPECT_EQ(next(r2), 0u);
}

// Sizes that point far beyond the file end the walk as a truncated archive,
// never as a failed seek (which would end the process).
TEST_F(Reader, PackedSizeBeyondTheFile) {
    // The first size is merely far too large. The second is 15 below the largest int64_t, so
    // adding an offset of 16 or more would overflow. The third is -1 when taken as signed.
    for (uint64_t claimed : {uint64_t{1} << 40, uint64_t{0x7FFFFFFFFFFFFFF0ull}, ~uint64_t{0}}) {
        SetUp();
        reports.clear();
        ArchiveWriter w;
        w.begin();
        EntrySpec e = pack::stored_file("a.txt", {'h', 'i'});
        e.claimed_packed_size = claimed;
        w.entry(e);
        w.end();
        ArchiveReader r;
        ASSERT_TRUE(open(w.bytes(), r));
        // The limit of four keeps the test from hanging if the reader went on finding headers. The
        // body is empty because next does the work.
        for (int i = 0; i < 4 && next(r) > 0; ++i) {
        }
        EXPECT_TRUE(reports.find("Unexpected end of archive") != std::string::npos ||
                    reports.find("header is corrupt") != std::string::npos)
            << claimed << ": " << reports;
        EXPECT_NE(error_code(), 0);
    }
}

TEST_F(Reader, ArchiveHeaderCorrupt) {
    ArchiveWriter w;
    size_t at = w.begin();
    w.end();
    // Unlike a bad CRC in an entry header, which lets the walk go on, one in the main header makes
    // open itself fail.
    w.break_header_crc(at);
    ArchiveReader r;
    EXPECT_FALSE(open(w.bytes(), r));
    EXPECT_NE(reports.find("The archive header is corrupt"), std::string::npos);
}

TEST_F(Reader, UnsupportedEncryptionVersion) {
    ArchiveWriter w;
    w.begin(0, 37);
    w.end();
    ArchiveReader r;
    EXPECT_FALSE(open(w.bytes(), r));
    EXPECT_EQ(error_code(), 1);
}

// Gives the same salt, 0x30 to 0x37, on each call, so the archive's bytes and the cut positions
// named in a failure are the same in every run.
bool counting_salt(uint8_t salt[8]) {
    for (int i = 0; i < 8; ++i) salt[i] = static_cast<uint8_t>(0x30 + i);
    return true;
}

// An archive with encrypted headers cut at any point after its main header
// (at a block boundary, inside a salt, inside a cipher block, inside an
// entry's data) says "Unexpected end of archive" once and is no success;
// only the whole archive reaches its end block in silence.
TEST_F(Reader, EncryptedHeadersCutAnywhereAreAnUnexpectedEnd) {
    ArchiveWriter w;
    ASSERT_TRUE(w.encrypt_headers("cut pass", 36, counting_salt));
    size_t first = w.begin();
    w.entry(pack::folder_entry("d"));
    w.entry(pack::stored_file("d\\a.txt", {'h', 'e', 'l', 'l', 'o'}));
    w.entry(pack::stored_file("b.txt", std::vector<uint8_t>(40, 'b')));
    w.end();
    ASSERT_FALSE(w.failed());
    const std::vector<uint8_t> whole = w.bytes();
    // The 16-bit header size sits 5 bytes into the block, so this sum is the first byte after the
    // main header, where the encrypted part begins.
    const size_t after_main = first + format::get16(&whole[first + 5]);  // the main header in clear
    ASSERT_LT(after_main, whole.size());
    // Cut inside the first encrypted header, past its first cipher block, the
    // password is not yet shown right: the reader cannot tell a cut from a
    // wrong password and says the latter, as damage.
    size_t first_header_end;
    {
        ExtractionRequest request;
        std::strcpy(request.password, "cut pass");
        ArchiveReader r;
        // The password must be attached before open, because open already reads into the first
        // encrypted header: with some of the cuts below it is open that fails.
        attach_reader(r, request.password, sizeof request.password);
        ASSERT_TRUE(open(whole, r));
        ASSERT_GT(next(r), 0u);
        first_header_end = static_cast<size_t>(r.next_block);
    }
    // The upper bound is included, so the last round opens the whole archive and serves as the
    // control case.
    for (size_t cut = after_main; cut <= whole.size(); ++cut) {
        SetUp();
        reports.clear();
        ExtractionRequest request;
        std::strcpy(request.password, "cut pass");
        ArchiveReader r;
        attach_reader(r, request.password, sizeof request.password);
        bool opened = open(std::vector<uint8_t>(whole.begin(), whole.begin() + cut), r);
        // 8 bytes of salt and 16 of one cipher block make 24. With fewer, nothing can be decrypted
        // and the cut is seen as a plain end; from 24 up to the header's end, decrypted bytes
        // exist but cannot be checked.
        if (cut >= after_main + 8 + 16 && cut < first_header_end) {
            EXPECT_FALSE(opened) << cut;
            EXPECT_EQ(reports, "CRC failed in the encrypted file arc (wrong password ?)\n") << cut;
            EXPECT_EQ(error_code(), 3) << cut;
            continue;
        }
        ASSERT_TRUE(opened) << cut;
        bool reached_end = false;
        for (int i = 0; i < 16 && !reached_end && next(r) > 0; ++i) reached_end = r.current_type == format::kEndBlock;
        if (cut == whole.size()) {
            EXPECT_TRUE(reached_end);
            EXPECT_EQ(reports, "");
            EXPECT_EQ(error_code(), 0);
            continue;
        }
        EXPECT_FALSE(reached_end) << cut;
        // Comparing the whole text, not searching in it, proves that the message came once over
        // open and all the next calls together.
        EXPECT_EQ(reports, "Unexpected end of archive\n") << "cut at " << cut << " of " << whole.size();
        EXPECT_NE(error_code(), 0) << cut;
    }
}

}  // namespace
}  // namespace mv
