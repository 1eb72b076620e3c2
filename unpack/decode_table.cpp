// Building the canonical Huffman decoding table and its direct lookup.
#include "unpack/decode_table.h"

namespace mv {

void build_decode_table(const uint8_t* lengths, uint32_t count, DecodeTable& table, const uint8_t* field_bits) {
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
    // from limit[l-1] up to limit[l], and within it each code of length l
    // (in symbol list order) answers the next 2^(kQuickBits - l) prefixes:
    // what the limit rule gives for each, without searching or per-prefix
    // arithmetic (a table is built for every block, and small entries
    // carry blocks of their own).
    constexpr uint32_t kShift = 16 - DecodeTable::kQuickBits;
    constexpr uint32_t kEntries = 1u << DecodeTable::kQuickBits;
    uint32_t p = 0;
    for (uint32_t l = 1; l <= DecodeTable::kQuickBits; ++l) {
        // First prefix whose value reaches limit[l]: rounded up.
        uint32_t end = (table.limit[l] + (1u << kShift) - 1) >> kShift;
        if (end > kEntries) end = kEntries;
        if (p >= end) continue;
        // The run starts on a code boundary: limit[l-1] is a multiple of
        // 2^(17 - l) (the cap ends every run at the last prefix).
        const uint32_t step = 1u << (DecodeTable::kQuickBits - l);
        uint32_t k = table.first[l] + (((p << kShift) - table.limit[l - 1]) >> (16 - l));
        while (p < end) {
            const uint32_t symbol = k < count ? table.symbols[k] : table.symbols[0];
            uint32_t value = (l << DecodeTable::kSymbolBits) | symbol;
            if (field_bits != nullptr) value |= static_cast<uint32_t>(field_bits[symbol]) << DecodeTable::kFieldShift;
            const uint32_t stop = end - p < step ? end : p + step;
            for (; p < stop; ++p) table.quick[p] = value;
            ++k;
        }
    }
    for (; p < kEntries; ++p) table.quick[p] = 0;
}

}  // namespace mv
