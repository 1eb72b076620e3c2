/*
 * Builds an archive in memory, block by block, as bytes appended to out_. The signature and
 * archive block come from begin, then entry, service and comment add blocks with their data, and
 * end closes the archive. A block is assembled in a scratch vector with a zero CRC field, gets its
 * CRC once its size is in place, and passes through emit_header, which encrypts it when header
 * encryption is on. So encrypt_headers belongs before begin, which sets the archive flags from
 * that state. The returned offsets serve break_header_crc and set_header_size, which alter blocks
 * already written.
 */
#include "pack/archive_writer.h"

#include <cstring>

#include "archive/format.h"
#include "common/unpack_versions.h"
#include "crypt/secure_wipe.h"
#include "pack/aes_encryptor.h"
#include "pack/encrypted_entry.h"
#include "common/crc32.h"

namespace mv::pack {

using namespace mv::format;

namespace {

void put16v(std::vector<uint8_t>& v, uint16_t x) {
    v.push_back(static_cast<uint8_t>(x));
    v.push_back(static_cast<uint8_t>(x >> 8));
}
void put32v(std::vector<uint8_t>& v, uint32_t x) {
    for (int i = 0; i < 4; ++i) v.push_back(static_cast<uint8_t>(x >> (8 * i)));
}

}  // namespace

// Starts at byte 2 because the first two bytes hold the CRC itself; end counts from the start of
// the header and must be at least 2. The low 16 bits of the CRC-32 are kept.
uint16_t header_crc(const uint8_t* header, size_t end) {
    return static_cast<uint16_t>(~crc32_update(0xFFFFFFFFu, header + 2, end - 2));
}

EntrySpec stored_file(const std::string& name, const std::vector<uint8_t>& data) {
    EntrySpec e;
    e.name = name;
    e.packed = data;
    e.unpacked_size = data.size();
    e.data_crc = crc32_of(data.data(), data.size());
    e.method = kMethodStore;
    e.unpack_version = 20;
    return e;
}

EntrySpec folder_entry(const std::string& name) {
    EntrySpec e;
    e.name = name;
    e.folder = true;
    e.attributes = 0x10;
    e.unpack_version = 20;
    e.data_crc = 0;
    return e;
}

ArchiveWriter::~ArchiveWriter() {
    secure_wipe(header_password_, sizeof header_password_);
    secure_wipe(header_key_, sizeof header_key_);
    secure_wipe(header_iv_, sizeof header_iv_);
}

// Refuses an empty password, one that does not fit header_password_ with its terminator, a version
// that is not an LZ one, and a missing or failing salt source. One salt, key and vector then serve
// all encrypted headers of the archive.
bool ArchiveWriter::encrypt_headers(const char* password, uint8_t version, SaltSource salt_source) {
    if (password == nullptr || password[0] == 0 || !is_lz_unpack_version(version)) return false;
    size_t n = std::strlen(password);
    if (n >= sizeof header_password_ || salt_source == nullptr || !salt_source(header_salt_)) return false;
    std::memcpy(header_password_, password, n + 1);
    header_version_ = version;
    // Kept here: the entries' own salts would push it out of the key cache.
    AesKeyIv key_iv;
    derive_key(password, header_salt_, protects_key_input(version), key_iv);
    std::memcpy(header_key_, key_iv.key, sizeof header_key_);
    std::memcpy(header_iv_, key_iv.iv, sizeof header_iv_);
    secure_wipe(&key_iv, sizeof key_iv);
    salt_source_ = salt_source;
    return true;
}

// The archive block stays plain, since its flags tell a reader that the headers after it are
// encrypted. Other headers become the salt followed by the cipher text, and h itself is
// overwritten on the way.
void ArchiveWriter::emit_header(uint8_t type, std::vector<uint8_t>& h) {
    if (!headers_encrypted() || type == kArchiveBlock) {
        out_.insert(out_.end(), h.begin(), h.end());
        return;
    }
    // A fresh encryptor restarts the chain from header_iv_, so each header can be decrypted
    // without the ones before it.
    AesEncryptor aes;
    load_encryption_key(aes, header_key_, header_iv_);
    // The size field inside the header was set earlier and does not count this zero padding: a
    // 20-byte header still says 20 but takes 32 bytes after the salt.
    h.resize(cipher_size(h.size()), 0);
    encrypt(aes, h.data(), static_cast<int64_t>(h.size()));
    out_.insert(out_.end(), header_salt_, header_salt_ + sizeof header_salt_);
    out_.insert(out_.end(), h.begin(), h.end());
}

// A negative encrypt_version means no version byte, unless headers are encrypted, in which case
// header_version_ fills in. The six zero bytes bring the plain archive header to 7 + 6 = 13 bytes.
size_t ArchiveWriter::begin(uint16_t archive_flags, int encrypt_version) {
    for (int i = 0; i < kSignatureSize; ++i) out_.push_back(signature_byte(i));
    std::vector<uint8_t> body;
    put16v(body, 0);
    put32v(body, 0);
    if (headers_encrypted()) {
        archive_flags |= kArcEncryptedHeaders;
        if (encrypt_version < 0) encrypt_version = header_version_;
    }
    if (encrypt_version >= 0) {
        archive_flags |= kArcEncryptVersion;
        body.push_back(static_cast<uint8_t>(encrypt_version));
    }
    return raw_block(kArchiveBlock, archive_flags, body);
}

// Returns where the block starts in out_, which is its salt when the header gets encrypted.
size_t ArchiveWriter::raw_block(uint8_t type, uint16_t flags, const std::vector<uint8_t>& body) {
    size_t at = out_.size();
    std::vector<uint8_t> h;
    put16v(h, 0);
    h.push_back(type);
    put16v(h, flags);
    put16v(h, static_cast<uint16_t>(7 + body.size()));
    h.insert(h.end(), body.begin(), body.end());
    size_t covered = h.size();
    // With an old-style comment inside, the CRC stops after the 13 fixed bytes; the header size
    // still counts the whole body.
    if (type == kArchiveBlock && (flags & kArcOldComment)) covered = 13;
    if (type == kOldCommentBlock) covered = 13;
    if (covered > h.size()) covered = h.size();
    uint16_t crc = header_crc(h.data(), covered);
    h[0] = static_cast<uint8_t>(crc);
    h[1] = static_cast<uint8_t>(crc >> 8);
    emit_header(type, h);
    return at;
}

size_t ArchiveWriter::entry_like(uint8_t type, const EntrySpec& e) {
    size_t at = out_.size();
    uint16_t flags = e.extra_flags;
    if (e.folder) flags |= kEntryFolderMask;
    // A nonzero claimed size goes into the header in place of the real one, while the bytes
    // appended at the end remain e.packed.
    uint64_t packed = e.claimed_packed_size ? e.claimed_packed_size : e.packed.size();
    bool high = e.high_sizes || packed > 0xFFFFFFFFull || e.unpacked_size > 0xFFFFFFFFull;
    if (high) flags |= kEntryHighSizes;
    if (e.has_salt) flags |= kEntrySalt;
    if (e.ext_time.present) flags |= kEntryExtTime;
    if (!e.old_comment.empty()) flags |= kEntryOldComment;

    std::vector<uint8_t> field(e.name.begin(), e.name.end());
    if (e.unicode == UnicodeForm::Utf8) {
        flags |= kEntryUnicodeName;
        std::string u = to_utf8(e.wide_name);
        field.assign(u.begin(), u.end());
    } else if (e.unicode == UnicodeForm::Packed) {
        flags |= kEntryUnicodeName;
        // The zero byte separates the narrow name from its packed wide form; the UTF-8 form above
        // replaces the narrow name and has no separator.
        field.push_back(0);
        std::vector<uint8_t> p = pack_unicode_name(e.name, e.wide_name);
        field.insert(field.end(), p.begin(), p.end());
    }

    uint32_t unpacked_low = e.unknown_size ? 0xFFFFFFFFu : static_cast<uint32_t>(e.unpacked_size);
    std::vector<uint8_t> h;
    put16v(h, 0);
    h.push_back(type);
    put16v(h, flags);
    put16v(h, 0);  // header size, patched below
    put32v(h, static_cast<uint32_t>(packed));
    put32v(h, unpacked_low);
    h.push_back(e.host_system);
    put32v(h, e.data_crc);
    put32v(h, e.dos_time);
    h.push_back(e.unpack_version);
    h.push_back(e.method);
    put16v(h, static_cast<uint16_t>(field.size()));
    put32v(h, e.attributes);
    if (high) {
        put32v(h, static_cast<uint32_t>(packed >> 32));
        put32v(h, static_cast<uint32_t>(e.unpacked_size >> 32));
    }
    h.insert(h.end(), field.begin(), field.end());
    if (type == kServiceBlock) h.insert(h.end(), e.service_data.begin(), e.service_data.end());
    if (e.has_salt) h.insert(h.end(), e.salt, e.salt + 8);
    if (e.ext_time.present) {
        const ExtTime& t = e.ext_time;
        int n = t.precision_bytes < 0 ? 0 : t.precision_bytes > 3 ? 3 : t.precision_bytes;
        // Each time gets four bits: 8 for present, 4 for one second more, and the count of
        // remainder bytes. A modification time with the added second and 3 bytes, plus a creation
        // time, gives 0xF800.
        auto group = [&](bool present, bool add, int bytes) {
            return present ? static_cast<uint16_t>(8 | (add ? 4 : 0) | bytes) : static_cast<uint16_t>(0);
        };
        uint16_t tf = static_cast<uint16_t>(group(true, t.add_second, n) << 12);
        tf |= static_cast<uint16_t>(group(t.creation_dos != 0, false, 0) << 8);
        tf |= static_cast<uint16_t>(group(t.access_dos != 0, false, 0) << 4);
        tf |= group(t.archive_dos != 0, false, 0);
        put16v(h, tf);
        // Drops the least significant bytes of the 24-bit remainder first, and writes the rest low
        // byte first: with n = 1 only bits 16 to 23 are stored.
        for (int j = 0; j < n; ++j) h.push_back(static_cast<uint8_t>(t.remainder >> (8 * (j + 3 - n))));
        if (t.creation_dos) put32v(h, t.creation_dos);
        if (t.access_dos) put32v(h, t.access_dos);
        if (t.archive_dos) put32v(h, t.archive_dos);
    }
    // The old comment counts in the header size but lies outside the CRC, so the covered length is
    // taken before it is appended.
    size_t covered = h.size();
    h.insert(h.end(), e.old_comment.begin(), e.old_comment.end());
    if (e.old_comment.empty()) covered = h.size();
    // The size must be patched before the CRC, which covers it, and before emit_header pads and
    // encrypts h.
    h[5] = static_cast<uint8_t>(h.size());
    h[6] = static_cast<uint8_t>(h.size() >> 8);
    uint16_t crc = header_crc(h.data(), covered);
    h[0] = static_cast<uint8_t>(crc);
    h[1] = static_cast<uint8_t>(crc >> 8);
    emit_header(type, h);
    // The data goes out as given; an encrypted entry must arrive with e.packed already encrypted.
    out_.insert(out_.end(), e.packed.begin(), e.packed.end());
    return at;
}

size_t ArchiveWriter::entry(const EntrySpec& e) { return entry_like(kEntryBlock, e); }
size_t ArchiveWriter::service(const EntrySpec& s) { return entry_like(kServiceBlock, s); }

size_t ArchiveWriter::comment(const std::vector<uint8_t>& text) {
    EntrySpec s = stored_file(kServiceComment, text);
    s.host_system = 2;
    s.attributes = 0;
    if (headers_encrypted() && !text.empty()) {
        // Hidden like the headers: the reader has asked for the password by
        // the time it unpacks the comment.
        s.unpack_version = header_version_;
        // A failure is recorded in failed_ and not in the returned offset.
        if (!encrypt_entry(s, header_password_, header_version_, salt_source_)) failed_ = true;
    }
    return service(s);
}

// The optional fields have a fixed order: data CRC, volume number, then seven zero bytes, which
// encrypted headers always bring along. With all of them the header is 7 + 4 + 2 + 7 = 20 bytes.
size_t ArchiveWriter::end(uint16_t flags, uint32_t data_crc, uint16_t volume_number) {
    std::vector<uint8_t> body;
    if (flags & kEndDataCrc) put32v(body, data_crc);
    if (flags & kEndVolumeNumber) put16v(body, volume_number);
    if (headers_encrypted()) flags |= kEndReserved;
    if (flags & kEndReserved) body.insert(body.end(), 7, 0);
    return raw_block(kEndBlock, flags, body);
}

// Flipping bits with a nonzero mask guarantees a different CRC; a second call restores it.
void ArchiveWriter::break_header_crc(size_t block_offset) { out_[block_offset] ^= 0x5A; }

void ArchiveWriter::set_header_size(size_t block_offset, uint16_t size, bool fix_crc) {
    uint16_t old = get16(&out_[block_offset + 5]);
    put16(&out_[block_offset + 5], size);
    if (fix_crc) {
        // The CRC runs over the larger of the old and new sizes, cut at the end of out_. Growing
        // 13 to 20 therefore takes in up to 7 bytes that follow the header.
        size_t end = block_offset + (size < old ? old : size);
        if (end > out_.size()) end = out_.size();
        uint16_t crc = header_crc(&out_[block_offset], end - block_offset);
        put16(&out_[block_offset], crc);
    }
}

std::string to_utf8(const std::u16string& wide) {
    std::string s;
    for (size_t i = 0; i < wide.size(); ++i) {
        uint32_t c = wide[i];
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < wide.size() && wide[i + 1] >= 0xDC00 && wide[i + 1] < 0xE000) {
            // The pair D83D DE00 gives 0x1F600, written as F0 9F 98 80. An unpaired surrogate is
            // not joined and takes the three-byte form below.
            c = 0x10000 + ((c - 0xD800) << 10) + (wide[i + 1] - 0xDC00);
            ++i;
        }
        if (c < 0x80) {
            s += static_cast<char>(c);
        } else if (c < 0x800) {
            s += static_cast<char>(0xC0 | (c >> 6));
            s += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            s += static_cast<char>(0xE0 | (c >> 12));
            s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            s += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            s += static_cast<char>(0xF0 | (c >> 18));
            s += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            s += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return s;
}

// Encodes the wide name as differences from the narrow one: first the common high byte, then
// groups of a flag byte and the operands of up to four operations. For "ab" in both names the
// result is 00 C0 00.
std::vector<uint8_t> pack_unicode_name(const std::string& narrow, const std::u16string& wide) {
    // The high byte shared by most characters above 0xFF.
    unsigned counts[256] = {};
    for (char16_t c : wide)
        if (c > 0xFF) ++counts[c >> 8];
    unsigned high = 0;
    for (unsigned h = 1; h < 256; ++h)
        if (counts[h] > counts[high]) high = h;

    std::vector<uint8_t> out;
    out.push_back(static_cast<uint8_t>(high));
    size_t flag_pos = 0;
    int flag_bits = 0;
    // Reserves the flag byte ahead of its operands, so op must be called before they are pushed.
    // Codes fill it from the top two bits down.
    auto op = [&](unsigned code) {
        if (flag_bits == 0) {
            flag_pos = out.size();
            out.push_back(0);
            flag_bits = 8;
        }
        flag_bits -= 2;
        out[flag_pos] = static_cast<uint8_t>(out[flag_pos] | (code << flag_bits));
    };
    auto narrow_at = [&](size_t j) -> unsigned { return j < narrow.size() ? static_cast<uint8_t>(narrow[j]) : 0; };
    size_t j = 0;
    while (j < wide.size()) {
        // A run copied from the narrow name, possibly with a correction.
        size_t run = 0;
        while (j + run < wide.size() && run < 129 && wide[j + run] == narrow_at(j + run)) ++run;
        // The length is stored less 2 in seven bits, hence the limit of 129; the top bit is left
        // to mark a corrected run.
        if (run >= 2) {
            op(3);
            out.push_back(static_cast<uint8_t>(run - 2));
            j += run;
            continue;
        }
        size_t corrected = 0;
        unsigned correction = 0;
        if (high) {
            // The correction is added to each narrow byte modulo 256. With high 4, narrow 41 42
            // and wide 0410 0411 it is CF, since 41 + CF ends in 10 and 42 + CF in 11.
            correction = (static_cast<unsigned>(wide[j]) - narrow_at(j)) & 0xFF;
            while (j + corrected < wide.size() && corrected < 129 &&
                   wide[j + corrected] == static_cast<char16_t>(high * 256 + ((narrow_at(j + corrected) + correction) & 0xFF)))
                ++corrected;
        }
        if (corrected >= 2) {
            op(3);
            out.push_back(static_cast<uint8_t>(0x80 | (corrected - 2)));
            out.push_back(static_cast<uint8_t>(correction));
            j += corrected;
            continue;
        }
        char16_t c = wide[j];
        if (c <= 0xFF) {
            op(0);
            out.push_back(static_cast<uint8_t>(c));
        } else if ((c >> 8) == high) {
            op(1);
            out.push_back(static_cast<uint8_t>(c & 0xFF));
        } else {
            op(2);
            out.push_back(static_cast<uint8_t>(c & 0xFF));
            out.push_back(static_cast<uint8_t>(c >> 8));
        }
        ++j;
    }
    return out;
}

// Packs the fields without range checks and halves the seconds, losing an odd one. 2024-03-15
// 12:30:45 becomes 0x586F63D6, which reads back as 12:30:44.
uint32_t dos_time(int year, int month, int day, int hour, int minute, int second) {
    return static_cast<uint32_t>((second / 2) | (minute << 5) | (hour << 11) | (day << 16) | (month << 21) |
                                 ((year - 1980) << 25));
}

}  // namespace mv::pack
