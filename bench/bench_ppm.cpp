// Text-model decoding speed: our PpmModel (with the format's carryless range
// decoder, fed byte by byte through PpmInput as the LZ decoder feeds it)
// against the python3-ppmd package's C decoder, called directly through its
// shared library (not through Python), on the same text with the same order
// and memory in the same run. Each side decodes a stream made by its own
// encoder; both outputs are checked against the text.
//
// The package's structures are declared here from the interface the package
// itself declares (its cffi type information: names, field offsets, sizes,
// function signatures); its model state is opaque to us.
//
// Usage: bench_ppm [text files...]   (default: the vim help files if present,
// else generated text). Environment: MV_PPMD_SO (path of _ppmd.abi3.so),
// MV_LIBPYTHON (the Python runtime library the package links against),
// MV_BENCH_RUNS (alternating runs per setting, median of each; default 5),
// MV_BENCH_QUICK (only orders 6 and 16 at 16 MiB).
#include <dlfcn.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "pack/ppm_encoder.h"
#include "unpack/ppm_model.h"

namespace {

// ---- the package's C interface ------------------------------------------

struct PkgByteIn {
    // The package fetches input by calling this pointer with the address of the struct that holds
    // it; pkg_read uses that address to find its own position.
    uint8_t (*read)(PkgByteIn*);
};
struct PkgByteOut {
    // The output counterpart: called once per byte, with the address that pkg_write turns back
    // into its PkgWriter.
    void (*write)(PkgByteOut*, uint8_t);
};
struct PkgRangeDec {  // 16 bytes: Range, Code, Stream
    uint32_t range;
    uint32_t code;
    PkgByteIn* stream;
};
// Three bytes of padding after cache bring cache_size to offset 16 and stream to 24. The package
// accesses the fields by offset, so their order and widths must stay.
struct PkgRangeEnc {  // 32 bytes: Low, Range, Cache, CacheSize, Stream
    uint64_t low;
    uint32_t range;
    uint8_t cache;
    uint64_t cache_size;
    PkgByteOut* stream;
};
// Also stops a build with 4-byte pointers, where PkgRangeDec would be 12 bytes. Only sizes are
// checked: swapping two fields of equal width would still compile.
static_assert(sizeof(PkgRangeDec) == 16 && sizeof(PkgRangeEnc) == 32, "layouts as the package declares them");
constexpr size_t kPkgModelSize = 19184;  // sizeof(CPpmd7) as declared
// Only allocated here and handed to the package, which writes its state into it, so the size must
// not be smaller than the package's own. 19184 is a multiple of 16, so the alignment adds no
// padding.
struct alignas(16) PkgModel {
    unsigned char opaque[kPkgModelSize];
};

// Entry points of the shared library. They are null until load() has returned true and must not be
// called before. The library is not closed again, so they stay valid until the program ends.
struct Package {
    void (*state_init)(PkgModel*, unsigned max_order, unsigned mem_size) = nullptr;
    void (*state_close)(PkgModel*) = nullptr;
    int (*decode_symbol)(PkgModel*, PkgRangeDec*) = nullptr;
    void (*encode_symbol)(PkgModel*, PkgRangeEnc*, int) = nullptr;
    void (*enc_init)(PkgRangeEnc*) = nullptr;
    void (*enc_flush)(PkgRangeEnc*) = nullptr;
    std::string error;

    bool load() {
        // The extension module refers to a few Python runtime symbols (data
        // among them), so the runtime library must be loaded first.
        std::vector<std::string> runtimes;
        // The name from the environment is tried first, then the usual names from Python 3.14 down
        // to 3.8; the first that loads is taken. RTLD_GLOBAL lets the extension module resolve its
        // symbols against it.
        if (const char* p = std::getenv("MV_LIBPYTHON")) runtimes.push_back(p);
        for (int minor = 14; minor >= 8; --minor) {
            runtimes.push_back("libpython3." + std::to_string(minor) + ".so.1.0");
            runtimes.push_back("libpython3." + std::to_string(minor) + ".so.1");
        }
        bool runtime = false;
        for (const std::string& r : runtimes)
            if (dlopen(r.c_str(), RTLD_NOW | RTLD_GLOBAL) != nullptr) {
                runtime = true;
                break;
            }
        if (!runtime) {
            error = "no Python runtime library found (set MV_LIBPYTHON)";
            return false;
        }
        const char* so = std::getenv("MV_PPMD_SO");
        if (so == nullptr) so = "/usr/lib/python3/dist-packages/_ppmd.abi3.so";
        void* h = dlopen(so, RTLD_NOW | RTLD_LOCAL);
        if (h == nullptr) {
            // dlerror describes the latest failure of the loader, so it is read before any other
            // dl call.
            error = std::string("cannot load ") + so + ": " + dlerror();
            return false;
        }
        // decltype takes the signature from the member's declaration. Nothing compares it with the
        // library, so a wrong declaration above would show only when the function is called.
        state_init = reinterpret_cast<decltype(state_init)>(dlsym(h, "ppmd_state_init"));
        state_close = reinterpret_cast<decltype(state_close)>(dlsym(h, "ppmd_state_close"));
        decode_symbol = reinterpret_cast<decltype(decode_symbol)>(dlsym(h, "Ppmd7_DecodeSymbol"));
        encode_symbol = reinterpret_cast<decltype(encode_symbol)>(dlsym(h, "Ppmd7_EncodeSymbol"));
        enc_init = reinterpret_cast<decltype(enc_init)>(dlsym(h, "Ppmd7z_RangeEnc_Init"));
        enc_flush = reinterpret_cast<decltype(enc_flush)>(dlsym(h, "Ppmd7z_RangeEnc_FlushData"));
        // All six are needed for a round trip, so one missing name makes the whole package count
        // as unavailable.
        if (!state_init || !state_close || !decode_symbol || !encode_symbol || !enc_init || !enc_flush) {
            error = "the package lacks an expected entry point";
            return false;
        }
        return true;
    }
};

// base must stay the first member: the package passes back its address, and the callback casts
// that to the whole struct. The vector belongs to the caller.
struct PkgWriter {
    PkgByteOut base;
    std::vector<uint8_t>* out;
};
void pkg_write(PkgByteOut* p, uint8_t b) { reinterpret_cast<PkgWriter*>(p)->out->push_back(b); }

struct PkgReader {
    PkgByteIn base;
    const uint8_t* pos;
    const uint8_t* end;
};
// Past the end it supplies zeros instead of failing, since the callback has no way to report an
// error. A stream that is too short therefore shows up as a bad symbol or as wrong output.
uint8_t pkg_read(PkgByteIn* p) {
    PkgReader* r = reinterpret_cast<PkgReader*>(p);
    return r->pos < r->end ? *r->pos++ : 0;
}

// memory is in bytes here, whereas our_encode takes MiB. No end mark or length is written, so the
// decoder has to be told the number of symbols by other means.
std::vector<uint8_t> package_encode(const Package& pkg, const std::vector<uint8_t>& text, unsigned order,
                                    uint32_t memory) {
    std::vector<uint8_t> out;
    PkgWriter writer{{pkg_write}, &out};
    PkgModel* model = new PkgModel;
    pkg.state_init(model, order, memory);
    PkgRangeEnc rc{};
    pkg.enc_init(&rc);
    // Set after enc_init, so the pointer holds whatever that call writes to the struct, and before
    // the first symbol, which may already put out bytes.
    rc.stream = &writer.base;
    for (uint8_t b : text) pkg.encode_symbol(model, &rc, b);
    // The range coder still holds bytes back after the last symbol; without the flush the end of
    // the stream would be missing.
    pkg.enc_flush(&rc);
    pkg.state_close(model);
    delete model;
    return out;
}

// Decodes exactly out.size() symbols, so the caller sizes out to the text beforehand. order and
// memory must equal those used for encoding, because the model adapts in step with the encoder's
// and the stream does not carry them.
bool package_decode(const Package& pkg, const std::vector<uint8_t>& stream, unsigned order, uint32_t memory,
                    std::vector<uint8_t>& out) {
    PkgReader reader{{pkg_read}, stream.data(), stream.data() + stream.size()};
    PkgModel* model = new PkgModel;
    pkg.state_init(model, order, memory);
    // The package's decoder start: range all ones, code from five bytes.
    PkgRangeDec rc{0xFFFFFFFFu, 0, &reader.base};
    // Five bytes go through a 32-bit value, so the first is shifted out again: 00 12 34 56 78
    // leaves 0x12345678.
    for (int i = 0; i < 5; ++i) rc.code = (rc.code << 8) | pkg_read(&reader.base);
    bool ok = true;
    for (uint8_t& b : out) {
        const int c = pkg.decode_symbol(model, &rc);
        // A negative value is no byte. The loop is left by break rather than return so that the
        // model is still closed and freed below.
        if (c < 0) {
            ok = false;
            break;
        }
        b = static_cast<uint8_t>(c);
    }
    pkg.state_close(model);
    delete model;
    return ok;
}

// ---- ours ------------------------------------------------------------------

class VectorInput : public mv::PpmInput {
public:
    // Keeps pointers into the vector, which must outlive this object and must not be resized
    // meanwhile.
    explicit VectorInput(const std::vector<uint8_t>& data) : p_(data.data()), end_(data.data() + data.size()) {}
    // Gives zeros after the end, as pkg_read does, and costs one indirect call per byte as on the
    // package's side, so the feeding is alike for both decoders.
    uint8_t next_byte() override { return p_ < end_ ? *p_++ : 0; }

private:
    const uint8_t* p_;
    const uint8_t* end_;
};

// An empty result means the encoder refused the settings or could not finish. Callers don't test
// for it; it shows when the block is decoded and compared.
std::vector<uint8_t> our_encode(const std::vector<uint8_t>& text, unsigned order, unsigned memory_mib) {
    mv::PpmEncoder encoder;
    std::vector<uint8_t> out;
    if (!encoder.start_block(out, {true, order, memory_mib, -1})) return {};
    for (uint8_t b : text) encoder.encode_symbol(b);
    if (!encoder.finish_block()) return {};
    return out;
}

// Takes neither order nor memory, as start_block reads its settings from the block itself. The
// model is built inside, so its setup is part of the timed decode, as state_init is in
// package_decode.
bool our_decode(const std::vector<uint8_t>& block, std::vector<uint8_t>& out) {
    mv::PpmModel model;
    VectorInput input(block);
    int32_t escape = 2;
    if (model.start_block(input, escape) != mv::DecodeResult::Done) return false;
    for (uint8_t& b : out) {
        const int c = model.decode_symbol();
        // Negative means that no further symbol could be decoded; the rest of out then keeps its
        // old content.
        if (c < 0) return false;
        b = static_cast<uint8_t>(c);
    }
    return true;
}

// ---- text ------------------------------------------------------------------

bool append_file(const char* path, std::vector<uint8_t>& out, size_t limit) {
    // Appends to out, so several files join into one text. The limit applies to the whole of out
    // and is tested before each read, so the last read can exceed it by up to 65535 bytes. True
    // means only that the file could be opened.
    FILE* f = std::fopen(path, "rb");
    if (f == nullptr) return false;
    uint8_t buf[65536];
    size_t n;
    while (out.size() < limit && (n = std::fread(buf, 1, sizeof buf, f)) > 0) out.insert(out.end(), buf, buf + n);
    std::fclose(f);
    return true;
}

std::vector<uint8_t> default_text(std::string& source) {
    static const char* const kHelpFiles[] = {
        "autocmd", "builtin", "change", "cmdline", "develop", "diff", "editing", "eval", "fold", "gui",
        "helphelp", "if_pyth", "indent", "insert", "intro", "map", "message", "motion", "options", "pattern",
        "quickfix", "quickref", "repeat", "spell", "starting", "syntax", "tagsrch", "terminal", "textprop",
        "tips", "todo", "undo", "usr_41", "various", "version5", "version6", "version7", "version8",
        "version9", "vim9", "windows"};
    std::vector<uint8_t> text;
    for (const char* dir : {"/usr/share/vim/vim91/doc/", "/usr/share/vim/vim90/doc/"}) {
        // Missing files are skipped. Once the text has reached 8 MiB, the remaining files are
        // opened but add nothing.
        for (const char* f : kHelpFiles) append_file((std::string(dir) + f + ".txt").c_str(), text, 8u << 20);
        // The first folder that yields any text is the only one used, so two versions of the same
        // help files are never mixed.
        if (!text.empty()) {
            source = std::string(dir) + "*.txt";
            return text;
        }
    }
    // Fallback: word soup from a fixed generator.
    source = "generated text";
    // Xorshift state: it must not start at zero, since shifts and xors would keep it there. The
    // fixed start makes the text the same in each run.
    uint64_t s = 88172645463325252ull;
    static const char* const kWords[] = {"the", "model", "of", "a", "text", "is", "and", "context", "to",
                                         "order", "in", "symbol", "with", "escape", "for", "memory"};
    while (text.size() < (8u << 20)) {
        s ^= s << 13;
        s ^= s >> 7;
        s ^= s << 17;
        // The modulus must match the number of words in kWords, 16 now. The word and the separator
        // are drawn from different bits of the state.
        const char* w = kWords[(s >> 20) % 16];
        text.insert(text.end(), w, w + std::strlen(w));
        text.push_back((s >> 40) % 11 == 0 ? '\n' : ' ');
    }
    return text;
}

// Times one call. f hands its result out through what it captures, as only the time is returned.
template <class F>
double seconds(F&& f) {
    const auto t0 = std::chrono::steady_clock::now();
    f();
    const auto t1 = std::chrono::steady_clock::now();
    return std::chrono::duration<double>(t1 - t0).count();
}

// Takes a copy because it sorts. With an even count it averages the two middle values: 3, 1, 2, 10
// gives 2.5. The list must not be empty, which main ensures by doing at least one run.
double median_of(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::string source;
    std::vector<uint8_t> text;
    const char* runs_env = std::getenv("MV_BENCH_RUNS");
    // atoi gives 0 for text that is no number, so such a value falls back to 5 just as zero, a
    // negative number or an unset variable does.
    const int runs = runs_env != nullptr && std::atoi(runs_env) > 0 ? std::atoi(runs_env) : 5;
    if (argc > 1) {
        for (int i = 1; i < argc; ++i)
            if (!append_file(argv[i], text, SIZE_MAX)) std::fprintf(stderr, "cannot read %s\n", argv[i]);
        source = argc == 2 ? argv[1] : "given files";
    } else {
        text = default_text(source);
    }
    // Without text there is nothing to time, and the rates would be meaningless.
    if (text.empty()) return 1;

    Package pkg;
    // A missing package does not end the program: our figures are still measured, and the
    // package's columns show a dash.
    const bool have_pkg = pkg.load();
    if (!have_pkg) std::printf("python3-ppmd C decoder unavailable: %s\n", pkg.error.c_str());

    std::printf("text: %s, %zu bytes\n", source.c_str(), text.size());
    std::printf("%-6s %-5s %10s %10s %12s %12s %7s\n", "order", "MiB", "ours B", "pkg B", "ours MB/s",
                "pkg MB/s", "ratio");
    struct Setting {
        unsigned order;
        unsigned memory_mib;
    };
    const Setting settings[] = {{6, 16}, {16, 16}, {6, 64}, {16, 64}, {4, 1}, {64, 16}};
    // The quick run takes the first two entries, so those with orders 6 and 16 at 16 MiB must stay
    // at the front of the table.
    const size_t setting_count = std::getenv("MV_BENCH_QUICK") != nullptr ? 2 : sizeof settings / sizeof *settings;
    int status = 0;
    for (size_t si = 0; si < setting_count; ++si) {
        const Setting& st = settings[si];
        const std::vector<uint8_t> ours = our_encode(text, st.order, st.memory_mib);
        // The shift turns MiB into bytes; the largest setting, 64, gives 67108864. Both encodings
        // are made before the timed runs and are not part of any figure.
        const std::vector<uint8_t> theirs =
            have_pkg ? package_encode(pkg, text, st.order, st.memory_mib << 20) : std::vector<uint8_t>();
        // The size of these buffers tells the decoders how many symbols to decode. They are reused
        // by all runs of a setting, so the comparisons after the loop look at the last run's
        // output, while a failure reported in any run stays in status.
        std::vector<uint8_t> out(text.size());
        std::vector<uint8_t> out2(text.size());
        // Alternating runs, the order alternating too; medians of each: load
        // on a shared machine hits both sides alike.
        std::vector<double> our_t, pkg_t;
        for (int run = 0; run < runs; ++run) {
            auto ours_run = [&] {
                our_t.push_back(seconds([&] {
                    if (!our_decode(ours, out)) status = 1;
                }));
            };
            auto pkg_run = [&] {
                if (!have_pkg) return;
                pkg_t.push_back(seconds([&] {
                    if (!package_decode(pkg, theirs, st.order, st.memory_mib << 20, out2)) status = 1;
                }));
            };
            // Even runs start with ours, odd ones with the package, so neither side always finds
            // the caches as the other left them.
            if (run % 2) {
                pkg_run();
                ours_run();
            } else {
                ours_run();
                pkg_run();
            }
        }
        const double our_s = median_of(our_t);
        const double pkg_s = have_pkg ? median_of(pkg_t) : 0;
        if (out != text) {
            std::printf("our decoder's output differs (order %u)\n", st.order);
            status = 1;
        }
        // Speed counts decoded text, not packed bytes, so a difference in packed size does not
        // distort the comparison.
        const double our_mbs = text.size() / our_s / 1e6;
        if (!have_pkg) {
            std::printf("%-6u %-5u %10zu %10s %12.2f %12s %7s\n", st.order, st.memory_mib, ours.size(), "-", our_mbs,
                        "-", "-");
            // Leaves before the division by pkg_s, which is 0 without the package.
            continue;
        }
        if (out2 != text) {
            std::printf("the package's decoder output differs (order %u)\n", st.order);
            status = 1;
        }
        const double pkg_mbs = text.size() / pkg_s / 1e6;
        // The ratio is our speed over the package's, so above 1 ours is faster: 30 against 20 MB/s
        // prints 1.50x.
        std::printf("%-6u %-5u %10zu %10zu %12.2f %12.2f %6.2fx\n", st.order, st.memory_mib, ours.size(),
                    theirs.size(), our_mbs, pkg_mbs, our_mbs / pkg_mbs);
    }
    // 1 once any decode failed or any output differed, whatever later settings gave; a missing
    // package alone leaves it 0.
    return status;
}
