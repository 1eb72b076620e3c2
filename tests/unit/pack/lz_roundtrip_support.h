// Shared pieces of the LZ round-trip tests: a memory channel for the
// decoder, a decoder run over one or more packed entries, and generators of
// the kinds of data the tests feed the encoder.
#pragma once
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "unpack/data_channel.h"
#include "unpack/lz_decoder.h"
#include "unpack/memory_channel.h"

#include <gtest/gtest.h>

namespace mv::lz_roundtrip {

// Decodes entries one after another with one decoder, as an extraction run
// does: the first as given by `solid_first`, the rest solid when `solid`.
struct DecodeRun {
    MemoryChannel channel;
    LzDecoder decoder{channel};

    DecodeRun() { decoder.count_symbols(true); }

    std::vector<uint8_t> decode(const std::vector<uint8_t>& packed, size_t size, bool solid) {
        channel.next_input(packed);
        decoder.set_dest_size(static_cast<int64_t>(size));
        decoder.decode(29, solid);
        return channel.output;
    }
};

inline std::vector<uint8_t> random_bytes(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> v(n);
    for (auto& b : v) b = static_cast<uint8_t>(rng());
    return v;
}

// English-like text from a fixed vocabulary with a skewed word choice.
inline std::vector<uint8_t> text_bytes(size_t n, uint32_t seed) {
    static const char* kWords[] = {
        "the",     "of",      "and",    "to",      "in",       "is",     "that",    "for",     "it",
        "as",      "was",     "with",   "be",      "by",       "on",     "not",     "he",      "this",
        "are",     "or",      "his",    "from",    "at",       "which",  "but",     "have",    "an",
        "had",     "they",    "you",    "were",    "their",    "one",    "all",     "we",      "can",
        "archive", "window",  "decoder", "table",  "distance", "length", "symbol",  "entry",   "stream",
        "block",   "between", "without", "because", "through", "another", "whether", "morning", "river"};
    std::mt19937 rng(seed);
    std::vector<uint8_t> v;
    v.reserve(n + 16);
    const size_t count = sizeof(kWords) / sizeof(kWords[0]);
    while (v.size() < n) {
        uint32_t r = rng();
        size_t w = (r % count) * ((r >> 8) % 4 == 0 ? 1 : 0) + ((r >> 12) % 12) * ((r >> 8) % 4 != 0 ? 1 : 0);
        const char* word = kWords[w % count];
        v.insert(v.end(), word, word + std::strlen(word));
        uint32_t p = (r >> 20) % 16;
        v.push_back(p == 0 ? '.' : p == 1 ? ',' : ' ');
        if (p == 0) v.push_back(((r >> 24) % 3) == 0 ? '\n' : ' ');
    }
    v.resize(n);
    return v;
}

// Something like a program image: aligned little-endian words, small
// immediates, repeated instruction-like groups and string tables.
inline std::vector<uint8_t> binary_bytes(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> v;
    v.reserve(n + 64);
    while (v.size() < n) {
        uint32_t r = rng();
        switch (r % 4) {
            case 0: {  // a table of addresses
                uint32_t base = 0x401000 + (r >> 8) % 4096 * 16;
                for (int i = 0; i < 8; ++i) {
                    uint32_t a = base + static_cast<uint32_t>(i) * 4 * ((r >> 4) % 7 + 1);
                    for (int k = 0; k < 4; ++k) v.push_back(static_cast<uint8_t>(a >> (8 * k)));
                }
                break;
            }
            case 1: {  // code-like bytes from a small set
                static const uint8_t ops[] = {0x55, 0x8B, 0xEC, 0x83, 0xC4, 0x89, 0x45, 0xFC, 0xE8, 0xC3, 0x6A, 0x00};
                for (int i = 0; i < 24; ++i) v.push_back(ops[rng() % sizeof(ops)]);
                break;
            }
            case 2:  // zero padding
                v.insert(v.end(), (r >> 8) % 48, 0);
                break;
            default: {  // a string
                static const char* s[] = {"kernel32.dll", "GetProcAddress", "LoadLibraryA", "%s\\%s", "Error"};
                const char* t = s[(r >> 8) % 5];
                v.insert(v.end(), t, t + std::strlen(t) + 1);
            }
        }
    }
    v.resize(n);
    return v;
}

}  // namespace mv::lz_roundtrip

#include "pack/lz_encoder.h"

namespace mv::lz_roundtrip {

// Packs data as one non-solid entry with the options, decodes it with a
// fresh decoder and returns what the decoder counted. The caller checks the
// counts; the bytes are checked here.
inline LzStats round_trip(const std::vector<uint8_t>& data, const LzEncoderOptions& options,
                          size_t* packed_size = nullptr) {
    LzEncoder encoder(options);
    std::vector<uint8_t> packed = encoder.encode_entry(data.data(), data.size(), false);
    if (packed_size) *packed_size = packed.size();
    DecodeRun run;
    std::vector<uint8_t> out = run.decode(packed, data.size(), false);
    EXPECT_EQ(out.size(), data.size());
    EXPECT_TRUE(out == data) << "decoded bytes differ";
    // Our streams never make the decoder flush early: no symbol reaches the
    // bytes it has not written out yet.
    EXPECT_EQ(run.decoder.stats().early_flushes, 0u);
    return run.decoder.stats();
}

// Bytes where every `period` bytes one random byte breaks an otherwise
// periodic stream: matches of period - 1 bytes at distance period, one after
// another.
inline std::vector<uint8_t> broken_period(size_t n, uint32_t period, uint32_t seed) {
    std::vector<uint8_t> v = random_bytes(n, seed);
    std::mt19937 rng(seed + 1);
    for (size_t i = period; i < n; ++i) {
        if (i % period != 0) v[i] = v[i - period];
    }
    return v;
}

// Random bytes with copies of `copy` bytes from the given distances placed
// one after another (each followed by a random byte), cycling through the
// distance list by the index sequence `order`.
inline std::vector<uint8_t> copies_at(size_t n, const std::vector<uint32_t>& distances,
                                      const std::vector<uint32_t>& order, uint32_t copy, size_t start,
                                      uint32_t seed) {
    std::vector<uint8_t> v = random_bytes(n, seed);
    size_t p = start;
    for (size_t k = 0; p + copy + 1 < n; ++k) {
        uint32_t d = distances[order[k % order.size()]];
        for (uint32_t i = 0; i < copy; ++i, ++p) v[p] = v[p - d];
        ++p;  // keeps its random byte
    }
    return v;
}

}  // namespace mv::lz_roundtrip
