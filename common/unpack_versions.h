// The unpack versions of the packed streams this code reads and writes. Both
// carry the same LZ stream (with text blocks and filters); from the second on,
// the key of an encrypted entry, or of encrypted headers, is derived with
// the password's input protected (crypt/key_deriver.h).
#pragma once

namespace mv {

inline constexpr int kUnpackVersionLz = 29;
inline constexpr int kUnpackVersionProtectedKey = 36;

// True for a version whose data is the LZ stream.
inline constexpr bool is_lz_unpack_version(int version) {
    return version == kUnpackVersionLz || version == kUnpackVersionProtectedKey;
}

// True when the key of this version (an entry's unpack version, or the
// archive's encrypt version) is derived with the input protected.
inline constexpr bool protects_key_input(int version) { return version >= kUnpackVersionProtectedKey; }

}  // namespace mv
