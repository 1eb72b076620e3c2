// Code lengths come from the classic two-queue Huffman construction over the
// used symbols sorted by count (linear after the sort), then are limited by
// moving leaves below the limit, which keeps the most frequent symbols on the
// shortest codes. For alphabets of at most a few hundred symbols this costs
// microseconds per table, so the encoder can afford to build trial tables when
// it decides where blocks end.
#include "pack/huffman_builder.h"

#include <algorithm>

namespace mv {

void build_code_lengths(const uint32_t* counts, uint32_t n, uint32_t max_bits, uint8_t* lengths) {
    constexpr uint32_t kMaxSymbols = 512;
    uint32_t order[kMaxSymbols];
    // Sort keys: count above the symbol, so ties keep symbol order and one
    // integer compare decides.
    uint64_t keys[kMaxSymbols];
    uint32_t used = 0;
    for (uint32_t i = 0; i < n; ++i) {
        lengths[i] = 0;
        if (counts[i] != 0) keys[used++] = (static_cast<uint64_t>(counts[i]) << 9) | i;
    }
    if (used == 0) return;
    if (used == 1) {
        lengths[keys[0] & 511] = 1;
        return;
    }
    std::sort(keys, keys + used);
    for (uint32_t i = 0; i < used; ++i) order[i] = static_cast<uint32_t>(keys[i] & 511);

    // Nodes 0..used-1 are the leaves in rising count order, then the internal
    // nodes in the order they are made (also rising).
    uint64_t weight[2 * kMaxSymbols];
    uint32_t parent[2 * kMaxSymbols];
    for (uint32_t i = 0; i < used; ++i) weight[i] = counts[order[i]];
    uint32_t leaf = 0, inner = used;
    for (uint32_t next = used; next < 2 * used - 1; ++next) {
        uint32_t pick[2];
        for (uint32_t& p : pick) {
            if (leaf < used && (inner >= next || weight[leaf] <= weight[inner])) {
                p = leaf++;
            } else {
                p = inner++;
            }
        }
        weight[next] = weight[pick[0]] + weight[pick[1]];
        parent[pick[0]] = next;
        parent[pick[1]] = next;
    }
    uint32_t depth[2 * kMaxSymbols];
    uint32_t root = 2 * used - 2;
    depth[root] = 0;
    uint32_t count_of[64] = {};
    for (uint32_t i = root; i-- > 0;) {
        depth[i] = depth[parent[i]] + 1;
        if (i < used) ++count_of[std::min<uint32_t>(depth[i], 63)];
    }

    // Limit: fold everything deeper than max_bits into max_bits, then while
    // the code is over-full take one leaf off the deepest level and split a
    // shallower leaf into two one level down (net one leaf moves deeper).
    for (uint32_t l = max_bits + 1; l < 64; ++l) {
        count_of[max_bits] += count_of[l];
        count_of[l] = 0;
    }
    uint64_t total = 0;
    for (uint32_t l = 1; l <= max_bits; ++l) total += static_cast<uint64_t>(count_of[l]) << (max_bits - l);
    const uint64_t full = 1ull << max_bits;
    while (total > full) {
        --count_of[max_bits];
        for (uint32_t l = max_bits - 1; l > 0; --l) {
            if (count_of[l] != 0) {
                --count_of[l];
                count_of[l + 1] += 2;
                break;
            }
        }
        --total;
    }

    // The most frequent symbols (end of order) get the shortest lengths.
    uint32_t k = used;
    for (uint32_t l = 1; l <= max_bits; ++l) {
        for (uint32_t c = count_of[l]; c > 0; --c) lengths[order[--k]] = static_cast<uint8_t>(l);
    }
}

void build_canonical_codes(const uint8_t* lengths, uint32_t n, uint16_t* codes) {
    uint32_t count_of[17] = {};
    for (uint32_t i = 0; i < n; ++i) ++count_of[lengths[i] & 15];
    count_of[0] = 0;
    uint32_t next[17] = {};
    uint32_t code = 0;
    for (uint32_t l = 1; l <= 16; ++l) {
        code = (code + count_of[l - 1]) << 1;
        next[l] = code;
    }
    for (uint32_t i = 0; i < n; ++i) {
        uint32_t l = lengths[i] & 15;
        codes[i] = l ? static_cast<uint16_t>(next[l]++) : 0;
    }
}

uint64_t coded_size_bits(const uint32_t* counts, const uint8_t* lengths, uint32_t n) {
    uint64_t bits = 0;
    for (uint32_t i = 0; i < n; ++i) bits += static_cast<uint64_t>(counts[i]) * lengths[i];
    return bits;
}

}  // namespace mv
