// The percentage the progress bar shows for `position` of `total` bytes,
// shared by the Windows progress bar and the terminal's. Above 1,000,000
// both values are divided by 256 first, so position * 100 cannot overflow
// 32 bits; the integer division can lose a percent (3,000,000 of 6,000,000
// shows 49).
#pragma once
#include <cstdint>

namespace mv {

constexpr uint32_t progress_percent(uint32_t position, uint32_t total) {
    if (position > 1000000) {
        position /= 256;
        total /= 256;
    }
    if (total == 0) return 0;
    if (position > total) return 100;
    return position * 100 / total;
}

}  // namespace mv
