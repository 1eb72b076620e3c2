// Constants of the Ulv block format, shared by the reader (archive/) and the
// writer (pack/). Multi-byte fields are little-endian and unaligned.
#pragma once
#include <cstdint>

#include "common/byte_order.h"
#include "common/unpack_versions.h"

namespace mv::format {

// "Ulv!" 1A 07 00. The module image must never contain these bytes as one
// contiguous run (the signature search would find the module itself), so the
// signature is assembled at run time by signature_byte().
inline constexpr int kSignatureSize = 7;
// Stored shifted by a delta the compiler cannot fold (volatile), so that no
// contiguous copy of the signature exists in the image, not even as immediates.
inline volatile uint8_t g_signature_delta = 0x5A;
inline uint8_t signature_byte(int i) {
    static const uint8_t kShifted[kSignatureSize] = {0x55 ^ 0x5A, 0x6C ^ 0x5A, 0x76 ^ 0x5A, 0x21 ^ 0x5A,
                                                     0x1A ^ 0x5A, 0x07 ^ 0x5A, 0x00 ^ 0x5A};
    return static_cast<uint8_t>(kShifted[i] ^ g_signature_delta);
}
inline void fill_signature(uint8_t* out) {
    for (int i = 0; i < kSignatureSize; ++i) out[i] = signature_byte(i);
}

// The archive is found only when its signature starts at or before this offset.
// A sanitizer build alone may widen it (MV_ARCHIVE_SEARCH_LIMIT, set by CMake):
// its module is larger than the whole distance.
#if defined(MV_ARCHIVE_SEARCH_LIMIT)
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define MV_ADDRESS_SANITIZER 1
#endif
#endif
#if !defined(__SANITIZE_ADDRESS__) && !defined(MV_ADDRESS_SANITIZER)
#error "MV_ARCHIVE_SEARCH_LIMIT widens the archive search of a sanitizer build only"
#endif
inline constexpr int64_t kMaxSignatureOffset = MV_ARCHIVE_SEARCH_LIMIT;
#else
inline constexpr int64_t kMaxSignatureOffset = 524272;
#endif
// The search reads the bytes behind the first signature's room up to that
// offset: a signature found at buffer index i starts at file offset 7 + i.
inline constexpr uint32_t kSignatureScanBuffer = static_cast<uint32_t>(kMaxSignatureOffset) + 16;

// Block prefix: header_crc u16, block_type u8, block_flags u16, header_size u16.
inline constexpr int kPrefixSize = 7;

enum BlockType : uint8_t {
    kArchiveBlock = 0x73,
    kEntryBlock = 0x74,
    kOldCommentBlock = 0x75,
    kServiceBlock = 0x7A,
    kEndBlock = 0x7B,
};

// Common to every block: data_size u32 at offset 7 follows an unknown block.
inline constexpr uint16_t kBlockHasData = 0x8000;

// ArchiveBlock flags.
inline constexpr uint16_t kArcVolume = 0x0001;
inline constexpr uint16_t kArcOldComment = 0x0002;
inline constexpr uint16_t kArcLocked = 0x0004;
inline constexpr uint16_t kArcSolid = 0x0008;
inline constexpr uint16_t kArcNewNaming = 0x0010;
inline constexpr uint16_t kArcRecovery = 0x0040;
inline constexpr uint16_t kArcEncryptedHeaders = 0x0080;
inline constexpr uint16_t kArcFirstVolume = 0x0100;
inline constexpr uint16_t kArcEncryptVersion = 0x0200;
inline constexpr int kArchiveHeaderSize = 13;
// The first block behind the signature and the archive block; headers from
// here on are encrypted when the archive says so.
inline constexpr int kFirstBlockOffset = kSignatureSize + kArchiveHeaderSize;

// EntryBlock / ServiceBlock flags.
inline constexpr uint16_t kEntryContinuedFromPrev = 0x0001;
inline constexpr uint16_t kEntryContinuedInNext = 0x0002;
inline constexpr uint16_t kEntryEncrypted = 0x0004;
inline constexpr uint16_t kEntryOldComment = 0x0008;
inline constexpr uint16_t kEntrySolid = 0x0010;
inline constexpr uint16_t kEntryFolderMask = 0x00E0;
inline constexpr uint16_t kEntryHighSizes = 0x0100;
inline constexpr uint16_t kEntryUnicodeName = 0x0200;
inline constexpr uint16_t kEntrySalt = 0x0400;
inline constexpr uint16_t kEntryVersion = 0x0800;
inline constexpr uint16_t kEntryExtTime = 0x1000;

// Fixed part of an entry header (without the high sizes).
inline constexpr int kEntryFixedSize = 32;
inline constexpr int kSaltSize = 8;

// EndBlock flags.
inline constexpr uint16_t kEndNextVolume = 0x0001;
inline constexpr uint16_t kEndDataCrc = 0x0002;
inline constexpr uint16_t kEndReserved = 0x0004;
inline constexpr uint16_t kEndVolumeNumber = 0x0008;

// Methods and unpack versions.
inline constexpr uint8_t kMethodStore = 0x30;  // '0'
inline constexpr uint8_t kMethodBest = 0x35;   // '5'
inline constexpr int kMaxUnpackVersion = kUnpackVersionProtectedKey;

// Unsized entry: unpacked_size 0xFFFFFFFF without high sizes.
inline constexpr int64_t kUnknownUnpackedSize = 0x7FFFFFFF00000000LL;

// DOS attribute bits the reader looks at.
inline constexpr uint32_t kAttrVolumeLabel = 0x08, kAttrFolder = 0x10, kAttrArchive = 0x20;
// A comment ("CMT") whose attributes carry this bit holds UTF-16LE text.
inline constexpr uint32_t kCommentUnicode = 0x0001;

// Host systems whose attributes are DOS/Windows attributes.
inline constexpr uint8_t kHostMsDos = 0, kHostOs2 = 1, kHostWin32 = 2, kHostUnix = 3;

// Service block names.
inline constexpr char kServiceComment[] = "CMT";
inline constexpr char kServiceSecurity[] = "ACL";
inline constexpr char kServiceStream[] = "STM";
// The installer signature: written behind the end block, so readers, which
// stop at the end block, never reach it (archive/signature_block.h).
inline constexpr char kServiceSignature[] = "SIG";

// Little-endian field access.
inline uint16_t get16(const uint8_t* p) { return load_le16(p); }
inline uint32_t get32(const uint8_t* p) { return load_le32(p); }
inline void put16(uint8_t* p, uint16_t v) { store_le16(p, v); }
inline void put32(uint8_t* p, uint32_t v) { store_le32(p, v); }

}  // namespace mv::format
