// Salts from /dev/urandom (the packer runs on Linux only): unbuffered reads
// so no random bytes linger in a stdio buffer.
#include "pack/random_salt.h"

#include <cstdio>

namespace mv {

bool random_salt(uint8_t salt[kSaltSize]) {
    std::FILE* f = std::fopen("/dev/urandom", "rb");
    if (f == nullptr) return false;
    std::setvbuf(f, nullptr, _IONBF, 0);
    size_t got = 0;
    while (got < kSaltSize) {
        const size_t n = std::fread(salt + got, 1, kSaltSize - got, f);
        if (n == 0) break;
        got += n;
    }
    std::fclose(f);
    return got == kSaltSize;
}

}  // namespace mv
