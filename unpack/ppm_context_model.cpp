// Model start and restart, the model update after each symbol (frequency
// inheritance into the suffix, new states in every context between the top
// and the current one, successor contexts), and rescaling of a context whose
// frequencies grew too large. Every arithmetic detail here is part of the
// format: encoder and decoder must reach the same statistics bit for bit.
#include "unpack/ppm_context_model.h"

namespace mv {
namespace {

// Initial escape estimates of one-symbol contexts, by column group.
constexpr uint16_t kInitialBinaryEscape[8] = {0x3CDD, 0x1F3F, 0x59BF, 0x48F3,
                                              0x64A1, 0x5ABC, 0x6632, 0x6051};

}  // namespace

PpmContextModel::PpmContextModel() {
    std::memset(char_mask, 0, sizeof char_mask);
    std::memset(bin_summ, 0, sizeof bin_summ);
    std::memset(see_, 0, sizeof see_);
    dummy_see = PpmSee{0, kPpmSeePeriodBits, 64};

    // see_row: 0, 1, 2, then runs of 1, 2, 3, ... entries per value.
    unsigned i = 0;
    for (; i < 3; ++i) see_row[i] = static_cast<uint8_t>(i);
    for (unsigned m = i, k = 1; i < 256; ++i) {
        see_row[i] = static_cast<uint8_t>(m);
        if (--k == 0) k = (++m) - 2;
    }
    suffix_size_column[0] = 0;
    suffix_size_column[1] = 2;
    std::memset(suffix_size_column + 2, 4, 9);
    std::memset(suffix_size_column + 11, 6, 256 - 11);
    std::memset(high_bits, 0, 0x40);
    std::memset(high_bits + 0x40, 8, 0x100 - 0x40);
}

bool PpmContextModel::start(uint32_t heap_bytes, unsigned order) {
    if (!heap.make_heap(heap_bytes)) return false;
    escape_count = 1;
    max_order = order;
    restart_count = 0;
    restart();
    restart_count = 0;
    dummy_see = PpmSee{0, kPpmSeePeriodBits, 64};
    return true;
}

void PpmContextModel::restart() {
    std::memset(char_mask, 0, sizeof char_mask);
    heap.reset();
    ++restart_count;

    init_run_length = -static_cast<int32_t>(max_order < 12 ? max_order : 12) - 1;
    // The root: all 256 symbols with frequency 1. The heap is empty, so both
    // allocations come from the free area and cannot fail.
    const uint32_t root = heap.alloc_context();
    const uint32_t stats = heap.alloc_units(kPpmUnitClasses - 1);
    uint8_t* c = context(root);
    ppm_store16(c, 256);
    ppm_store16(c + 2, 256 + 1);
    ppm_store32(c + 4, stats);
    ppm_store32(c + 8, 0);
    uint8_t* s = context(stats);
    for (unsigned i = 0; i < 256; ++i, s += 6) {
        s[0] = static_cast<uint8_t>(i);
        s[1] = 1;
        ppm_set_successor(s, 0);
    }
    min_context = max_context = root;
    found_state = context(stats);
    order_fall = max_order;
    run_length = init_run_length;
    prev_success = 0;

    for (unsigned row = 0; row < 128; ++row)
        for (unsigned k = 0; k < 8; ++k) {
            const uint16_t v = static_cast<uint16_t>(kPpmBinScale - kInitialBinaryEscape[k] / (row + 2));
            for (unsigned m = 0; m < 64; m += 8) bin_summ[row][k + m] = v;
        }
    for (unsigned row = 0; row < 25; ++row)
        for (unsigned k = 0; k < 16; ++k) see_[row][k].init(5 * row + 10);
}

// Frequencies above the limit: halve them all (keeping the array sorted by
// frequency), drop states that reach 0, and fold a context left with one
// state into its inline form.
void PpmContextModel::rescale() {
    uint8_t* mc = context(min_context);
    const uint32_t old_count = ppm_num_stats(mc);
    const uint32_t stats_ref = ppm_stats(mc);
    uint8_t* stats = context(stats_ref);
    uint8_t* s = found_state;

    // Found state to the front.
    {
        uint8_t tmp[6];
        std::memcpy(tmp, s, 6);
        std::memmove(stats + 6, stats, static_cast<size_t>(s - stats));
        std::memcpy(stats, tmp, 6);
    }
    uint32_t escape_freq = ppm_summ(mc) - stats[1];
    const uint32_t adder = order_fall != 0;
    stats[1] = static_cast<uint8_t>((stats[1] + 4 + adder) >> 1);
    uint32_t sum = stats[1];

    s = stats;
    for (uint32_t i = 1; i < old_count; ++i) {
        s += 6;
        escape_freq -= s[1];
        s[1] = static_cast<uint8_t>((s[1] + adder) >> 1);
        sum += s[1];
        if (s[1] > s[-5]) {
            uint8_t tmp[6];
            std::memcpy(tmp, s, 6);
            uint8_t* t = s;
            do {
                std::memcpy(t, t - 6, 6);
                t -= 6;
            } while (t != stats && tmp[1] > t[-5]);
            std::memcpy(t, tmp, 6);
        }
    }

    if (s[1] == 0) {
        uint32_t zeros = 0;
        do {
            ++zeros;
            s -= 6;
        } while (s[1] == 0);
        escape_freq += zeros;
        const uint32_t new_count = old_count - zeros;
        ppm_store16(mc, new_count);
        if (new_count == 1) {
            uint8_t tmp[6];
            std::memcpy(tmp, stats, 6);
            do {
                tmp[1] = static_cast<uint8_t>(tmp[1] - (tmp[1] >> 1));
                escape_freq >>= 1;
            } while (escape_freq > 1);
            heap.free_units(stats_ref, (old_count + 1) >> 1);
            std::memcpy(ppm_one_state(mc), tmp, 6);
            found_state = ppm_one_state(mc);
            return;
        }
        const uint32_t n0 = (old_count + 1) >> 1;
        const uint32_t n1 = (new_count + 1) >> 1;
        if (n0 != n1) ppm_store32(mc + 4, heap.shrink_units(stats_ref, n0, n1));
    }
    ppm_store16(mc + 2, sum + escape_freq - (escape_freq >> 1));
    found_state = context(ppm_stats(mc));
}

// Builds the chain of one-symbol contexts that the found state's symbol leads
// to, from the current context down through its suffixes while their states
// for that symbol still point at the same text position. `first`: called at
// the top order (the found state itself gets no new context). `suffix_state`:
// the found symbol's state in the current context's suffix when the caller
// already knows it. Returns the new (or reached) context, 0 when memory ran
// out or the format's sanity rule fails (the caller restarts), kDamaged for a
// reference outside the heap.
uint32_t PpmContextModel::create_successors(bool first, uint8_t* suffix_state) {
    uint8_t* const fs = found_state;
    const uint8_t symbol = fs[0];
    const uint32_t up_branch = ppm_successor(fs);
    uint8_t* recorded[kPpmMaxOrder];
    unsigned count = 0;
    uint32_t c_ref = min_context;
    uint8_t* c = context(c_ref);
    prefetch_context(up_branch);  // its text byte is read after the walk

    if (!first) recorded[count++] = fs;
    while (ppm_suffix(c) != 0) {
        const uint32_t suffix = ppm_suffix(c);
        if (!context_inside(suffix)) return kDamaged;
        c_ref = suffix;
        c = context(c_ref);
        prefetch_context(ppm_suffix(c));  // the next step's context, while this one's states load
        uint8_t* s;
        if (suffix_state != nullptr) {
            s = suffix_state;
            suffix_state = nullptr;
        } else if (ppm_num_stats(c) != 1) {
            const uint32_t n = ppm_num_stats(c);
            if (!stats_inside(ppm_stats(c), n)) return kDamaged;
            s = context(ppm_stats(c));
            uint8_t* const end = s + 6 * n;
            while (s[0] != symbol) {
                s += 6;
                if (s == end) return kDamaged;
            }
        } else {
            s = ppm_one_state(c);
        }
        const uint32_t successor = ppm_successor(s);
        if (successor != up_branch) {
            c_ref = successor;
            if (c_ref == 0 || c_ref > heap.heap_end) return kDamaged;
            c = context(c_ref);
            break;
        }
        // Deeper than the maximum order cannot happen in a sound model.
        if (count == kPpmMaxOrder) return 0;
        recorded[count++] = s;
    }
    if (count == 0) return c_ref;

    const uint32_t c_count = ppm_num_stats(c);
    if (c_count != 1 && c_ref <= heap.text) return 0;
    if (up_branch == 0 || up_branch >= heap.alloc_size) return kDamaged;

    uint8_t up_state[6];
    up_state[0] = heap.at(up_branch)[0];
    ppm_set_successor(up_state, up_branch + 1);
    if (c_count == 1) {
        up_state[1] = ppm_one_state(c)[1];
    } else {
        if (!stats_inside(ppm_stats(c), c_count)) return kDamaged;
        const uint8_t* s = context(ppm_stats(c));
        const uint8_t* const end = s + 6 * c_count;
        while (s[0] != up_state[0]) {
            s += 6;
            if (s == end) return kDamaged;
        }
        const uint32_t cf = s[1] - 1u;
        const uint32_t s0 = ppm_summ(c) - c_count - cf;
        if (s0 == 0) return kDamaged;
        up_state[1] = static_cast<uint8_t>(1 + ((2 * cf <= s0) ? (5 * cf > s0) : ((2 * cf + 3 * s0 - 1) / (2 * s0))));
    }

    do {
        const uint32_t child = heap.alloc_context();
        if (child == 0) return 0;
        uint8_t* n = context(child);
        ppm_store16(n, 1);
        std::memcpy(ppm_one_state(n), up_state, 6);
        ppm_store32(n + 8, c_ref);
        ppm_set_successor(recorded[--count], child);
        c_ref = child;
    } while (count != 0);
    return c_ref;
}

// The model update, then a fresh mask when the escape counter wrapped or a
// restart reset it.
bool PpmContextModel::update_and_unmask() {
    if (!update_model()) return false;
    if (escape_count == 0) {
        std::memset(char_mask, 0, sizeof char_mask);
        escape_count = 1;
    }
    return true;
}

bool PpmContextModel::update_model() {
    uint8_t* const fs = found_state;
    const uint8_t fs_symbol = fs[0];
    const uint32_t fs_freq = fs[1];
    uint32_t fs_successor = ppm_successor(fs);
    uint8_t* const mc = context(min_context);
    uint8_t* p = nullptr;
    // Both are needed after the suffix work below; start fetching them now.
    if (max_context != min_context) prefetch_context(max_context);
    if (fs_successor > heap.text) prefetch_context(fs_successor);

    // Inheritance: the symbol gains in the suffix too.
    const uint32_t mc_suffix = ppm_suffix(mc);
    if (fs_freq < kPpmMaxFreq / 4 && mc_suffix != 0) {
        if (!context_inside(mc_suffix)) return false;
        uint8_t* pc = context(mc_suffix);
        prefetch_context(ppm_suffix(pc));  // where successor creation walks next
        const uint32_t n = ppm_num_stats(pc);
        if (n != 1) {
            if (!stats_inside(ppm_stats(pc), n)) return false;
            p = context(ppm_stats(pc));
            if (p[0] != fs_symbol) {
                uint8_t* const end = p + 6 * n;
                do {
                    p += 6;
                    if (p == end) return false;
                } while (p[0] != fs_symbol);
                if (p[1] >= p[-5]) {
                    ppm_swap_states(p, p - 6);
                    p -= 6;
                }
            }
            if (p[1] < kPpmMaxFreq - 9) {
                p[1] = static_cast<uint8_t>(p[1] + 2);
                ppm_store16(pc + 2, ppm_summ(pc) + 2);
            }
        } else {
            p = ppm_one_state(pc);
            p[1] = static_cast<uint8_t>(p[1] + (p[1] < 32));
        }
    }

    if (order_fall == 0) {
        const uint32_t c = create_successors(true, p);
        if (c == kDamaged) return false;
        if (c == 0) {
            restart_after_exhaustion();
            return true;
        }
        ppm_set_successor(fs, c);
        min_context = max_context = c;
        return true;
    }

    heap.at(heap.text)[0] = fs_symbol;
    uint32_t successor = ++heap.text;
    if (heap.text >= heap.units_start) {
        restart_after_exhaustion();
        return true;
    }

    if (fs_successor != 0) {
        if (fs_successor <= heap.text) {
            const uint32_t c = create_successors(false, p);
            if (c == kDamaged) return false;
            if (c == 0) {
                restart_after_exhaustion();
                return true;
            }
            fs_successor = c;
        }
        if (--order_fall == 0) {
            successor = fs_successor;
            if (max_context != min_context) --heap.text;
        }
    } else {
        ppm_set_successor(fs, successor);
        fs_successor = min_context;
    }

    const uint32_t ns = ppm_num_stats(mc);
    const uint32_t s0 = ppm_summ(mc) - ns - (fs_freq - 1);
    unsigned steps = 0;
    for (uint32_t c_ref = max_context; c_ref != min_context;) {
        if (!context_inside(c_ref) || ++steps > 2 * kPpmMaxOrder + 2) return false;
        uint8_t* c = context(c_ref);
        prefetch_context(ppm_suffix(c));
        uint32_t n1 = ppm_num_stats(c);
        if (n1 != 1) {
            // The array has room for one more state (odd count) or gets it below.
            if (n1 >= 256 || !stats_inside(ppm_stats(c), n1 + (n1 & 1))) return false;
            if ((n1 & 1) == 0) {
                // An even count fills its units: the array grows by one unit.
                const uint32_t grown = heap.expand_units(ppm_stats(c), n1 >> 1);
                if (grown == 0) {
                    restart_after_exhaustion();
                    return true;
                }
                if (!stats_inside(grown, n1 + 1)) return false;
                ppm_store32(c + 4, grown);
            }
            const uint32_t summ = ppm_summ(c);
            ppm_store16(c + 2, summ + (2 * n1 < ns) + 2 * ((4 * n1 <= ns) & (summ <= 8 * n1)));
        } else {
            const uint32_t array = heap.alloc_units(0);
            if (array == 0) {
                restart_after_exhaustion();
                return true;
            }
            uint8_t* s = context(array);
            std::memcpy(s, ppm_one_state(c), 6);
            ppm_store32(c + 4, array);
            if (s[1] < kPpmMaxFreq / 4 - 1)
                s[1] = static_cast<uint8_t>(s[1] << 1);
            else
                s[1] = kPpmMaxFreq - 4;
            ppm_store16(c + 2, s[1] + init_escape + (ns > 3));
        }

        const uint32_t summ = ppm_summ(c);
        uint32_t cf = 2 * fs_freq * (summ + 6);
        const uint32_t sf = s0 + summ;
        if (cf < 6 * sf) {
            cf = 1 + (cf > sf) + (cf >= 4 * sf);
            ppm_store16(c + 2, summ + 3);
        } else {
            cf = 4 + (cf >= 9 * sf) + (cf >= 12 * sf) + (cf >= 15 * sf);
            ppm_store16(c + 2, summ + cf);
        }
        uint8_t* s = context(ppm_stats(c)) + 6 * n1;
        s[0] = fs_symbol;
        s[1] = static_cast<uint8_t>(cf);
        ppm_set_successor(s, successor);
        ppm_store16(c, n1 + 1);
        c_ref = ppm_suffix(c);
    }
    max_context = min_context = fs_successor;
    return true;
}

}  // namespace mv
