// Text-block entries: header choice, the escape symbol policy, and a small
// match finder for the match escapes (long repeats only; the model does the
// rest).
#include "pack/ppm_stream.h"

#include <algorithm>
#include <cstring>

namespace mv {

namespace {

constexpr uint32_t kHashBits = 18;
constexpr uint32_t kNoPosition = 0xFFFFFFFFu;
constexpr size_t kHashedBytes = 8;

uint32_t hash_at(const uint8_t* p) {
    uint64_t v;
    std::memcpy(&v, p, sizeof v);
    return static_cast<uint32_t>((v * 0x9E3779B97F4A7C15ull) >> (64 - kHashBits));
}

size_t count_of(const uint8_t* data, size_t size, uint8_t c) {
    size_t n = 0;
    for (size_t i = 0; i < size; ++i) n += data[i] == c;
    return n;
}

}  // namespace

PpmStreamOptions ppm_options_for_level(int level) {
    PpmStreamOptions o;
    if (level <= 1) {
        o.max_order = 4;
        o.memory_mib = 8;
    } else if (level == 2) {
        o.max_order = 5;
        o.memory_mib = 16;
    } else if (level == 3) {
        o.max_order = 6;
        o.memory_mib = 16;
    } else if (level == 4) {
        o.max_order = 8;
        o.memory_mib = 32;
    } else {
        o.max_order = 10;
        o.memory_mib = 64;
    }
    return o;
}

PpmStream::PpmStream(const PpmStreamOptions& options) : options_(options), encoder_(new PpmEncoder) {
    options_.min_match = std::clamp(options_.min_match, kPpmMatchMinLength, kPpmMatchMaxLength);
}

PpmStream::~PpmStream() = default;

bool PpmStream::encode_entry(const uint8_t* data, size_t size, bool solid, std::vector<uint8_t>& out) {
    return encode(data, size, solid, true, out);
}

bool PpmStream::encode_entry_prefix(const uint8_t* data, size_t text_size, bool solid,
                                    std::vector<uint8_t>& out) {
    return encode(data, text_size, solid, false, out);
}

bool PpmStream::encode(const uint8_t* data, size_t size, bool solid, bool last, std::vector<uint8_t>& out) {
    out.clear();
    PpmEncoder& enc = *encoder_;
    // The decoder's escape symbol at the start of a non-solid entry.
    if (!solid) enc.set_escape_char(2);
    // The decoder keeps its escape symbol when a block is never sent.
    const uint8_t escape_before = enc.escape_char();
    PpmBlockOptions block;
    block.new_model = !solid || !enc.has_model() || model_void_;
    block.max_order = options_.max_order;
    block.memory_mib = options_.memory_mib;
    const uint8_t best = PpmEncoder::choose_escape_char(data, size);
    // A new escape symbol costs one header byte: send one when the current
    // symbol occurs in the data (each occurrence costs an escape pair).
    if (count_of(data, size, enc.escape_char()) > count_of(data, size, best)) block.escape_char = best;
    model_void_ = true;
    if (!enc.start_block(out, block)) {
        out.clear();
        enc.set_escape_char(escape_before);
        return false;
    }
    encode_data(data, size);
    if (last)
        enc.encode_end_of_entry();
    else
        enc.encode_next_block();
    if (!enc.finish_block()) {
        out.clear();
        enc.set_escape_char(escape_before);
        return false;
    }
    model_void_ = false;
    return true;
}

void PpmStream::encode_data(const uint8_t* data, size_t size) {
    PpmEncoder& enc = *encoder_;
    // Positions in the hash table are 32-bit: larger entries go without matches.
    if (!options_.use_matches || size < options_.min_match + kHashedBytes || size > 0xFFFFFFF0u) {
        enc.encode_bytes(data, size);
        return;
    }
    heads_.assign(size_t{1} << kHashBits, kNoPosition);
    const size_t hash_end = size - kHashedBytes + 1;
    size_t literal_start = 0;
    size_t i = 0;
    auto insert = [&](size_t p) {
        if (p < hash_end) heads_[hash_at(data + p)] = static_cast<uint32_t>(p);
    };
    while (i < hash_end) {
        const uint32_t h = hash_at(data + i);
        const uint32_t c = heads_[h];
        heads_[h] = static_cast<uint32_t>(i);
        if (c == kNoPosition || i - c < kPpmMatchMinDistance || i - c > kPpmMatchMaxDistance) {
            ++i;
            continue;
        }
        const size_t limit = std::min<size_t>(kPpmMatchMaxLength, size - i);
        size_t len = 0;
        while (len < limit && data[c + len] == data[i + len]) ++len;
        if (len < options_.min_match) {
            ++i;
            continue;
        }
        enc.encode_bytes(data + literal_start, i - literal_start);
        enc.encode_match(static_cast<uint32_t>(i - c), static_cast<uint32_t>(len));
        for (size_t p = i + 1; p < i + len; ++p) insert(p);
        i += len;
        literal_start = i;
    }
    enc.encode_bytes(data + literal_start, size - literal_start);
}

}  // namespace mv
