// Linux side of the random bytes: getrandom, which waits only until the
// kernel's pool is first seeded after boot.
#include <sys/random.h>

#include <cerrno>

#include "platform/os_random.h"

namespace mv::os {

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

}  // namespace mv::os
