// Decode throughput of the LZ decoder against zlib inflate on the same data,
// in memory (MB/s of output). The two decoders run interleaved, round after
// round, alternating which goes first; the figures are the medians of the
// rounds, so load on a shared machine hits both sides alike.
//
//   bench_lz [FILE...]           pack each file with the packer's LZ encoder
//                                (level 3) and zlib level 6, decode both;
//                                default: the corpus inputs text.bin, exe.bin
//                                and mixed.bin in /tmp/ulv-corpus. A file that
//                                looks like a program image is also packed
//                                with the E8/E9 filter on every block, as the
//                                packer does for programs.
//   bench_lz --stream P ORIG     decode an existing packed stream P whose
//                                output must be ORIG, against zlib on ORIG
//
// MV_BENCH_ROUNDS sets the rounds (default 11). MV_BENCH_CACHE names a folder
// where packed streams are kept between runs (packing 50 MiB at level 3 takes
// longer than the benchmark); a cached stream is still checked against its
// original on every decode. MV_BENCH_PEER=0 leaves zlib out (for profiling).
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "unpack/lz_decoder.h"
#include "unpack/memory_channel.h"

#if __has_include(<zlib.h>)
#include <zlib.h>
#define MV_HAVE_ZLIB 1
#endif

#if __has_include("pack/lz_encoder.h")
#include "pack/filter_forward.h"
#include "pack/lz_encoder.h"
#include "pack/lz_filter_plan.h"
#include "unpack/filter_vm.h"
#define MV_HAVE_LZ_ENCODER 1
#endif

namespace {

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

bool write_file(const std::string& path, const std::vector<uint8_t>& data) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = std::fwrite(data.data(), 1, data.size(), f) == data.size();
    return std::fclose(f) == 0 && ok;
}

double seconds(void (*run)(void*), void* arg) {
    auto a = std::chrono::steady_clock::now();
    run(arg);
    auto b = std::chrono::steady_clock::now();
    return std::chrono::duration<double>(b - a).count();
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

struct OursRun {
    mv::BufferChannel channel;
    mv::LzDecoder decoder{channel};
    const std::vector<uint8_t>* packed = nullptr;
    const std::vector<uint8_t>* original = nullptr;
    std::vector<uint8_t> out;
    bool same = true;
    static void run(void* p) {
        OursRun& r = *static_cast<OursRun*>(p);
        r.channel.reset(r.packed->data(), r.packed->size(), r.out.data(), r.out.size());
        r.decoder.set_dest_size(static_cast<int64_t>(r.original->size()));
        r.decoder.decode(29, false);
    }
    void check() { same = same && channel.written == original->size() && out == *original; }
};

#ifdef MV_HAVE_ZLIB
struct ZlibRun {
    std::vector<uint8_t> packed;
    std::vector<uint8_t> out;
    const std::vector<uint8_t>* original = nullptr;
    size_t size6 = 0, size9 = 0;
    bool same = true;
    static void run(void* p) {
        ZlibRun& r = *static_cast<ZlibRun*>(p);
        uLongf m = r.out.size();
        r.same = r.same && uncompress(r.out.data(), &m, r.packed.data(), r.size6) == Z_OK && m == r.out.size();
    }
    void check() { same = same && out == *original; }
};
#endif

int rounds() {
    const char* env = std::getenv("MV_BENCH_ROUNDS");
    int n = env ? std::atoi(env) : 11;
    return n > 0 ? n : 11;
}

// Median seconds of the decode of packed (set by report), so the filter's
// share can be given against it.
double last_decode_seconds = 0;

void report(const std::string& name, const std::vector<uint8_t>& packed, const std::vector<uint8_t>& original) {
    OursRun ours;
    ours.packed = &packed;
    ours.original = &original;
    ours.out.resize(original.size());
    if (!ours.decoder.ok()) return;
    std::vector<double> t_ours, t_zlib;
#ifdef MV_HAVE_ZLIB
    const char* peer_env = std::getenv("MV_BENCH_PEER");
    const bool peer = !(peer_env && std::strcmp(peer_env, "0") == 0);
    ZlibRun z;
    z.original = &original;
    z.out.resize(original.size());
    if (peer) z.packed.resize(compressBound(original.size()));
    if (peer) {
        uLongf n9 = z.packed.size();
        compress2(z.packed.data(), &n9, original.data(), original.size(), 9);
        z.size9 = n9;
        uLongf n6 = z.packed.size();
        if (compress2(z.packed.data(), &n6, original.data(), original.size(), 6) != Z_OK) z.same = false;
        z.size6 = n6;
    }
#endif
    // One untimed run each, then the timed rounds, the order alternating.
    OursRun::run(&ours);
    ours.check();
#ifdef MV_HAVE_ZLIB
    if (peer) {
        ZlibRun::run(&z);
        z.check();
    }
#endif
    for (int i = 0; i < rounds(); ++i) {
#ifdef MV_HAVE_ZLIB
        if (peer && i % 2) t_zlib.push_back(seconds(&ZlibRun::run, &z));
#endif
        t_ours.push_back(seconds(&OursRun::run, &ours));
#ifdef MV_HAVE_ZLIB
        if (peer && i % 2 == 0) t_zlib.push_back(seconds(&ZlibRun::run, &z));
#endif
    }
    ours.check();
    double mb = original.size() / 1e6;
    last_decode_seconds = median(t_ours);
    double o = ours.same ? mb / median(t_ours) : 0;
    std::printf("%-30s %9zu bytes  ours: ratio %.4f  %7.1f MB/s (range %.1f-%.1f)%s\n", name.c_str(), original.size(),
                double(packed.size()) / original.size(), o, mb / *std::max_element(t_ours.begin(), t_ours.end()),
                mb / *std::min_element(t_ours.begin(), t_ours.end()), ours.same ? "" : "  OUTPUT DIFFERS");
#ifdef MV_HAVE_ZLIB
    if (!peer) return;
    z.check();
    double zm = z.same ? mb / median(t_zlib) : 0;
    std::printf("%-30s %9s        zlib-6: ratio %.4f (-9: %.4f)  %7.1f MB/s   ours/zlib %.2f x%s\n", "", "",
                double(z.size6) / original.size(), double(z.size9) / original.size(), zm, zm > 0 ? o / zm : 0.0,
                z.same ? "" : "  ZLIB OUTPUT DIFFERS");
#else
    std::printf("zlib not found: no peer figures\n");
#endif
}

#ifdef MV_HAVE_LZ_ENCODER
// What the E8/E9 filter costs inside the decode just measured: the blocks
// the packer filters, transformed forward, are filtered back by the built-in
// filter in the machine's memory, as the decoder's flush does. Timed apart:
// the filter itself, and the copy of each block into the machine from a
// buffer that is in the cache (in the decoder the block was just written
// into the window). Medians of the rounds; the output check of the decode
// proves the filter.
void report_filter_share(const std::vector<uint8_t>& original) {
    mv::LzFilter f;
    f.type = mv::kFilterE8E9;
    std::vector<mv::LzFilterBlock> blocks = mv::plan_filter_blocks(f, original.size());
    std::vector<std::vector<uint8_t>> forward;
    for (const mv::LzFilterBlock& b : blocks) {
        forward.emplace_back(original.begin() + static_cast<std::ptrdiff_t>(b.start),
                             original.begin() + static_cast<std::ptrdiff_t>(b.start + b.length));
        mv::apply_forward_filter(mv::kFilterE8E9, forward.back(), b.start);
    }
    mv::FilterVm vm;
    if (!vm.ensure_memory()) return;
    std::vector<double> t_filter, t_copy;
    using clock = std::chrono::steady_clock;
    for (int i = 0; i < rounds(); ++i) {
        double filter = 0, copy = 0;
        for (size_t k = 0; k < blocks.size(); ++k) {
            const uint32_t size = static_cast<uint32_t>(forward[k].size());
            vm.set_memory(0, forward[k].data(), size);  // brings the block into the cache
            auto a = clock::now();
            vm.set_memory(0, forward[k].data(), size);
            auto b = clock::now();
            uint32_t regs[8] = {0, 0, 0, mv::kVmGlobalAddress, size, 0, static_cast<uint32_t>(blocks[k].start),
                                mv::kVmMemorySize};
            mv::run_standard_filter(mv::kFilterE8E9, vm.memory(), regs);
            auto c = clock::now();
            copy += std::chrono::duration<double>(b - a).count();
            filter += std::chrono::duration<double>(c - b).count();
        }
        t_filter.push_back(filter);
        t_copy.push_back(copy);
    }
    const double fs = median(t_filter), cs = median(t_copy), d = last_decode_seconds;
    std::printf("%-30s E8/E9 filter %.1f ms (%.0f MB/s) = %.1f %% of the decode; copy into the machine %.1f ms = %.1f %%\n",
                "", fs * 1e3, original.size() / fs / 1e6, d > 0 ? 100 * fs / d : 0.0, cs * 1e3, d > 0 ? 100 * cs / d : 0.0);
}

std::vector<uint8_t> packed_stream(const std::string& path, const std::vector<uint8_t>& original, bool e8e9) {
    const char* cache = std::getenv("MV_BENCH_CACHE");
    std::string base = path.substr(path.find_last_of('/') + 1);
    std::string cached = cache ? std::string(cache) + "/" + base + "." + std::to_string(original.size()) +
                                     (e8e9 ? ".lz3e8e9" : ".lz3")
                               : std::string();
    std::vector<uint8_t> packed;
    if (!cached.empty() && read_file(cached, packed)) return packed;
    mv::LzEncoder encoder;
    if (e8e9) {
        mv::LzFilter f;
        f.type = mv::kFilterE8E9;
        packed = encoder.encode_entry(original.data(), original.size(), false, mv::plan_filter_blocks(f, original.size()));
    } else {
        packed = encoder.encode_entry(original.data(), original.size(), false);
    }
    if (!cached.empty()) write_file(cached, packed);
    return packed;
}
#endif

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
        std::string base = path.substr(path.find_last_of('/') + 1);
        report(base, packed_stream(path, original, false), original);
        if (mv::looks_executable(base, original.data(), original.size()) || base.find("exe") != std::string::npos)
        {
            report(base + " (E8/E9 filter)", packed_stream(path, original, true), original);
            report_filter_share(original);
        }
    }
    return 0;
#else
    std::printf("the LZ encoder (pack/lz_encoder.h) is missing: use --stream PACKED ORIGINAL\n");
    return 0;
#endif
}
