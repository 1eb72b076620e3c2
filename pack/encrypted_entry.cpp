// The salt comes first so that a failed random source leaves the entry as it
// was; the key setup and the padding follow the module's reading: the channel
// decrypts whole blocks and the stored copy or the decoder stops at the
// unpacked size, so the zero padding never reaches the output.
#include "pack/encrypted_entry.h"

#include <cstring>

#include "archive/format.h"
#include "common/unpack_versions.h"
#include "pack/aes_encryptor.h"
#include "pack/random_salt.h"

namespace mv::pack {

bool encrypt_entry(EntrySpec& e, const char* password, uint8_t stored_version, SaltSource salt_source) {
    if (password == nullptr || password[0] == 0 || e.folder) return false;
    if (!is_lz_unpack_version(stored_version)) return false;
    if (std::strlen(password) > kMaxPasswordUnits) return false;  // more than the module can hold
    uint8_t salt[kSaltSize];
    if (salt_source == nullptr || !salt_source(salt)) return false;
    const uint8_t version = e.unpack_version < kUnpackVersionLz ? stored_version : e.unpack_version;
    AesEncryptor aes;
    if (!set_encryption_key(aes, password, salt, protects_key_input(version))) return false;
    e.packed.resize(cipher_size(e.packed.size()), 0);
    encrypt(aes, e.packed.data(), static_cast<int64_t>(e.packed.size()));
    e.unpack_version = version;
    e.extra_flags |= format::kEntryEncrypted;
    e.has_salt = true;
    for (size_t i = 0; i < kSaltSize; ++i) e.salt[i] = salt[i];
    return true;
}

}  // namespace mv::pack
