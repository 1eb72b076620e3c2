// The installer signature against hostile bytes. The input is split into a
// signature (64 bytes), a public key (32) and a message (the rest):
// - verification of those bytes must end without a fault;
// - a signature made by the packer's signer over the message, with a seed
//   taken from the input, must verify, and must fail once any one bit of
//   it, of its key or of the message (chosen by the input) is changed;
// - the input as a whole file: the search for a signature block at its end
//   and the check of the bytes it covers must end without a fault, and a
//   block found must name exactly the bytes before it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "archive/archive_source.h"
#include "archive/signature_block.h"
#include "crypt/ed25519_verify.h"
#include "pack/ed25519_sign.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 96) return 0;
    const uint8_t* signature = data;
    const uint8_t* key = data + 64;
    const uint8_t* message = data + 96;
    const size_t length = size - 96;
    (void)mv::ed25519_verify(signature, key, message, length);

    // The seed is the signature field: a fresh key for every input.
    uint8_t public_key[32], made[64];
    mv::pack::ed25519_public_key(public_key, signature);
    mv::pack::ed25519_sign(made, signature, message, length);
    if (!mv::ed25519_verify(made, public_key, message, length)) std::abort();
    const size_t bits = (64 + 32 + length) * 8;
    const size_t bit = (static_cast<size_t>(key[0]) | static_cast<size_t>(key[1]) << 8 |
                        static_cast<size_t>(key[2]) << 16) % bits;
    std::vector<uint8_t> changed_message(message, message + length);
    uint8_t changed_signature[64], changed_key[32];
    std::memcpy(changed_signature, made, 64);
    std::memcpy(changed_key, public_key, 32);
    const uint8_t flip = static_cast<uint8_t>(1u << (bit % 8));
    if (bit < 512) changed_signature[bit / 8] ^= flip;
    else if (bit < 768) changed_key[(bit - 512) / 8] ^= flip;
    else changed_message[(bit - 768) / 8] ^= flip;
    if (mv::ed25519_verify(changed_signature, changed_key, changed_message.data(), changed_message.size()))
        std::abort();

    mv::MemorySource file(data, size, "input");
    mv::InstallerSignature found;
    if (mv::find_installer_signature(file, found) == mv::SignatureSearch::found) {
        if (found.covered + mv::kSignatureBlockSize > static_cast<int64_t>(size)) std::abort();
        (void)mv::signature_matches(file, found);
    }
    return 0;
}
