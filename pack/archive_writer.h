// Our archive writer: builds Ulv archives block by block in memory. It can
// write every header form the module reads (archive flags, entry, service
// and end blocks, both Unicode name forms, extended times, 64-bit sizes, the
// old-style comment flag, stored data, a "CMT" comment), encrypted headers
// and, for tests, deliberate damage.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "common/unpack_versions.h"
#include "pack/random_salt.h"

namespace mv::pack {

// Fills a salt of 8 bytes; false when no salt can be had (then nothing may be
// encrypted). random_salt is the one for real archives; tests pass their own
// to get reproducible bytes.
using SaltSource = bool (*)(uint8_t salt[8]);

enum class UnicodeForm { None, Utf8, Packed };

struct ExtTime {
    bool present = false;  // write an ext_time record (modification time)
    uint32_t remainder = 0;  // 100-ns units within the second (24 bits)
    int precision_bytes = 3;  // 0..3 most significant bytes of the remainder
    bool add_second = false;
    // Optional creation/access/archive times as DOS times (0: absent).
    uint32_t creation_dos = 0, access_dos = 0, archive_dos = 0;
};

struct EntrySpec {
    std::string name;           // stored narrow name (OEM code page), '\\' separators
    std::u16string wide_name;   // Unicode form (with UnicodeForm)
    UnicodeForm unicode = UnicodeForm::None;
    std::vector<uint8_t> packed;  // packed data as stored
    uint64_t unpacked_size = 0;
    uint32_t data_crc = 0;        // complemented CRC-32 of the unpacked data
    uint8_t method = 0x30;
    uint8_t unpack_version = kUnpackVersionLz;
    uint8_t host_system = 2;
    uint32_t attributes = 0x20;
    uint32_t dos_time = 0;
    uint16_t extra_flags = 0;     // OR-ed into block_flags (solid, encrypted, continued ...)
    bool folder = false;
    bool high_sizes = false;      // force the 64-bit size fields
    bool unknown_size = false;    // unpacked_size 0xFFFFFFFF without high sizes
    uint64_t claimed_packed_size = 0;  // tests: a packed size other than the data's (0: the data's)
    bool has_salt = false;
    uint8_t salt[8] = {};
    ExtTime ext_time;
    std::vector<uint8_t> service_data;  // service blocks only
    std::vector<uint8_t> old_comment;   // bytes behind the parsed fields (flag 0x0008)
};

// A stored entry for data (method '0', CRC computed).
EntrySpec stored_file(const std::string& name, const std::vector<uint8_t>& data);
EntrySpec folder_entry(const std::string& name);

class ArchiveWriter {
public:
    ArchiveWriter() = default;
    ~ArchiveWriter();  // wipes the header password
    ArchiveWriter(const ArchiveWriter&) = delete;
    ArchiveWriter& operator=(const ArchiveWriter&) = delete;

    // Encrypted headers; call before begin(), which then sets the archive
    // flag 0x0080 and encrypt_version = version (29 or 36). Every block after
    // the archive block is written as an 8-byte salt and its header, padded
    // with zeros to whole cipher blocks, AES-128 CBC encrypted with the key of
    // password and salt; the end block carries flag 0x0004 and its 7 zero
    // bytes; a comment's data is encrypted too. One salt, drawn here, serves
    // every header of the archive, so a reader derives the key once for all
    // of them instead of once per block. False (nothing set) for an empty
    // password, one longer than 127 bytes, another version, or no salt.
    bool encrypt_headers(const char* password, uint8_t version = kUnpackVersionProtectedKey,
                         SaltSource salt_source = random_salt);
    bool headers_encrypted() const { return header_password_[0] != 0; }
    bool failed() const { return failed_; }  // a comment could not be encrypted

    // Signature and archive block. Returns the offset of the archive block.
    size_t begin(uint16_t archive_flags = 0, int encrypt_version = -1);
    size_t entry(const EntrySpec& e);             // EntryBlock + its packed data
    size_t service(const EntrySpec& s);           // ServiceBlock + data
    size_t comment(const std::vector<uint8_t>& text);  // stored "CMT" service block
    size_t end(uint16_t flags = 0, uint32_t data_crc = 0, uint16_t volume_number = 0);
    size_t raw_block(uint8_t type, uint16_t flags, const std::vector<uint8_t>& body);
    void append(const std::vector<uint8_t>& bytes) { out_.insert(out_.end(), bytes.begin(), bytes.end()); }

    // Damage for tests: flip the stored header CRC of the block at offset.
    void break_header_crc(size_t block_offset);
    void set_header_size(size_t block_offset, uint16_t size, bool fix_crc = true);
    void truncate(size_t size) { out_.resize(size); }

    std::vector<uint8_t>& bytes() { return out_; }
    size_t size() const { return out_.size(); }

private:
    size_t entry_like(uint8_t type, const EntrySpec& e);
    void emit_header(uint8_t type, std::vector<uint8_t>& header);
    std::vector<uint8_t> out_;
    char header_password_[128] = {};  // empty: headers in clear
    uint8_t header_version_ = 0;
    uint8_t header_salt_[8] = {};
    uint8_t header_key_[16] = {}, header_iv_[16] = {};  // derived once, not from the 4-entry cache
    SaltSource salt_source_ = nullptr;
    bool failed_ = false;
};

// Header CRC as the reader checks it: low 16 bits of the complemented
// CRC-32 of header bytes [2, end).
uint16_t header_crc(const uint8_t* header, size_t end);

// Packed Unicode name field for a wide name against its narrow form.
std::vector<uint8_t> pack_unicode_name(const std::string& narrow, const std::u16string& wide);
std::string to_utf8(const std::u16string& wide);

// MS-DOS time of a broken-down local time.
uint32_t dos_time(int year, int month, int day, int hour, int minute, int second);

}  // namespace mv::pack
