// keygen, verify, and the signing step of sfx --sign.
#pragma once
#include <cstdint>
#include <string>

#include "cli_options.h"

namespace mv::cli {

int run_keygen(Options& o);  // keygen NAME: NAME.key (mode 600) and NAME.pub
int run_verify(Options& o);  // verify FILE [--key PUB]: 0 good, 3 bad, 2 unsigned

// A secret key read from its file (the seed and its public key).
struct SecretKey {
    uint8_t seed[32] = {};
    uint8_t public_key[32] = {};
    ~SecretKey();
};
// False with a message on stderr.
bool load_secret_key(const std::string& path, SecretKey& key);

// Appends the signature block to the finished file at path. False with a
// message on stderr.
bool sign_installer(const std::string& path, const SecretKey& key);

}  // namespace mv::cli
