// Decoding one symbol of the text model with any range decoder that offers
//   uint32_t get_threshold(uint32_t total)  count in [0, total) for the next
//       symbol (range /= total first); any value >= total when the data is
//       damaged or range / total is 0
//   void decode(uint32_t start, uint32_t size)  narrow to [start, start+size)
//   uint32_t decode_bit(uint32_t size0)  0 or 1 on a 14-bit scale, narrowed
//   void normalize()
// The format's carryless coder is ppm_range_decoder.h; tests drive the same
// model with another coder to compare it with an independent implementation.
//
// Masking uses the escape counter: a symbol counts as masked while its mask
// entry equals the counter, so unmasking all symbols is one increment.
#pragma once
#include <cstdint>

#include "unpack/ppm_context_model.h"

namespace mv {

#if defined(__GNUC__)
#define MV_PPM_UNLIKELY(x) __builtin_expect(!!(x), 0)
#else
#define MV_PPM_UNLIKELY(x) (x)
#endif

// The next symbol 0..255, or -1 for damaged data (the model is then left
// part-way through an update and must not be used further).
template <class RangeDecoder>
int ppm_decode_symbol(PpmContextModel& m, RangeDecoder& rc) {
    uint32_t ctx_ref = m.min_context;
    if (MV_PPM_UNLIKELY(!m.context_inside(ctx_ref))) return -1;
    uint8_t* ctx = m.context(ctx_ref);
    uint32_t ns = ppm_num_stats(ctx);
    uint8_t symbol;

    if (ns != 1) {
        const uint32_t stats_ref = ppm_stats(ctx);
        if (MV_PPM_UNLIKELY(!m.stats_inside(stats_ref, ns))) return -1;
        uint8_t* s = m.context(stats_ref);
        const uint32_t scale = ppm_summ(ctx);
        const uint32_t count = rc.get_threshold(scale);
        if (MV_PPM_UNLIKELY(count >= scale)) return -1;
        uint32_t high = s[1];
        if (count < high) {
            m.prefetch_successor(s);
            rc.decode(0, high);
            m.found_state = s;
            symbol = s[0];
            m.update_first_found(scale);
            goto found;
        }
        m.prev_success = 0;
        for (uint32_t i = 1; i < ns; ++i) {
            s += 6;
            high += s[1];
            if (high > count) {
                m.prefetch_successor(s);
                rc.decode(high - s[1], s[1]);
                m.found_state = s;
                symbol = s[0];
                m.update_later_found();
                goto found;
            }
        }
        m.hi_bits_flag = m.high_bits[m.found_state[0]];
        rc.decode(high, scale - high);
        rc.normalize();
        m.num_masked = ns;
        m.mask_states(m.context(stats_ref), ns);
    } else {
        uint8_t* s = ppm_one_state(ctx);
        m.prefetch_successor(s);  // overlaps the fetch of the suffix below
        uint16_t* prob = m.one_state_probability(ctx);
        if (MV_PPM_UNLIKELY(prob == nullptr)) return -1;
        const uint32_t b = *prob;
        if (rc.decode_bit(b) == 0) {
            *prob = static_cast<uint16_t>(b + (1u << kPpmIntervalBits) - ((b + 32) >> 7));
            m.found_state = s;
            symbol = s[0];
            m.update_one_state_found();
            goto found;
        }
        rc.normalize();
        *prob = static_cast<uint16_t>(b - ((b + 32) >> 7));
        m.init_escape = kPpmEscapeByProbability[*prob >> 10];
        m.num_masked = 1;
        m.char_mask[s[0]] = m.escape_count;
        m.prev_success = 0;
    }

    {
        // Escapes: walk down the suffixes to a context with unmasked symbols
        // and code among those, with the escape frequency from SEE.
        uint8_t* unmasked[256];
        unsigned steps = 0;
        for (;;) {
            const uint32_t masked_count = m.num_masked;
            do {
                if (MV_PPM_UNLIKELY(++steps > 4 * kPpmMaxOrder)) return -1;  // no sound model is this deep
                ++m.order_fall;
                ctx_ref = ppm_suffix(ctx);
                if (MV_PPM_UNLIKELY(!m.context_inside(ctx_ref))) return -1;
                ctx = m.context(ctx_ref);
                ns = ppm_num_stats(ctx);
            } while (ns == masked_count);
            m.min_context = ctx_ref;
            const uint32_t stats_ref = ppm_stats(ctx);
            if (MV_PPM_UNLIKELY(ns < masked_count || !m.stats_inside(stats_ref, ns))) return -1;

            uint32_t scale;
            PpmSee* see = m.see_context(ctx, ns, scale);
            if (MV_PPM_UNLIKELY(see == nullptr)) return -1;
            const uint32_t want = ns - masked_count;
            const uint8_t stamp = m.escape_count;
            const uint8_t* const mask = m.char_mask;
            uint32_t taken = 0;
            uint32_t high = 0;
            uint8_t* s = m.context(stats_ref);
            // Branch-free: every state is stored, only unmasked ones advance.
            for (uint8_t* const end = s + 6 * ns; s != end && taken != want; s += 6) {
                const uint32_t keep = mask[s[0]] != stamp;
                unmasked[taken] = s;
                high += s[1] & (0u - keep);
                taken += keep;
            }
            if (MV_PPM_UNLIKELY(taken != want)) return -1;
            scale += high;
            const uint32_t count = rc.get_threshold(scale);
            if (MV_PPM_UNLIKELY(count >= scale)) return -1;

            if (count < high) {
                uint32_t k = 0;
                uint32_t cumulative = unmasked[0][1];
                while (cumulative <= count) cumulative += unmasked[++k][1];
                s = unmasked[k];
                m.prefetch_successor(s);
                rc.decode(cumulative - s[1], s[1]);
                see->update();
                m.found_state = s;
                symbol = s[0];
                m.update_masked_found();
                goto found;
            }
            rc.decode(high, scale - high);
            rc.normalize();
            for (uint32_t k = 0; k < taken; ++k) m.char_mask[unmasked[k][0]] = m.escape_count;
            see->sum = static_cast<uint16_t>(see->sum + scale);
            m.num_masked = ns;
        }
    }

found:
    if (MV_PPM_UNLIKELY(!m.next_context())) return -1;
    rc.normalize();
    return symbol;
}

#undef MV_PPM_UNLIKELY

}  // namespace mv
