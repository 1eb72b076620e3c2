// Fresh salts for our packer: 8 bytes from the operating system's random
// source for each encrypted entry and each encrypted header, so that no two
// share a key and vector even under one password.
#pragma once
#include <cstdint>

#include "crypt/key_deriver.h"

namespace mv {

// Fills salt with kSaltSize random bytes; false when the random source cannot
// be read (the caller must then refuse to encrypt rather than use a weak salt).
bool random_salt(uint8_t salt[kSaltSize]);

}  // namespace mv
