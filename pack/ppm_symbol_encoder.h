// Encoding one symbol with the text model (unpack/ppm_context_model.h): the
// mirror of ppm_symbol_decoder.h, making the same model updates in the same
// order, with any range encoder that offers
//   void encode(uint32_t start, uint32_t size, uint32_t total)
//   void encode_bit(uint32_t bit, uint32_t size0)   (14-bit scale)
// each normalising itself. pack/ppm_range_encoder.h is the format's coder.
#pragma once
#include <cstdint>

#include "unpack/ppm_context_model.h"

namespace mv {

// Codes `symbol` (0..255). False only if the model is unusable (never for a
// model that the encoder alone drives). A symbol of -1 escapes down past the
// root (an end mark some streams use); the model is then left mid-update.
template <class RangeEncoder>
bool ppm_encode_symbol(PpmContextModel& m, RangeEncoder& rc, int symbol) {
    uint8_t* ctx = m.context(m.min_context);
    uint32_t ns = ppm_num_stats(ctx);

    if (ns != 1) {
        uint8_t* s = m.context(ppm_stats(ctx));
        const uint32_t scale = ppm_summ(ctx);
        if (s[0] == symbol) {
            rc.encode(0, s[1], scale);
            m.found_state = s;
            m.update_first_found(scale);
            return m.next_context();
        }
        m.prev_success = 0;
        uint32_t low = s[1];
        for (uint32_t i = 1; i < ns; ++i) {
            s += 6;
            if (s[0] == symbol) {
                rc.encode(low, s[1], scale);
                m.found_state = s;
                m.update_later_found();
                return m.next_context();
            }
            low += s[1];
        }
        m.hi_bits_flag = m.high_bits[m.found_state[0]];
        rc.encode(low, scale - low, scale);
        m.num_masked = ns;
        m.mask_states(m.context(ppm_stats(ctx)), ns);
    } else {
        uint16_t* prob = m.one_state_probability(ctx);
        if (prob == nullptr) return false;
        uint8_t* s = ppm_one_state(ctx);
        const uint32_t b = *prob;
        if (s[0] == symbol) {
            rc.encode_bit(0, b);
            *prob = static_cast<uint16_t>(b + (1u << kPpmIntervalBits) - ((b + 32) >> 7));
            m.found_state = s;
            m.update_one_state_found();
            return m.next_context();
        }
        rc.encode_bit(1, b);
        *prob = static_cast<uint16_t>(b - ((b + 32) >> 7));
        m.init_escape = kPpmEscapeByProbability[*prob >> 10];
        m.num_masked = 1;
        m.char_mask[s[0]] = m.escape_count;
        m.prev_success = 0;
    }

    for (;;) {
        const uint32_t masked_count = m.num_masked;
        do {
            ++m.order_fall;
            const uint32_t suffix = ppm_suffix(ctx);
            if (suffix == 0) return symbol < 0;
            ctx = m.context(suffix);
            m.min_context = suffix;
            ns = ppm_num_stats(ctx);
        } while (ns == masked_count);

        uint32_t escape_freq;
        PpmSee* see = m.see_context(ctx, ns, escape_freq);
        if (see == nullptr) return false;
        uint8_t* s = m.context(ppm_stats(ctx));
        uint8_t* const end = s + 6 * ns;
        uint32_t total = 0;
        uint8_t* hit = nullptr;
        uint32_t hit_low = 0;
        uint32_t seen = 0;
        const uint32_t want = ns - masked_count;
        // The decoder sums only the first `want` unmasked states.
        for (; s != end && seen != want; s += 6) {
            if (m.masked(s[0])) continue;
            if (s[0] == symbol) {
                hit = s;
                hit_low = total;
            }
            total += s[1];
            ++seen;
        }
        if (hit != nullptr) {
            rc.encode(hit_low, hit[1], total + escape_freq);
            see->update();
            m.found_state = hit;
            m.update_masked_found();
            return m.next_context();
        }
        rc.encode(total, escape_freq, total + escape_freq);
        see->sum = static_cast<uint16_t>(see->sum + total + escape_freq);
        for (s = m.context(ppm_stats(ctx)), seen = 0; s != end && seen != want; s += 6) {
            if (m.masked(s[0])) continue;
            m.char_mask[s[0]] = m.escape_count;
            ++seen;
        }
        m.num_masked = ns;
    }
}

}  // namespace mv
