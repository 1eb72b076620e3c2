// The installer signature of a self-extracting file: where it is kept, which
// bytes it covers, and the check.
//
// Layout: the file is module + archive; the "SIG" service block follows the
// archive's end block as the file's last block, so every reader, which stops
// at the end block, passes it by. A file signed by Authenticode afterwards
// carries the certificate table behind it (and up to 7 zero bytes of padding
// in front of that table); the table is found through the PE header's
// certificate-table entry.
//
// Covered: every byte from offset 0 up to the "SIG" block, except, in a PE
// image, the header checksum (4 bytes) and the certificate-table entry of
// the data directory (8 bytes), which are read as zero: those two fields and
// the table itself are what Authenticode signing changes, so a file can be
// signed by us first and by Authenticode after, and both hold.
//
// Signed message: the 16 bytes "mossvik-sfx/sig1", the covered length as a
// little-endian u64, and the SHA-512 of the covered bytes (88 bytes), signed
// with Ed25519.
#pragma once
#include <cstddef>
#include <cstdint>

#include "archive/archive_source.h"

namespace mv {

inline constexpr uint32_t kSignaturePayloadSize = 108;  // version u32, key 32, signature 64, covered u64
inline constexpr uint32_t kSignatureBlockSize = 35 + kSignaturePayloadSize;  // fixed header + "SIG" + payload
inline constexpr uint32_t kSignedMessageSize = 88;

struct InstallerSignature {
    uint8_t public_key[32];
    uint8_t signature[64];
    int64_t covered;  // offset of the "SIG" block: the bytes before it are signed
};

// The block for a signature (header CRC and data CRC filled in).
void build_signature_block(const InstallerSignature& s, uint8_t out[kSignatureBlockSize]);
// False when the bytes are not a well-formed "SIG" block of version 1.
bool parse_signature_block(const uint8_t in[kSignatureBlockSize], InstallerSignature& out);

// The 88-byte message that is signed.
void signed_message(const uint8_t digest[64], int64_t covered, uint8_t out[kSignedMessageSize]);

// SHA-512 of bytes [0, covered) of the source with the PE fields read as
// zero. False on a read error or a file shorter than covered.
bool covered_digest(ArchiveSource& source, int64_t covered, uint8_t digest[64]);

// Where a signature block would end: the file's length, or the start of an
// Authenticode certificate table that ends the file.
int64_t signature_search_end(ArchiveSource& source);

enum class SignatureSearch { found, none, read_error };
// Finds the block at the end (see the file comment); covered is checked to
// be the block's own offset.
SignatureSearch find_installer_signature(ArchiveSource& source, InstallerSignature& out);

// Whether the file's bytes match the signature under its own key.
bool signature_matches(ArchiveSource& source, const InstallerSignature& s);

// A key's id: the first 8 bytes of the SHA-512 of the public key, 16 hex
// digits (out holds 17 bytes).
void key_id_text(const uint8_t public_key[32], char out[17]);

// A public key in text: "mossvik-ed25519 <64 hex digits> [name]", or the 64
// digits alone; leading blanks are skipped. False when no key is there.
bool parse_public_key_text(const char* text, size_t length, uint8_t key[32]);

}  // namespace mv
