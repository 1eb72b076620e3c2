// In-memory decode speed of the LZ decoder as this build compiled it: the
// module's own configuration, or a build of the same code for speed. The
// packed stream and its original come from files (the native benchmark
// writes them, see bench/bench_win_lz.sh); each round's time is printed so a
// script can interleave two builds and take medians.
//
//   lz_bench PACKED ORIGINAL [ROUNDS]
// Output: one line per round, "round N seconds S mbps M"; exit code 1 when
// the decoded bytes differ from the original.
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "unpack/lz_decoder.h"
#include "unpack/memory_channel.h"

namespace {

bool read_file(const char* path, std::vector<uint8_t>& out) {
    FILE* f = std::fopen(path, "rb");
    if (!f) return false;
    std::fseek(f, 0, SEEK_END);
    long n = std::ftell(f);
    std::fseek(f, 0, SEEK_SET);
    out.resize(n > 0 ? static_cast<size_t>(n) : 0);
    bool ok = std::fread(out.data(), 1, out.size(), f) == out.size();
    std::fclose(f);
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: lz_bench PACKED ORIGINAL [ROUNDS]\n");
        return 2;
    }
    std::vector<uint8_t> packed, original;
    if (!read_file(argv[1], packed) || !read_file(argv[2], original)) {
        std::fprintf(stderr, "cannot read %s or %s\n", argv[1], argv[2]);
        return 2;
    }
    int rounds = argc > 3 ? std::atoi(argv[3]) : 5;
    std::vector<uint8_t> out(original.size());
    mv::BufferChannel channel;
    mv::LzDecoder decoder(channel);
    if (!decoder.ok()) return 2;
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    bool same = true;
    for (int r = 0; r < rounds; ++r) {
        channel.reset(packed.data(), packed.size(), out.data(), out.size());
        LARGE_INTEGER a, b;
        QueryPerformanceCounter(&a);
        decoder.set_dest_size(static_cast<int64_t>(original.size()));
        decoder.decode(29, false);
        QueryPerformanceCounter(&b);
        same = same && channel.written == original.size() && out == original;
        double s = double(b.QuadPart - a.QuadPart) / double(frequency.QuadPart);
        std::printf("round %d seconds %.6f mbps %.1f\n", r, s, original.size() / s / 1e6);
    }
    if (!same) std::printf("OUTPUT DIFFERS\n");
    return same ? 0 : 1;
}
