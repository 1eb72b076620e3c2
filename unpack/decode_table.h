// Canonical Huffman decoding table. Codes are found by the limit/first rule
// on 16 peeked bits: limit[L] is the left-justified bound of all codes of
// length at most L, first[L] the index of the first length-L code in the
// symbol list. A direct lookup on the top kQuickBits bits answers every code
// of that length or shorter in one load; its entries are computed with the
// limit/first rule itself, so both paths give identical results for any set
// of lengths, including damaged (over- or under-subscribed) ones.
#pragma once
#include <cstdint>

namespace mv {

struct DecodeTable {
    static constexpr uint32_t kMaxSymbols = 299;
    static constexpr uint32_t kQuickBits = 10;

    uint32_t symbol_count = 0;
    uint32_t limit[16] = {};
    uint32_t first[16] = {};
    uint16_t symbols[kMaxSymbols] = {};
    // (length << kSymbolBits) | symbol for codes of at most kQuickBits bits;
    // 0 sends the lookup to the limit search. The bits from kFieldShift
    // hold the count of bits that follow the code as the symbol's field,
    // where the table was built with them (the LZ main, distance and repeat
    // tables), so
    // the loop knows it with the symbol, without a second load.
    static constexpr uint32_t kSymbolBits = 9;
    static constexpr uint32_t kFieldShift = kSymbolBits + 4;
    static_assert(kMaxSymbols <= (1u << kSymbolBits));
    uint32_t quick[1u << kQuickBits] = {};

    // Symbol of the code at the top of bits16 (the next 16 input bits); its
    // code length goes to length.
    uint32_t decode(uint32_t bits16, uint32_t& length) const {
        uint32_t q = quick[bits16 >> (16 - kQuickBits)];
        if (q != 0) {
            length = (q >> kSymbolBits) & 15;
            return q & ((1u << kSymbolBits) - 1);
        }
        return decode_slow(bits16, length, kQuickBits + 1);
    }

    // The limit/first rule, searching lengths from min_length upwards.
    uint32_t decode_slow(uint32_t bits16, uint32_t& length, uint32_t min_length) const {
        uint32_t b = bits16 & 0xFFFE;
        uint32_t l = min_length;
        while (l < 15 && b >= limit[l]) ++l;
        length = l;
        uint32_t k = first[l] + ((b - limit[l - 1]) >> (16 - l));
        if (k >= symbol_count) k = 0;
        return symbols[k];
    }
};

// Builds table from count code lengths (count at most kMaxSymbols; each
// length taken modulo 16, 0 meaning that the symbol is not used). With
// field_bits (count entries), each direct entry also holds the field bit
// count of its symbol, field_bits[symbol].
void build_decode_table(const uint8_t* lengths, uint32_t count, DecodeTable& table,
                        const uint8_t* field_bits = nullptr);

}  // namespace mv
