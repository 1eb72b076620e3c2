// Compression ratio and speed of our LZ encoder at levels 1..5 against zlib
// at levels 6 and 9 on the same inputs, every packed stream checked by a
// round trip through our decoder. Inputs: the files named on the command
// line, each taken whole (a folder stands for its regular files joined in
// name order); without arguments a few text and binary files found on a
// usual Linux system. --levels takes a list of our levels (default 1,2,3,4,5),
// --head N keeps the first N bytes of each input, --reps N takes the fastest
// of N runs of each level.
//   bench_lz_ratio [--levels 1,3] [--head BYTES] [--reps N] [file-or-folder...]
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "pack/lz_encoder.h"
#include "unpack/data_channel.h"
#include "unpack/lz_decoder.h"
#include "unpack/memory_channel.h"

#if __has_include(<zlib.h>)
#include <zlib.h>
#define MV_HAVE_ZLIB 1
#endif

namespace {

struct Input {
    std::string name;
    std::vector<uint8_t> data;
};

// Only regular files directly in a folder are joined and subfolders are skipped, so the call to
// itself goes one level deep. One unreadable file fails the whole folder.
bool read_file(const std::string& path, std::vector<uint8_t>& out) {
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec)) {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(path, ec)) {
            if (e.is_regular_file(ec)) names.push_back(e.path().string());
        }
        // The iterator's order is unspecified, so the names are sorted: another order would join
        // the bytes differently and could change the packed sizes from one machine to the next.
        std::sort(names.begin(), names.end());
        out.clear();
        for (const std::string& n : names) {
            std::vector<uint8_t> part;
            if (!read_file(n, part)) return false;
            out.insert(out.end(), part.begin(), part.end());
        }
        return true;
    }
    std::ifstream f(path, std::ios::binary);
    if (!f) return false;
    out.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    return true;
}

// The verdict rests on the bytes alone: a decode that stops early leaves output of another length,
// which compares unequal.
bool round_trip_ok(const std::vector<uint8_t>& packed, const std::vector<uint8_t>& data) {
    mv::MemoryChannel ch(packed);
    ch.record_writes = false;
    ch.output.reserve(data.size());
    mv::LzDecoder dec(ch);
    dec.set_dest_size(static_cast<int64_t>(data.size()));
    dec.decode(29, false);
    return ch.output == data;
}

double seconds_since(std::chrono::steady_clock::time_point t) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

#ifdef MV_HAVE_ZLIB
// n goes in as the buffer's capacity and comes out as the packed length. compressBound gives the
// worst case, so even data that does not shrink fits. The buffer is allocated and zeroed before
// the clock starts, so that work is not in the time.
size_t zlib_size(const std::vector<uint8_t>& data, int level, double* secs) {
    uLongf n = compressBound(static_cast<uLong>(data.size()));
    std::vector<uint8_t> out(n);
    auto t = std::chrono::steady_clock::now();
    compress2(out.data(), &n, data.data(), static_cast<uLong>(data.size()), level);
    *secs = seconds_since(t);
    return n;
}
#endif

}  // namespace

int main(int argc, char** argv) {
    std::vector<Input> inputs;
    std::vector<int> levels = {1, 2, 3, 4, 5};
    size_t head = 0;
    int reps = 1;
    int first = 1;
    while (first + 1 < argc && argv[first][0] == '-' && argv[first][1] == '-') {
        const std::string opt = argv[first];
        const char* value = argv[first + 1];
        if (opt == "--levels") {
            levels.clear();
            for (const char* c = value; *c; ++c) {
                if (*c >= '1' && *c <= '5') levels.push_back(*c - '0');
            }
        } else if (opt == "--head") {
            head = static_cast<size_t>(std::strtoull(value, nullptr, 10));
        } else if (opt == "--reps") {
            reps = std::max(1, std::atoi(value));
        } else {
            std::fprintf(stderr, "unknown option %s\n", opt.c_str());
            return 2;
        }
        first += 2;
    }
    if (argc > first) {
        for (int i = first; i < argc; ++i) {
            Input in{argv[i], {}};
            if (!read_file(argv[i], in.data)) {
                std::fprintf(stderr, "cannot read %s\n", argv[i]);
                return 2;
            }
            if (head != 0 && in.data.size() > head) in.data.resize(head);
            inputs.push_back(std::move(in));
        }
    } else {
        const char* defaults[] = {"/usr/share/dict/words", "/usr/share/common-licenses/GPL-3",
                                  "/usr/share/vim/vim90/doc/eval.txt", "/usr/bin/cmake"};
        for (const char* p : defaults) {
            Input in{p, {}};
            if (read_file(p, in.data) && !in.data.empty()) inputs.push_back(std::move(in));
        }
    }
    std::printf("%-40s %10s %5s %10s %8s %9s\n", "input", "size", "coder", "packed", "ratio", "MB/s");
    for (const Input& in : inputs) {
        const double mb = static_cast<double>(in.data.size()) / 1e6;
        for (int level : levels) {
            std::vector<uint8_t> packed;
            double s = 0;
            for (int r = 0; r < reps; ++r) {
                auto t = std::chrono::steady_clock::now();
                packed = mv::lz_encode(in.data.data(), in.data.size(), level);
                const double took = seconds_since(t);
                s = r == 0 ? took : std::min(s, took);
            }
            bool ok = round_trip_ok(packed, in.data);
            std::printf("%-40s %10zu  ours%d %10zu %8.4f %9.2f%s\n", in.name.c_str(), in.data.size(), level,
                        packed.size(), static_cast<double>(packed.size()) / static_cast<double>(in.data.size()),
                        mb / s, ok ? "" : "  ROUND TRIP FAILED");
        }
#ifdef MV_HAVE_ZLIB
        for (int level : {6, 9}) {
            double s = 0;
            size_t n = zlib_size(in.data, level, &s);
            std::printf("%-40s %10zu  zlib%d %10zu %8.4f %9.2f\n", in.name.c_str(), in.data.size(), level, n,
                        static_cast<double>(n) / static_cast<double>(in.data.size()), mb / s);
        }
#endif
    }
    return 0;
}
