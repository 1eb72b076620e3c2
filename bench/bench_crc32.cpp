// CRC-32 forms against zlib's crc32 on the same buffers in the same run: the
// byte table, slicing by eight, carry-less multiplication (when the processor
// has it) and crc32_update as dispatched, each checked to give zlib's value,
// reported as throughput and as a ratio to zlib. Buffer sizes: 64 KiB (what
// the stored copy hands over per write), 1 MiB (cache-resident), 64 MiB
// (memory-bound) and 512 bytes (header-sized updates).
#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "common/crc32.h"

namespace {

using Clock = std::chrono::steady_clock;

template <typename F>
double best_seconds(int runs, F&& f) {
    double best = 1e30;
    for (int r = 0; r < runs; ++r) {
        const auto t0 = Clock::now();
        f();
        const double s = std::chrono::duration<double>(Clock::now() - t0).count();
        if (s < best) best = s;
    }
    return best;
}

struct Form {
    const char* name;
    uint32_t (*update)(uint32_t, const void*, size_t);
};

uint32_t zlib_form(uint32_t crc, const void* data, size_t size) {
    // zlib complements on entry and exit; ours leaves that to the caller.
    return ~static_cast<uint32_t>(crc32_z(~crc & 0xFFFFFFFFul, static_cast<const Bytef*>(data), size));
}

volatile uint32_t g_sink;

}  // namespace

int main() {
    std::vector<Form> forms = {{"bytewise", mv::crc32_update_bytewise}, {"slicing-8", mv::crc32_update_slicing}};
    if (mv::crc32_clmul_supported()) forms.push_back({"clmul", mv::crc32_update_clmul});
    forms.push_back({"dispatched", mv::crc32_update});
    std::printf("processor has carry-less multiplication: %s; crc32_update takes %s\n",
                mv::crc32_clmul_supported() ? "yes" : "no", mv::crc32_uses_clmul() ? "clmul" : "slicing-8");
    std::printf("zlib %s\n\n", zlibVersion());

    const size_t kTotal = size_t{256} << 20;  // bytes hashed per timed run
    const size_t sizes[] = {512, 64 << 10, 1 << 20, 64 << 20};
    std::vector<uint8_t> buffer((64 << 20) + 64);
    std::mt19937 rng(1);
    for (uint8_t& b : buffer) b = static_cast<uint8_t>(rng());

    int failures = 0;
    for (size_t size : sizes) {
        // Start one byte in, so no form profits from an aligned buffer.
        const uint8_t* data = buffer.data() + 1;
        const size_t reps = kTotal / size;
        const auto run = [&](uint32_t (*update)(uint32_t, const void*, size_t), size_t times) {
            uint32_t crc = 0xFFFFFFFFu;
            for (size_t r = 0; r < times; ++r) crc = update(crc, data, size);
            g_sink = crc;
            return crc;
        };
        const uint32_t want = run(zlib_form, 1);
        const double t_zlib = best_seconds(5, [&] { run(zlib_form, reps); });
        const double zlib_rate = static_cast<double>(size * reps) / t_zlib;
        std::printf("%8zu-byte buffers  zlib %8.2f GB/s\n", size, zlib_rate / 1e9);
        for (const Form& f : forms) {
            const bool same = run(f.update, 1) == want;
            if (!same) ++failures;
            // The byte table is slow: a sixteenth of the bytes is plenty.
            const size_t times = f.update == mv::crc32_update_bytewise ? (reps + 15) / 16 : reps;
            const double t = best_seconds(5, [&] { run(f.update, times); });
            const double rate = static_cast<double>(size * times) / t;
            std::printf("%22s %-10s %8.2f GB/s  ratio to zlib %5.2fx  (%s)\n", "", f.name, rate / 1e9,
                        rate / zlib_rate, same ? "same value" : "DIFFERENT VALUE");
        }
    }
    if (failures) std::printf("\n%d form(s) disagreed with zlib\n", failures);
    return failures ? 1 : 0;
}
