// Corpora and the escape-language stand-in for the text-model tests.
#include "ppm_test_support.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace mv::test {
namespace {

// A xorshift generator: each step mixes the 64-bit state with shifted copies of itself. A state of
// zero would stay zero for good, so callers must seed it with something nonzero. The corpora
// depend on the exact sequence of draws, so adding, dropping or reordering a call to next()
// changes all output after it.
struct Rng {
    uint64_t s;
    uint32_t next() {
        s ^= s << 13;
        s ^= s >> 7;
        s ^= s << 17;
        return static_cast<uint32_t>(s >> 16);
    }
};

}  // namespace

std::vector<uint8_t> make_text(size_t size, uint32_t seed) {
    // The seed is 32 bits wide, so the upper half of the constant survives the XOR and the state
    // cannot start at zero.
    Rng rng{0x9E3779B97F4A7C15ull ^ seed};
    static const char* const kOnsets[] = {"b", "c", "d", "f", "g", "h", "k", "l", "m", "n", "p", "r", "s",
                                          "t", "v", "w", "st", "tr", "pl", "sh", "ch", "th", "gr", ""};
    static const char* const kVowels[] = {"a", "e", "i", "o", "u", "ea", "ou", "ai", "y"};
    // The empty string is listed twice, so about 2 in 12 syllables end on their vowel.
    static const char* const kCodas[] = {"", "", "n", "r", "s", "t", "nd", "ng", "ck", "ll", "st", "m"};
    std::vector<std::string> words;
    constexpr uint32_t kWords = 24000;
    for (uint32_t i = 0; i < kWords; ++i) {
        std::string w;
        const int syllables = 1 + static_cast<int>(rng.next() % 3);
        for (int k = 0; k < syllables; ++k) {
            w += kOnsets[rng.next() % (sizeof kOnsets / sizeof *kOnsets)];
            w += kVowels[rng.next() % (sizeof kVowels / sizeof *kVowels)];
            w += kCodas[rng.next() % (sizeof kCodas / sizeof *kCodas)];
        }
        words.push_back(w);
    }
    std::vector<uint8_t> out;
    out.reserve(size + 64);
    bool capital = true;
    int in_sentence = 0;
    int in_paragraph = 0;
    while (out.size() < size) {
        // Skewed choice with a long tail: index = n * u^3 for uniform u.
        const uint64_t u = rng.next() % 4096;
        // u is at most 4095, so u^3 stays below 2^36 and the shifted product below kWords; the
        // product itself fits in 64 bits. For u = 2048 the index is 24000 / 8 = 3000, so half of
        // the draws land in the first 3000 words. Values of u from 0 to 142 all give word 0.
        const uint32_t index = static_cast<uint32_t>(u * u * u * kWords >> 36);
        std::string w = words[index];
        if (capital && !w.empty()) w[0] = static_cast<char>(w[0] - 'a' + 'A');
        capital = false;
        out.insert(out.end(), w.begin(), w.end());
        ++in_sentence;
        // A sentence can end from its seventh word on, then with a chance of 1 in 8. The
        // short-circuit also skips the draw for shorter sentences.
        if (in_sentence > 6 && rng.next() % 8 == 0) {
            out.push_back(rng.next() % 5 == 0 ? '?' : '.');
            capital = true;
            in_sentence = 0;
            if (++in_paragraph > 4 && rng.next() % 3 == 0) {
                out.push_back('\n');
                out.push_back('\n');
                in_paragraph = 0;
                // Skips the space below, so a new paragraph starts right after the blank line.
                continue;
            }
        } else if (rng.next() % 12 == 0) {
            out.push_back(',');
        }
        out.push_back(' ');
    }
    // The last word may run past the requested size; the excess is cut.
    out.resize(size);
    return out;
}

std::vector<uint8_t> make_binary(size_t size) {
    std::vector<uint8_t> image;
    if (FILE* f = std::fopen("/proc/self/exe", "rb")) {
        uint8_t buf[65536];
        size_t n;
        while (image.size() < size && (n = std::fread(buf, 1, sizeof buf, f)) > 0) image.insert(image.end(), buf, buf + n);
        std::fclose(f);
    }
    // An empty image would keep the repeat loop below from ever reaching its size, so random bytes
    // take its place when nothing was read.
    if (image.empty()) image = make_random(4096, 7);
    std::vector<uint8_t> out;
    out.reserve(size);
    while (out.size() < size) out.insert(out.end(), image.begin(), image.end());
    out.resize(size);
    return out;
}

std::vector<uint8_t> make_random(size_t size, uint32_t seed) {
    Rng rng{0xD1B54A32D192ED03ull + seed};
    std::vector<uint8_t> out(size);
    for (auto& b : out) b = static_cast<uint8_t>(rng.next());
    return out;
}

std::vector<uint8_t> make_mixed(size_t text, size_t binary, size_t random) {
    std::vector<uint8_t> out = make_text(text, 1);
    const std::vector<uint8_t> b = make_binary(binary);
    const std::vector<uint8_t> r = make_random(random, 2);
    out.insert(out.end(), b.begin(), b.end());
    out.insert(out.end(), r.begin(), r.end());
    return out;
}

// result.end stays -1 both when the model reports an error and when max_symbols runs out. The
// limit counts passes of the loop, so an escape with all its operands costs one. Bytes already
// produced are kept on an early return, but an incomplete filter record is dropped.
PpmBlockResult decode_ppm_block(PpmModel& model, int32_t escape_char, std::vector<uint8_t>& window,
                                size_t max_symbols) {
    PpmBlockResult result;
    auto put = [&](uint8_t b) {
        result.bytes.push_back(b);
        window.push_back(b);
    };
    auto copy = [&](size_t distance, size_t length) {
        // The distance is taken from the end of the window, which grows with each byte, so a copy
        // may overlap its own output: distance 1 repeats the last byte. A distance reaching before
        // the window's start yields zeros.
        for (size_t i = 0; i < length; ++i) put(distance <= window.size() ? window[window.size() - distance] : 0);
    };
    for (size_t n = 0; n < max_symbols; ++n) {
        const int ch = model.decode_symbol();
        if (ch < 0) return result;
        if (ch != escape_char) {
            put(static_cast<uint8_t>(ch));
            continue;
        }
        const int code = model.decode_symbol();
        switch (code) {
        case -1:
            return result;
        case 0:
        case 2:
            result.end = code;
            return result;
        case 3: {
            const int first = model.decode_symbol();
            if (first < 0) return result;
            // The low three bits of the first byte give sizes 1 to 6 directly. 7 means one more
            // byte follows, 8 means two. With first = 0x86 the value is 7, and an extra byte of 10
            // makes the size 17.
            int size = (first & 7) + 1;
            if (size == 7) {
                const int extra = model.decode_symbol();
                if (extra < 0) return result;
                size = extra + 7;
            } else if (size == 8) {
                // Separate statements fix the reading order, high byte first.
                const int high = model.decode_symbol();
                const int low = model.decode_symbol();
                if (high < 0 || low < 0) return result;
                size = high << 8 | low;
            }
            // The record keeps the first byte and the body; the extra size bytes are not stored.
            std::vector<uint8_t> record{static_cast<uint8_t>(first)};
            for (int i = 0; i < size; ++i) {
                const int b = model.decode_symbol();
                if (b < 0) return result;
                record.push_back(static_cast<uint8_t>(b));
            }
            result.filters.push_back(record);
            break;
        }
        case 4: {
            uint32_t distance = 0;
            for (int i = 0; i < 3; ++i) {
                const int b = model.decode_symbol();
                if (b < 0) return result;
                distance = distance << 8 | static_cast<uint32_t>(b);
            }
            const int length = model.decode_symbol();
            if (length < 0) return result;
            // Operands 0, 0, 5 and length 10 copy 42 bytes from distance 7.
            copy(distance + 2, static_cast<size_t>(length) + 32);
            break;
        }
        case 5: {
            const int length = model.decode_symbol();
            if (length < 0) return result;
            copy(1, static_cast<size_t>(length) + 4);
            break;
        }
        default:  // 1, and any other value: the escape byte itself
            put(static_cast<uint8_t>(escape_char));
            break;
        }
    }
    return result;
}

}  // namespace mv::test
