// Decode throughput of the LZ decoder against zlib inflate on the same data,
// in the same run, in memory (MB/s of output, fastest of 7 runs), with
// the compression ratios of both.
//
//   bench_lz [FILE...]           encode each file with the packer's LZ
//                                encoder (level 3) and zlib level 6, decode
//                                both; default: the corpus inputs text.bin,
//                                exe.bin and mixed.bin in /tmp/ulv-corpus
//   bench_lz --stream P ORIG     decode an existing packed stream P whose
//                                output must be ORIG, against zlib on ORIG
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "unpack/lz_decoder.h"

#if __has_include(<zlib.h>)
#include <zlib.h>
#define MV_HAVE_ZLIB 1
#endif

#if __has_include("pack/lz_encoder.h")
#include "pack/lz_encoder.h"
#define MV_HAVE_LZ_ENCODER 1
#endif

namespace {

class BenchChannel : public mv::DataChannel {
public:
    const uint8_t* input = nullptr;
    size_t input_size = 0;
    size_t pos = 0;
    uint8_t* output = nullptr;
    size_t room = 0;
    size_t written = 0;
    int32_t read_packed(uint8_t* buffer, uint32_t count) override {
        size_t n = std::min<size_t>(count, input_size - pos);
        std::memcpy(buffer, input + pos, n);
        pos += n;
        return static_cast<int32_t>(n);
    }
    void write_unpacked(const uint8_t* buffer, uint32_t count) override {
        size_t n = std::min<size_t>(count, room - written);
        std::memcpy(output + written, buffer, n);
        written += count;
    }
};

bool read_file(const std::string& path, std::vector<uint8_t>& out) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    std::fseek(f, 0, SEEK_END);
    long n = std::ftell(f);
    std::fseek(f, 0, SEEK_SET);
    out.resize(static_cast<size_t>(n));
    bool ok = std::fread(out.data(), 1, out.size(), f) == out.size();
    std::fclose(f);
    return ok;
}

// The fastest of several runs: on a shared machine the slower runs measure
// the other load, not the code.
template <class F>
double best_seconds(F&& run, int rounds) {
    double best = 1e30;
    for (int i = 0; i < rounds; ++i) {
        auto a = std::chrono::steady_clock::now();
        run();
        auto b = std::chrono::steady_clock::now();
        best = std::min(best, std::chrono::duration<double>(b - a).count());
    }
    return best;
}

double memcpy_speed(const std::vector<uint8_t>& data) {
    std::vector<uint8_t> copy(data.size());
    double s = best_seconds([&] { std::memcpy(copy.data(), data.data(), data.size()); }, 5);
    return data.size() / s / 1e6;
}

// Returns output MB/s, or 0 when the output differs from original.
double bench_ours(const std::vector<uint8_t>& packed, const std::vector<uint8_t>& original) {
    BenchChannel channel;
    std::vector<uint8_t> out(original.size());
    mv::LzDecoder decoder(channel);
    if (!decoder.ok()) return 0;
    bool same = true;
    double s = best_seconds(
        [&] {
            channel.input = packed.data();
            channel.input_size = packed.size();
            channel.pos = 0;
            channel.output = out.data();
            channel.room = out.size();
            channel.written = 0;
            decoder.set_dest_size(static_cast<int64_t>(original.size()));
            decoder.decode(29, false);
            same = same && channel.written == original.size() && out == original;
        },
        7);
    return same ? original.size() / s / 1e6 : 0;
}

#ifdef MV_HAVE_ZLIB
struct ZlibResult {
    double mbps = 0;
    size_t size6 = 0, size9 = 0;
};

ZlibResult bench_zlib(const std::vector<uint8_t>& original) {
    ZlibResult r;
    std::vector<uint8_t> packed(compressBound(original.size()));
    uLongf n9 = packed.size();
    compress2(packed.data(), &n9, original.data(), original.size(), 9);
    r.size9 = n9;
    uLongf n6 = packed.size();
    if (compress2(packed.data(), &n6, original.data(), original.size(), 6) != Z_OK) return r;
    r.size6 = n6;
    std::vector<uint8_t> out(original.size());
    bool same = true;
    double s = best_seconds(
        [&] {
            uLongf m = out.size();
            same = same && uncompress(out.data(), &m, packed.data(), n6) == Z_OK && m == original.size();
        },
        7);
    same = same && out == original;
    r.mbps = same ? original.size() / s / 1e6 : 0;
    return r;
}
#endif

void report(const std::string& name, const std::vector<uint8_t>& packed, const std::vector<uint8_t>& original) {
    double ours = bench_ours(packed, original);
    double copy = memcpy_speed(original);
    std::printf("%-28s %9zu bytes  ours: ratio %.4f  %8.1f MB/s (%.3f x memcpy)%s\n", name.c_str(), original.size(),
                double(packed.size()) / original.size(), ours, ours / copy, ours == 0 ? "  OUTPUT DIFFERS" : "");
#ifdef MV_HAVE_ZLIB
    ZlibResult z = bench_zlib(original);
    std::printf("%-28s %9s        zlib: ratio %.4f (-9: %.4f)  %8.1f MB/s   ours/zlib %.2f x\n", "", "",
                double(z.size6) / original.size(), double(z.size9) / original.size(), z.mbps,
                z.mbps > 0 ? ours / z.mbps : 0.0);
#else
    std::printf("zlib not found: no peer figures\n");
#endif
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() == 3 && args[0] == "--stream") {
        std::vector<uint8_t> packed, original;
        if (!read_file(args[1], packed) || !read_file(args[2], original)) {
            std::fprintf(stderr, "cannot read %s or %s\n", args[1].c_str(), args[2].c_str());
            return 1;
        }
        report(args[2], packed, original);
        return 0;
    }
#ifdef MV_HAVE_LZ_ENCODER
    if (args.empty()) args = {"/tmp/ulv-corpus/text.bin", "/tmp/ulv-corpus/exe.bin", "/tmp/ulv-corpus/mixed.bin"};
    for (const std::string& path : args) {
        std::vector<uint8_t> original;
        if (!read_file(path, original)) {
            std::fprintf(stderr, "cannot read %s (build the corpus with make_corpus.sh)\n", path.c_str());
            continue;
        }
        std::vector<uint8_t> packed = mv::lz_encode(original.data(), original.size(), 3);
        report(path, packed, original);
    }
    return 0;
#else
    std::printf("the LZ encoder (pack/lz_encoder.h) is missing: use --stream PACKED ORIGINAL\n");
    return 0;
#endif
}
