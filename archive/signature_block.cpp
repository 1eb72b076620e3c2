/*
 * Builds and parses the signature block, finds it at the end of a file and verifies the bytes in
 * front of it. find_installer_signature takes its limit from signature_search_end, reads the last
 * bytes before it and offers each possible position to parse_signature_block. signature_matches
 * then hashes the covered range with covered_digest, wraps the digest in signed_message and checks
 * that with Ed25519. pe_fields serves both the search and the digest. Nothing is kept between
 * calls except the source's read position, which the functions move and do not restore.
 */
#include "archive/signature_block.h"

#include <cstring>

#include "archive/format.h"
#include "common/crc32.h"
#include "crypt/ed25519_verify.h"
#include "crypt/sha512.h"

namespace mv {
namespace {

// Exactly 16 characters without a terminating zero, as signed_message copies them. The label is
// part of what is signed, so changing it invalidates every existing signature.
const char kMessageLabel[16] = {'m', 'o', 's', 's', 'v', 'i', 'k', '-', 's', 'f', 'x', '/', 's', 'i', 'g', '1'};
constexpr uint32_t kVersion = 1;
// 32 fixed bytes plus the 3-byte name; with the 108-byte payload the block takes 143 bytes.
constexpr uint16_t kHeaderSize = 35;

uint64_t get64(const uint8_t* p) {
    // The upper half is widened before the shift, since shifting a 32-bit value by 32 is
    // undefined.
    return static_cast<uint64_t>(format::get32(p)) | static_cast<uint64_t>(format::get32(p + 4)) << 32;
}

bool read_at(ArchiveSource& source, int64_t offset, void* buffer, uint32_t size) {
    if (!source.seek(offset)) return false;
    uint8_t* p = static_cast<uint8_t*>(buffer);
    while (size > 0) {
        // A read may deliver less than asked, so the loop continues until size is used up.
        // Reaching the end of the file early fails just like a read error.
        const int32_t n = source.read(p, size);
        if (n <= 0) return false;
        p += n;
        size -= static_cast<uint32_t>(n);
    }
    return true;
}

// The PE fields Authenticode writes: the checksum and the certificate-table
// directory entry (offsets 0 when the file is no PE image or lacks them).
struct PeFields {
    int64_t checksum = 0;
    int64_t certificate_entry = 0;
};

PeFields pe_fields(ArchiveSource& source, int64_t length) {
    PeFields f;
    uint8_t dos[64];
    if (length < 64 || !read_at(source, 0, dos, sizeof dos) || dos[0] != 'M' || dos[1] != 'Z') return f;
    const int64_t pe = format::get32(dos + 60);
    // The 4 signature bytes, the 20-byte file header and the magic that opens the optional header.
    uint8_t h[24 + 2];
    if (pe <= 0 || pe + static_cast<int64_t>(sizeof h) > length || !read_at(source, pe, h, sizeof h)) return f;
    if (std::memcmp(h, "PE\0\0", 4) != 0) return f;
    const int64_t optional = pe + 24;
    const uint16_t magic = format::get16(h + 24);
    const uint16_t optional_size = format::get16(h + 20);
    // Entry 4 lies at optional + 144 for PE32+ (0x20B) and at optional + 128 for PE32. It must fit
    // both the declared optional header and the file, otherwise the checksum offset stays 0 as
    // well.
    const int64_t directories = optional + (magic == 0x20B ? 112 : 96);
    if (magic != 0x10B && magic != 0x20B) return f;
    // The certificate table is directory entry 4 (8 bytes each).
    if (directories + 5 * 8 > optional + optional_size || directories + 5 * 8 > length) return f;
    f.checksum = optional + 64;
    f.certificate_entry = directories + 4 * 8;
    return f;
}

// Clears the part of a field that falls into this buffer, which holds file bytes from `at` on. A
// field may straddle two reads: with 16384-byte buffers, a 4-byte field at 16382 loses two bytes
// at the end of the first and two at the start of the second.
void zero_overlap(uint8_t* buffer, int64_t at, uint32_t size, int64_t field, uint32_t field_size) {
    if (field <= 0) return;
    for (uint32_t i = 0; i < field_size; ++i) {
        const int64_t x = field + i - at;
        if (x >= 0 && x < size) buffer[x] = 0;
    }
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

void build_signature_block(const InstallerSignature& s, uint8_t out[kSignatureBlockSize]) {
    // Fields not set below, such as the time and the attributes, stay zero.
    std::memset(out, 0, kSignatureBlockSize);
    uint8_t* payload = out + kHeaderSize;
    format::put32(payload, kVersion);
    std::memcpy(payload + 4, s.public_key, 32);
    std::memcpy(payload + 36, s.signature, 64);
    format::put32(payload + 100, static_cast<uint32_t>(s.covered));
    format::put32(payload + 104, static_cast<uint32_t>(static_cast<uint64_t>(s.covered) >> 32));

    out[2] = format::kServiceBlock;
    format::put16(out + 3, format::kBlockHasData);
    format::put16(out + 5, kHeaderSize);
    format::put32(out + 7, kSignaturePayloadSize);   // packed size
    format::put32(out + 11, kSignaturePayloadSize);  // unpacked size
    out[15] = format::kHostWin32;
    // Needs the finished payload, so the payload is filled in first.
    format::put32(out + 16, ~crc32_update(0xFFFFFFFFu, payload, kSignaturePayloadSize));
    out[24] = 20;  // unpack version
    out[25] = format::kMethodStore;
    format::put16(out + 26, 3);
    std::memcpy(out + 32, format::kServiceSignature, 3);
    // Comes last because it covers header bytes 2 to 34, the data CRC among them; only the low 16
    // bits are stored.
    format::put16(out, static_cast<uint16_t>(~crc32_update(0xFFFFFFFFu, out + 2, kHeaderSize - 2)));
}

// `out` is meaningful only on true: the key and signature are already copied when an oversized
// covered length is refused.
bool parse_signature_block(const uint8_t in[kSignatureBlockSize], InstallerSignature& out) {
    if (in[2] != format::kServiceBlock || format::get16(in + 5) != kHeaderSize) return false;
    if (format::get16(in) != static_cast<uint16_t>(~crc32_update(0xFFFFFFFFu, in + 2, kHeaderSize - 2))) return false;
    if (format::get32(in + 7) != kSignaturePayloadSize || format::get16(in + 26) != 3 ||
        std::memcmp(in + 32, format::kServiceSignature, 3) != 0)
        return false;
    const uint8_t* payload = in + kHeaderSize;
    if (format::get32(payload) != kVersion) return false;
    std::memcpy(out.public_key, payload + 4, 32);
    std::memcpy(out.signature, payload + 36, 64);
    const uint64_t covered = get64(payload + 100);
    // Keeps the cast to int64_t from turning a huge length negative.
    if (covered > static_cast<uint64_t>(INT64_MAX)) return false;
    out.covered = static_cast<int64_t>(covered);
    return true;
}

void signed_message(const uint8_t digest[64], int64_t covered, uint8_t out[kSignedMessageSize]) {
    std::memcpy(out, kMessageLabel, 16);
    format::put32(out + 16, static_cast<uint32_t>(covered));
    format::put32(out + 20, static_cast<uint32_t>(static_cast<uint64_t>(covered) >> 32));
    std::memcpy(out + 24, digest, 64);
}

bool covered_digest(ArchiveSource& source, int64_t covered, uint8_t digest[64]) {
    const int64_t length = source.length();
    if (covered < 0 || length < covered) return false;
    const PeFields pe = pe_fields(source, length);
    // pe_fields has moved the read position, and hashing must start at offset 0.
    if (!source.seek(0)) return false;
    Sha512 h;
    sha512_init(h);
    uint8_t buffer[16384];
    for (int64_t at = 0; at < covered;) {
        // A covered length of 20000 is read as 16384 and then 3616 bytes, so nothing behind the
        // range enters the hash.
        const uint32_t want = covered - at < static_cast<int64_t>(sizeof buffer) ? static_cast<uint32_t>(covered - at)
                                                                                   : static_cast<uint32_t>(sizeof buffer);
        const int32_t n = source.read(buffer, want);
        if (n <= 0) return false;
        zero_overlap(buffer, at, static_cast<uint32_t>(n), pe.checksum, 4);
        zero_overlap(buffer, at, static_cast<uint32_t>(n), pe.certificate_entry, 8);
        sha512_update(h, buffer, static_cast<size_t>(n));
        at += n;
    }
    sha512_final(h, digest);
    return true;
}

int64_t signature_search_end(ArchiveSource& source) {
    const int64_t length = source.length();
    const PeFields pe = pe_fields(source, length);
    uint8_t entry[8];
    if (pe.certificate_entry && read_at(source, pe.certificate_entry, entry, sizeof entry)) {
        // Both values are held in 64 bits, so their sum cannot wrap. In a 5000-byte file, a table
        // at 4000 with size 1000 ends the file and the search ends at 4000; a table that stops
        // short of the end is ignored.
        const int64_t table = format::get32(entry), size = format::get32(entry + 4);
        if (table > 0 && size > 0 && table + size == length) return table;
    }
    return length;
}

SignatureSearch find_installer_signature(ArchiveSource& source, InstallerSignature& out) {
    const int64_t end = signature_search_end(source);
    if (end < 0) return SignatureSearch::read_error;
    // Room for one block and the longest padding, 150 bytes.
    uint8_t tail[kSignatureBlockSize + 7];
    const int64_t want = end < static_cast<int64_t>(sizeof tail) ? end : static_cast<int64_t>(sizeof tail);
    if (want < kSignatureBlockSize) return SignatureSearch::none;
    if (!read_at(source, end - want, tail, static_cast<uint32_t>(want))) return SignatureSearch::read_error;
    // The block ends the file, or is followed by the zero padding in front
    // of a certificate table.
    for (int pad = 0; pad <= 7 && kSignatureBlockSize + pad <= want; ++pad) {
        // Each round takes one more byte as padding; a nonzero one ends the search.
        if (pad > 0 && tail[want - pad] != 0) break;
        const uint8_t* block = tail + want - pad - kSignatureBlockSize;
        // The offset check ties the block to its place. With the end at 1144 and one padding byte,
        // the block starts at 1144 - 1 - 143 = 1000, and covered must be 1000.
        if (parse_signature_block(block, out) && out.covered == end - pad - kSignatureBlockSize)
            return SignatureSearch::found;
    }
    return SignatureSearch::none;
}

// The key comes from `s` itself, so a match does not tell whose key it is; a failed read also
// gives false.
bool signature_matches(ArchiveSource& source, const InstallerSignature& s) {
    uint8_t digest[64], message[kSignedMessageSize];
    if (!covered_digest(source, s.covered, digest)) return false;
    signed_message(digest, s.covered, message);
    return ed25519_verify(s.signature, s.public_key, message, sizeof message);
}

void key_id_text(const uint8_t public_key[32], char out[17]) {
    static const char kDigits[] = "0123456789abcdef";
    uint8_t digest[64];
    sha512(public_key, 32, digest);
    for (int i = 0; i < 8; ++i) {
        out[2 * i] = kDigits[digest[i] >> 4];
        out[2 * i + 1] = kDigits[digest[i] & 15];
    }
    out[16] = 0;
}

bool parse_public_key_text(const char* text, size_t length, uint8_t key[32]) {
    size_t i = 0;
    while (i < length && (text[i] == ' ' || text[i] == '\t')) ++i;
    static const char kPrefix[] = "mossvik-ed25519";
    const size_t prefix = sizeof kPrefix - 1;
    // The prefix counts only with a blank behind it; otherwise the text is parsed as bare digits,
    // and the prefix's first letter fails there.
    if (length - i > prefix && std::memcmp(text + i, kPrefix, prefix) == 0 &&
        (text[i + prefix] == ' ' || text[i + prefix] == '\t')) {
        i += prefix;
        while (i < length && (text[i] == ' ' || text[i] == '\t')) ++i;
    }
    // i never exceeds length, so the subtraction cannot wrap, and the digit loop stays inside the
    // text.
    if (length - i < 64) return false;
    for (int k = 0; k < 32; ++k) {
        const int hi = hex_digit(text[i + 2 * k]), lo = hex_digit(text[i + 2 * k + 1]);
        if (hi < 0 || lo < 0) return false;
        // The first digit is the high half: "3f" gives 3 << 4 | 15 = 63. On a later bad digit,
        // `key` is left partly written.
        key[k] = static_cast<uint8_t>(hi << 4 | lo);
    }
    i += 64;
    // The digits must end here: a 65th one makes the key invalid, while a name after a blank is
    // not looked at.
    return i == length || text[i] == ' ' || text[i] == '\t' || text[i] == '\r' || text[i] == '\n';
}

}  // namespace mv
