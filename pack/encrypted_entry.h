// Encryption of an entry's packed data for our packer: a step on the bytes
// that are already packed (stored or LZ), so it works unchanged whatever
// produced them. The data gets a fresh salt, is padded with zeros to whole
// cipher blocks and AES-128 CBC encrypted; the packed size becomes the cipher
// size while the unpacked size and the CRC keep describing the plain data.
#pragma once
#include <cstdint>

#include "common/unpack_versions.h"
#include "crypt/key_deriver.h"
#include "pack/archive_writer.h"

namespace mv::pack {

// Encrypts e.packed in place for password (narrow form, as the module
// derives it) with a salt from salt_source, and marks the entry: flags 0x0004
// and 0x0400, the salt. The key scheme follows the entry's unpack version
// (36 and above hash with the input protected); an entry whose version is
// below 29 (stored data) has no cipher at that version and is raised to
// stored_version, 29 or 36. False, and the entry unchanged, for an empty
// password or one longer than 127 bytes (more than the module takes), a
// stored_version other than 29 and 36, a folder, or no salt.
bool encrypt_entry(EntrySpec& e, const char* password, uint8_t stored_version = kUnpackVersionProtectedKey,
                   SaltSource salt_source = random_salt);

}  // namespace mv::pack
