// Building the canonical Huffman decoding table and its direct lookup.
#include "unpack/decode_table.h"

namespace mv {

void build_decode_table(const uint8_t* lengths, uint32_t count, DecodeTable& table) {
    if (count > DecodeTable::kMaxSymbols) count = DecodeTable::kMaxSymbols;
    uint32_t per_length[16] = {};
    for (uint32_t i = 0; i < count; ++i) ++per_length[lengths[i] & 15];
    per_length[0] = 0;

    table.limit[0] = 0;
    table.first[0] = 0;
    uint32_t v = 0;
    for (uint32_t l = 1; l < 16; ++l) {
        v = 2 * (v + per_length[l]);
        uint32_t bound = v << (15 - l);
        table.limit[l] = bound > 0xFFFF ? 0xFFFF : bound;
        table.first[l] = table.first[l - 1] + per_length[l - 1];
    }

    uint32_t next[16];
    for (uint32_t l = 0; l < 16; ++l) next[l] = table.first[l];
    for (uint32_t i = 0; i < DecodeTable::kMaxSymbols; ++i) table.symbols[i] = 0;
    for (uint32_t s = 0; s < count; ++s) {
        uint32_t l = lengths[s] & 15;
        if (l != 0) table.symbols[next[l]++] = static_cast<uint16_t>(s);
    }
    table.symbol_count = count;

    // A prefix p of kQuickBits bits answers directly when the limit search
    // stops at a length of at most kQuickBits: limits of such lengths are
    // multiples of 2^(16 - length) (or the 0xFFFF cap, above every even
    // input), so the answer does not depend on the bits below the prefix.
    // The limits never decrease, so the prefixes of length l are the run
    // from limit[l-1] up to limit[l]; each is filled with what the limit
    // rule gives for it, without searching (a table is built for every
    // block, and small entries carry blocks of their own).
    constexpr uint32_t kShift = 16 - DecodeTable::kQuickBits;
    constexpr uint32_t kEntries = 1u << DecodeTable::kQuickBits;
    uint32_t p = 0;
    for (uint32_t l = 1; l <= DecodeTable::kQuickBits; ++l) {
        // First prefix whose value reaches limit[l]: rounded up.
        uint32_t end = (table.limit[l] + (1u << kShift) - 1) >> kShift;
        if (end > kEntries) end = kEntries;
        const uint32_t base = table.limit[l - 1];
        const uint32_t code_shift = 16 - l;
        for (; p < end; ++p) {
            uint32_t k = table.first[l] + (((p << kShift) - base) >> code_shift);
            uint32_t symbol = k < count ? table.symbols[k] : table.symbols[0];
            table.quick[p] = (l << DecodeTable::kSymbolBits) | symbol;
        }
    }
    for (; p < kEntries; ++p) table.quick[p] = 0;
}

void add_field_bits(DecodeTable& table, const uint8_t* field_bits) {
    for (uint32_t& q : table.quick) {
        if (q != 0) q |= static_cast<uint32_t>(field_bits[q & ((1u << DecodeTable::kSymbolBits) - 1)]) << DecodeTable::kFieldShift;
    }
}

}  // namespace mv
