// The text model's statistics and their updates, shared by the decoder and
// the encoder: PPM of orders up to 64 over bytes with information
// inheritance, one-symbol contexts with adaptive probabilities, secondary
// escape estimation, and all records in one heap (ppm_suballoc.h).
//
// Record layouts inside the heap (offsets in bytes):
//   context, 12 bytes: symbol count (16 bits) at 0; for several symbols the
//     frequency sum (16 bits) at 2 and the symbol array at 4, for one symbol
//     that symbol's state inline at 2; the suffix context at 8.
//   symbol state, 6 bytes: symbol at 0, frequency at 1, successor at 2 (a
//     context, a text position, or 0).
// The model is coder-independent: ppm_symbol_decoder.h and the encoder drive
// it through a range coder given as a template parameter. The small updates
// after a found symbol are inline here; the model update proper, successor
// creation, rescaling and restarts are in the .cpp.
//
// Defensive checks: a correct model never holds a reference outside its heap
// whatever symbols it sees, but every reference it follows is checked anyway
// so that a fault can only end decoding (a false result), never read or
// write outside the heap.
#pragma once
#include <cstdint>
#include <cstring>

#include "unpack/ppm_see.h"
#include "unpack/ppm_suballoc.h"

namespace mv {

constexpr unsigned kPpmMaxOrder = 64;
constexpr unsigned kPpmMaxFreq = 124;
constexpr unsigned kPpmIntervalBits = 7;
constexpr unsigned kPpmBinScaleBits = 14;
constexpr uint32_t kPpmBinScale = 1u << kPpmBinScaleBits;
// Initial escape of a new context by the top bits of the last one-symbol
// probability that escaped.
constexpr uint8_t kPpmEscapeByProbability[16] = {25, 14, 9, 7, 5, 5, 4, 4, 4, 3, 3, 3, 2, 2, 2, 2};

// Context record fields.
inline uint32_t ppm_num_stats(const uint8_t* c) { return ppm_load16(c); }
inline uint32_t ppm_summ(const uint8_t* c) { return ppm_load16(c + 2); }
inline uint32_t ppm_stats(const uint8_t* c) { return ppm_load32(c + 4); }
inline uint32_t ppm_suffix(const uint8_t* c) { return ppm_load32(c + 8); }
inline uint8_t* ppm_one_state(uint8_t* c) { return c + 2; }
// Symbol state fields: [0] symbol, [1] frequency.
inline uint32_t ppm_successor(const uint8_t* s) { return ppm_load32(s + 2); }
inline void ppm_set_successor(uint8_t* s, uint32_t v) { ppm_store32(s + 2, v); }
inline void ppm_swap_states(uint8_t* a, uint8_t* b) {
    uint8_t t[6];
    std::memcpy(t, a, 6);
    std::memcpy(a, b, 6);
    std::memcpy(b, t, 6);
}

class PpmContextModel {
public:
    PpmContextModel();

    // Makes the heap `heap_bytes` large (reusing one of that size) and starts
    // the model with maximum order 2..64. False when the heap cannot be had.
    bool start(uint32_t heap_bytes, unsigned max_order);
    void free_heap() { heap.free_heap(); }
    bool has_heap() const { return heap.has_heap(); }

    // Restarts with the same parameters (also when memory runs out).
    void restart();

    uint8_t* context(uint32_t ref) const { return heap.at(ref); }
    bool context_inside(uint32_t ref) const { return ref > heap.text && ref <= heap.heap_end; }
    bool stats_inside(uint32_t ref, uint32_t num_stats) const {
        return num_stats - 1u < 256u && ref > heap.text && ref <= heap.alloc_size - 6 * num_stats;
    }

    // One-symbol probability for the current one-symbol context; also sets
    // the high-bits flag from the previous symbol. Null for a damaged model.
    uint16_t* one_state_probability(uint8_t* ctx) {
        const uint8_t* s = ppm_one_state(ctx);
        const uint32_t suffix = ppm_suffix(ctx);
        if (!context_inside(suffix) || s[1] == 0 || s[1] > 128) return nullptr;
        hi_bits_flag = high_bits[found_state[0]];
        const uint32_t column = prev_success +
                                suffix_size_column[(ppm_num_stats(context(suffix)) - 1) & 0xFF] +
                                hi_bits_flag + 2 * high_bits[s[0]] +
                                ((static_cast<uint32_t>(run_length) >> 26) & 0x20);
        return &bin_summ[s[1] - 1][column];
    }

    // The SEE context for the current context, whose d = symbols - masked
    // symbols are unmasked, and the escape frequency to code with. Null for a
    // damaged model.
    PpmSee* see_context(uint8_t* ctx, uint32_t num_stats, uint32_t& escape_freq) {
        if (num_stats == 256) {
            escape_freq = 1;
            return &dummy_see;
        }
        const uint32_t d = num_stats - num_masked;
        const uint32_t suffix = ppm_suffix(ctx);
        if (!context_inside(suffix)) return nullptr;
        // Signed: a suffix that lost symbols in a rescale counts as not wider.
        const int32_t wider = static_cast<int32_t>(ppm_num_stats(context(suffix))) - static_cast<int32_t>(num_stats);
        PpmSee* see = &see_[see_row[d - 1]][(static_cast<int32_t>(d) < wider) +
                                             2 * (ppm_summ(ctx) < 11 * num_stats) +
                                             4 * (num_masked > d) + hi_bits_flag];
        escape_freq = see->take_mean();
        return see;
    }

    // Frequency updates after a found symbol; next_context() follows each.
    // After the first symbol of a several-symbol context was found.
    void update_first_found(uint32_t scale) {
        uint8_t* s = found_state;
        uint8_t* mc = context(min_context);
        prev_success = 2 * s[1] > scale;
        run_length += static_cast<int32_t>(prev_success);
        ppm_store16(mc + 2, ppm_summ(mc) + 4);
        s[1] = static_cast<uint8_t>(s[1] + 4);
        if (s[1] > kPpmMaxFreq) rescale();
    }
    // After a later symbol of a several-symbol context was found.
    void update_later_found() {
        uint8_t* s = found_state;
        uint8_t* mc = context(min_context);
        s[1] = static_cast<uint8_t>(s[1] + 4);
        ppm_store16(mc + 2, ppm_summ(mc) + 4);
        if (s[1] > s[-5]) {
            ppm_swap_states(s, s - 6);
            found_state = s -= 6;
            if (s[1] > kPpmMaxFreq) rescale();
        }
    }
    // After the symbol of a one-symbol context was found.
    void update_one_state_found() {
        uint8_t* s = found_state;
        s[1] = static_cast<uint8_t>(s[1] + (s[1] < 128));
        prev_success = 1;
        ++run_length;
    }
    // After a symbol was found below masked symbols (through SEE).
    void update_masked_found() {
        uint8_t* s = found_state;
        uint8_t* mc = context(min_context);
        s[1] = static_cast<uint8_t>(s[1] + 4);
        ppm_store16(mc + 2, ppm_summ(mc) + 4);
        if (s[1] > kPpmMaxFreq) rescale();
        ++escape_count;
        run_length = init_run_length;
    }
    // Moves on from the found state: straight to its successor when the model
    // is at its top order and the successor is a context, else through the
    // full model update.
    bool next_context() {
        const uint32_t successor = ppm_successor(found_state);
        if (order_fall == 0 && successor > heap.text) {
            min_context = max_context = successor;
            return true;
        }
        return update_and_unmask();
    }

    // Starts fetching the context a state leads to while the current symbol
    // is still being worked on: the next symbol usually starts there.
    void prefetch_successor(const uint8_t* state) const { prefetch_context(ppm_successor(state)); }

    // Starts fetching a context record that is needed soon.
    void prefetch_context(uint32_t ref) const {
#if defined(__GNUC__)
        if (ref <= heap.heap_end) __builtin_prefetch(heap.at(ref));
#else
        (void)ref;
#endif
    }

    // Marks all symbols of the states [first, first + count) as masked.
    void mask_states(const uint8_t* first, uint32_t count) {
        for (uint32_t i = 0; i < count; ++i) char_mask[first[6 * i]] = escape_count;
    }
    bool masked(uint8_t symbol) const { return char_mask[symbol] == escape_count; }

    PpmSubAllocator heap;

    // Model state.
    uint32_t min_context = 0;  // current context
    uint32_t max_context = 0;  // top context
    uint8_t* found_state = nullptr;
    uint32_t max_order = 0;
    uint32_t order_fall = 0;
    int32_t run_length = 0;
    int32_t init_run_length = 0;
    uint32_t init_escape = 0;
    uint32_t prev_success = 0;
    uint32_t hi_bits_flag = 0;
    uint32_t num_masked = 0;
    uint8_t escape_count = 0;
    uint8_t char_mask[256];

    // Restarts since the model started (for tests and statistics).
    uint32_t restart_count = 0;

    // Tables.
    uint8_t see_row[256];
    uint8_t suffix_size_column[256];
    uint8_t high_bits[256];
    uint16_t bin_summ[128][64];
    PpmSee see_[25][16];
    PpmSee dummy_see;

private:
    // Result of create_successors when the model is damaged.
    static constexpr uint32_t kDamaged = 0xFFFFFFFFu;

    bool update_model();
    bool update_and_unmask();
    uint32_t create_successors(bool first, uint8_t* suffix_state);
    void rescale();
    void restart_after_exhaustion() {
        restart();
        escape_count = 0;
    }
};

}  // namespace mv
