#include "pack/random_seed.h"

#include <sys/random.h>

#include <cerrno>

namespace mv::pack {

bool random_bytes(uint8_t* out, size_t size) {
    size_t got = 0;
    while (got < size) {
        const ssize_t n = getrandom(out + got, size - got, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        got += static_cast<size_t>(n);
    }
    return true;
}

}  // namespace mv::pack
