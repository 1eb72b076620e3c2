// Built-in forms of the seven standard filter programs. They compute exactly
// what the programs compute over the machine's memory, but as straight loops:
// the x86 filters look for the opcode bytes eight at a time, the others run
// one pass per channel with no address masking, which is safe because every
// filter first checks that its block and parameters keep all accesses inside
// the memory. When they would not, the filter refuses and changes nothing
// (we skip rather than clamp: a clamped filter would still produce wrong
// bytes, and skipping keeps the damaged block visible to the CRC check).
#include "unpack/standard_filters.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
// 64-bit x86 builds also carry a form of the x86 filter for processors with
// AVX2, BMI1 and POPCNT, chosen at run time (the rest stays baseline code).
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define MV_X86_FILTER_WIDE 1
#include <immintrin.h>
#endif

#include "common/cpu_features.h"
#include "unpack/filter_vm.h"
#include "unpack/vm_memory_access.h"

namespace mv {

namespace {

// Opcode map of 64 bytes at p: bit k is set when p[k] is E8 (or E8 or E9
// when e9). The map is computed from the bytes as they are; the operands
// rewritten later are never looked at as opcodes, so a map made before
// them stays right.
#if defined(__SSE2__)
inline uint64_t call_opcode_map(const uint8_t* p, bool e9) {
    const __m128i keep = _mm_set1_epi8(static_cast<char>(e9 ? 0xFE : 0xFF));
    const __m128i opcode = _mm_set1_epi8(static_cast<char>(0xE8));
    uint64_t map = 0;
    for (uint32_t k = 0; k < 4; ++k) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
        const __m128i eq = _mm_cmpeq_epi8(_mm_and_si128(v, keep), opcode);
        map |= static_cast<uint64_t>(static_cast<uint32_t>(_mm_movemask_epi8(eq))) << (16 * k);
    }
    return map;
}
#else
inline uint64_t call_opcode_map(const uint8_t* p, bool e9) {
    constexpr uint64_t kLow7 = 0x7F7F7F7F7F7F7F7Full;
    const uint64_t keep = e9 ? 0xFEFEFEFEFEFEFEFEull : ~0ull;
    uint64_t map = 0;
    for (uint32_t k = 0; k < 8; ++k) {
        uint64_t w = 0;
        for (uint32_t b = 0; b < 8; ++b) w |= static_cast<uint64_t>(p[8 * k + b]) << (8 * b);
        // The high bit of each byte that equals the opcode, exactly (no
        // carry from one byte into the next); then one bit per byte.
        const uint64_t x = (w & keep) ^ 0xE8E8E8E8E8E8E8E8ull;
        const uint64_t high = ~(((x & kLow7) + kLow7) | x | kLow7);
        map |= (((high >> 7) * 0x0102040810204080ull) >> 56) << (8 * k);
    }
    return map;
}
#endif

inline uint32_t lowest_set_bit(uint64_t m) {
#if defined(__GNUC__) || defined(__clang__)
    return static_cast<uint32_t>(__builtin_ctzll(m));
#else
    uint32_t k = 0;
    while ((m & 1) == 0) m >>= 1, ++k;
    return k;
#endif
}

// The calls taken in one 64-byte map: a hit is skipped when it lies inside
// the operand of the taken hit before it (the four bytes behind it).
// Hits five or more bytes apart are all taken, which is what program code
// nearly always gives; only a map with closer hits walks them one by one.
inline uint64_t taken_calls(uint64_t hits) {
    // The bits one to four places above each hit.
    uint64_t near = hits | (hits << 1);
    near |= near << 2;
    if ((hits & (near << 1)) == 0) return hits;
    uint64_t taken = 0;
    while (hits != 0) {
        const uint32_t k = lowest_set_bit(hits);
        taken |= 1ull << k;
        hits = k + 5 >= 64 ? 0 : hits & (~0ull << (k + 5));
    }
    return taken;
}

// The operand of one call at i (o its position in the output file), made
// relative again without a branch on its value (which case applies depends
// on the data); one that keeps its value is stored unchanged.
inline void rewrite_call(uint8_t* mem, uint32_t i, uint32_t o) {
    const uint32_t a = vm_load32(mem + i);
    const bool wraps_back = static_cast<int32_t>(a) < 0 && static_cast<int32_t>(a + o) >= 0;
    const uint32_t add = wraps_back ? 0x1000000u : 0u;
    const uint32_t sub = a < 0x1000000u ? o : 0u;
    vm_store32(mem + i, a + add - sub);
}

// x86 calls (and jumps): absolute targets written by the packer become
// relative again. The block is searched 64 bytes at a time through an
// opcode map, a chunk of maps at a time: the calls taken in each map (the
// four bits behind a taken call near a map's end are carried into the
// next) are listed first, four positions per map without a branch on how
// many there are, and the operands are rewritten from the list after. So
// neither the unpredictable number of calls per map nor a chain from call
// to call sets the pace. The maps are made from the bytes as they are: the
// operands rewritten later are never looked at as opcodes. The map looks
// up to 63 bytes past the last opcode position, which stays inside the
// machine's memory (blocks are shorter than the in-place limit). Map gives
// the opcode map; kCount says whether the list's length may be advanced by
// a population count of the map (a single instruction) instead of step by
// step.
template <uint64_t (*Map)(const uint8_t*, bool), bool kCount>
__attribute__((always_inline)) inline void filter_x86_with(uint8_t* mem, uint32_t length, uint32_t file_pos, bool e9) {
    if (length >= kInPlaceFilterLimit || length <= 4) return;
    const uint32_t end = length - 4;  // opcodes at i with i + 4 < length
    constexpr uint32_t kChunk = 4096;
    // Taken calls are five bytes apart at least; four more entries for the
    // unconditional writes behind the last map.
    uint32_t list[kChunk / 5 + 8];
    uint64_t carry = 0;  // map bits that lie inside an operand from the map before
    for (uint32_t chunk = 0; chunk < end; chunk += kChunk) {
        const uint32_t chunk_end = end - chunk < kChunk ? end : chunk + kChunk;
        uint32_t n = 0;
        for (uint32_t base = chunk; base < chunk_end; base += 64) {
            uint64_t hits = Map(mem + base, e9) & ~carry;
            if (end - base < 64) hits &= (1ull << (end - base)) - 1;
            uint64_t t = taken_calls(hits);
            // A taken call at bit 60 + j (at most one: they are five apart)
            // covers bits 0..j of the next map.
            const uint64_t spill = t >> 60;
            carry = spill != 0 ? 2 * spill - 1 : 0;
            if constexpr (kCount) {
                const uint32_t count = static_cast<uint32_t>(__builtin_popcountll(t));
                uint32_t* out = list + n;
                for (uint32_t r = 0; r < 4; ++r) {
                    out[r] = base + lowest_set_bit(t | (1ull << 63)) + 1;
                    t &= t - 1;
                }
                if (count > 4) {
                    out += 4;
                    while (t != 0) {
                        *out++ = base + lowest_set_bit(t) + 1;
                        t &= t - 1;
                    }
                }
                n += count;
            } else {
                for (uint32_t r = 0; r < 4; ++r) {
                    list[n] = base + lowest_set_bit(t | (1ull << 63)) + 1;
                    n += t != 0;
                    t &= t - 1;
                }
                while (t != 0) {
                    list[n++] = base + lowest_set_bit(t) + 1;
                    t &= t - 1;
                }
            }
        }
        for (uint32_t j = 0; j < n; ++j) rewrite_call(mem, list[j], list[j] + file_pos);
    }
}

#if defined(MV_X86_FILTER_WIDE)
#define MV_WIDE_TARGET __attribute__((target("avx2,bmi,popcnt")))
// The small helpers of the wide forms are inlined at every level of
// optimisation (the shipped modules build these filters at -O2).
#define MV_WIDE_INLINE MV_WIDE_TARGET __attribute__((always_inline)) inline

// The opcode map from two 32-byte compares.
MV_WIDE_TARGET inline uint64_t call_opcode_map_wide(const uint8_t* p, bool e9) {
    const __m256i keep = _mm256_set1_epi8(static_cast<char>(e9 ? 0xFE : 0xFF));
    const __m256i opcode = _mm256_set1_epi8(static_cast<char>(0xE8));
    const __m256i lo = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const __m256i hi = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));
    const uint32_t mlo = static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(_mm256_and_si256(lo, keep), opcode)));
    const uint32_t mhi = static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(_mm256_and_si256(hi, keep), opcode)));
    return (static_cast<uint64_t>(mhi) << 32) | mlo;
}

MV_WIDE_TARGET void filter_x86_wide(uint8_t* mem, uint32_t length, uint32_t file_pos, bool e9) {
    filter_x86_with<call_opcode_map_wide, true>(mem, length, file_pos, e9);
}

bool wide_filters_usable() {
    return detected_cpu_features().avx2_bmi_popcnt;
}
#endif

bool g_baseline_filters = false;

#if defined(MV_X86_FILTER_WIDE)
// The faster forms are taken unless a test asked for the baseline ones.
bool use_wide_filters() { return !g_baseline_filters && wide_filters_usable(); }
#endif

DecodeResult filter_x86(uint8_t* mem, uint32_t length, uint32_t file_pos, bool e9) {
    if (length >= kInPlaceFilterLimit) return DecodeResult::BadData;
#if defined(MV_X86_FILTER_WIDE)
    if (use_wide_filters()) {
        filter_x86_wide(mem, length, file_pos, e9);
        return DecodeResult::Done;
    }
#endif
    filter_x86_with<call_opcode_map, false>(mem, length, file_pos, e9);
    return DecodeResult::Done;
}

uint32_t get_bundle_bits(const uint8_t* bundle, uint32_t pos, uint32_t count) {
    return (vm_load32(bundle + pos / 8) >> (pos % 8)) & ((1u << count) - 1);
}

void set_bundle_bits(uint8_t* bundle, uint32_t pos, uint32_t count, uint32_t value) {
    const uint32_t mask = ((1u << count) - 1) << (pos % 8);
    uint32_t w = vm_load32(bundle + pos / 8);
    w = (w & ~mask) | ((value << (pos % 8)) & mask);
    vm_store32(bundle + pos / 8, w);
}

// Itanium bundles: the 20-bit branch displacements of slots whose template
// marks a branch, made relative to the bundle number again.
DecodeResult filter_itanium(uint8_t* mem, uint32_t length, uint32_t file_pos) {
    if (length >= kInPlaceFilterLimit) return DecodeResult::BadData;
    static const uint8_t kSlotMasks[16] = {4, 4, 6, 6, 0, 0, 7, 7, 4, 4, 0, 0, 4, 4, 0, 0};
    uint32_t f = file_pos >> 4;
    for (uint32_t i = 0; i + 21 < length; i += 16, ++f) {
        uint8_t* bundle = mem + i;
        const int32_t t = (bundle[0] & 0x1F) - 16;
        if (t < 0) continue;
        const uint32_t mask = kSlotMasks[t];
        for (uint32_t s = 0; s < 3; ++s) {
            if (!((mask >> s) & 1)) continue;
            const uint32_t p = 41 * s + 5;
            if (get_bundle_bits(bundle, p + 37, 4) != 5) continue;
            const uint32_t v = get_bundle_bits(bundle, p + 13, 20);
            set_bundle_bits(bundle, p + 13, 20, (v - f) & 0xFFFFF);
        }
    }
    return DecodeResult::Done;
}

// Delta: the input holds, channel after channel, the differences of each
// channel's bytes; the output (behind the input) interleaves the channels.
DecodeResult filter_delta(uint8_t* mem, uint32_t length, uint32_t channels) {
    vm_store32(mem + kVmOutputAddressAddress, length);
    if (length >= kCopyFilterLimit) return DecodeResult::BadData;
    const uint8_t* src = mem;
    uint8_t* dst = mem + length;
    const uint32_t used = channels < length ? channels : length;
    for (uint32_t c = 0; c < used; ++c) {
        uint8_t p = 0;
        if (used == 1) {
            for (uint32_t d = 0; d < length; ++d) dst[d] = p = static_cast<uint8_t>(p - src[d]);
            break;
        }
        for (uint64_t d = c; d < length; d += channels) dst[d] = p = static_cast<uint8_t>(p - *src++);
    }
    return DecodeResult::Done;
}

int32_t abs32(int32_t v) { return v < 0 ? -v : v; }

// One predicted byte: the neighbour (left, upper, upper left) nearest to
// left + upper - upper left, minus the input byte. Branch-free: the choice
// depends on the data and would be mispredicted.
inline uint32_t rgb_step(int32_t up, int32_t ul, int32_t left, uint8_t in) {
    const int32_t a = up - ul, b = left - ul;
    const int32_t pa = abs32(a), pb = abs32(b), pc = abs32(a + b);
    const bool take_left = (pa <= pb) & (pa <= pc);
    const int32_t other = pb <= pc ? up : ul;
    return static_cast<uint32_t>((take_left ? left : other) - in) & 0xFF;
}

#if defined(__SSE2__)
// One pixel of rgb_channels_together with the three channels in the low
// three 16-bit lanes (the fourth lane is ignored): the same choice as
// rgb_step, lane by lane, by masks.
inline __m128i rgb_pixel(__m128i up, __m128i ul, __m128i left, __m128i in) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i a = _mm_sub_epi16(up, ul), b = _mm_sub_epi16(left, ul);
    const __m128i ab = _mm_add_epi16(a, b);
    const __m128i pa = _mm_max_epi16(a, _mm_sub_epi16(zero, a));
    const __m128i pb = _mm_max_epi16(b, _mm_sub_epi16(zero, b));
    const __m128i pc = _mm_max_epi16(ab, _mm_sub_epi16(zero, ab));
    const __m128i not_left = _mm_or_si128(_mm_cmpgt_epi16(pa, pb), _mm_cmpgt_epi16(pa, pc));
    const __m128i take_ul = _mm_cmpgt_epi16(pb, pc);
    const __m128i other = _mm_or_si128(_mm_and_si128(take_ul, ul), _mm_andnot_si128(take_ul, up));
    const __m128i pred = _mm_or_si128(_mm_and_si128(not_left, other), _mm_andnot_si128(not_left, left));
    return _mm_and_si128(_mm_sub_epi16(pred, in), _mm_set1_epi16(0xFF));
}

// Four bytes at p as the low four 16-bit lanes.
inline __m128i load_pixel(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return _mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int32_t>(v)), _mm_setzero_si128());
}
#endif

#if defined(MV_X86_FILTER_WIDE)
// The RGB prediction turned around so that the left byte (the chain from
// pixel to pixel) meets as few operations as possible. For one byte, with
// a = up - ul and e = ul - 2a, the left byte q is kept when q <= min(up, e)
// or q >= max(up, e); between those bounds the choice is up or ul, by
// which side of a threshold near ul - a/2 q lies on (up when q >= ul - a/2
// for a > 0, when q <= ul - a/2 otherwise; ties as the comparisons of the
// plain form break them). The bounds, the threshold and the two outputs of
// the inner choice (each minus its input byte) come from the upper row
// alone and are made for a run of pixels first, 8 bytes at a time; then
// each pixel costs its left byte three comparisons, an and and two blends
// (the three channels in the lanes of one register), instead of the
// eleven dependent steps of the plain form.
constexpr uint32_t kRgbRun = 64;  // pixels per run of precomputed bounds
constexpr uint32_t kRgbMinRun = 8;  // shorter runs are left to the plain form

MV_WIDE_INLINE __m128i load_bytes_as_words(const uint8_t* p) {
    return _mm_cvtepu8_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)));
}

MV_WIDE_INLINE __m128i load_words(const int16_t* p) {
    return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
}

// Pixels k .. end - 1 (end below the last whole pixel, so a pixel's
// four-byte store never reaches past the output); the upper row lies at
// least kRgbMinRun pixels back (w >= 3 * kRgbMinRun), so a run of up to w / 3
// pixels reads only upper bytes written before the run. in[c] and p[c] are
// each channel's next input and left byte, and are advanced.
MV_WIDE_TARGET void rgb_pixels_wide(const uint8_t** in, uint8_t* d, uint32_t k, uint32_t end, uint32_t w,
                                    uint32_t* p) {
    const uint8_t* upper = d - w;
    const uint32_t run = std::min(w / 3, kRgbRun);
    constexpr uint32_t kSize = 3 * (kRgbRun + 8) + 8;
    alignas(16) int16_t lo[kSize], hi[kSize], split[kSize], over[kSize], under[kSize], input[kSize];
    // Eight pixels of input, the channels' eight bytes each in one register
    // (red and green in the low and high half of the first), become three
    // registers of eight interleaved 16-bit values by byte shuffles.
    alignas(16) static const uint8_t kFromRedGreen[3][16] = {
        {0, 128, 8, 128, 128, 128, 1, 128, 9, 128, 128, 128, 2, 128, 10, 128},
        {128, 128, 3, 128, 11, 128, 128, 128, 4, 128, 12, 128, 128, 128, 5, 128},
        {13, 128, 128, 128, 6, 128, 14, 128, 128, 128, 7, 128, 15, 128, 128, 128}};
    alignas(16) static const uint8_t kFromBlue[3][16] = {
        {128, 128, 128, 128, 0, 128, 128, 128, 128, 128, 1, 128, 128, 128, 128, 128},
        {2, 128, 128, 128, 128, 128, 3, 128, 128, 128, 128, 128, 4, 128, 128, 128},
        {128, 128, 5, 128, 128, 128, 128, 128, 6, 128, 128, 128, 128, 128, 7, 128}};
    const __m128i low_byte = _mm_set1_epi16(0xFF), one = _mm_set1_epi16(1);
    __m128i q = _mm_setr_epi16(static_cast<int16_t>(p[0]), static_cast<int16_t>(p[1]), static_cast<int16_t>(p[2]),
                               0, 0, 0, 0, 0);
    while (k < end) {
        const uint32_t np = std::min(run, end - k);
        const uint8_t* u = upper + 3 * k;
        // Whole groups of eight pixels; the bytes read past a channel's end
        // or the run's end lie inside the memory and land only in lanes no
        // pixel of the run uses.
        for (uint32_t g = 0; g < np; g += 8) {
            const __m128i red_green = _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(in[0] + g)),
                                                         _mm_loadl_epi64(reinterpret_cast<const __m128i*>(in[1] + g)));
            const __m128i blue = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(in[2] + g));
            for (uint32_t part = 0; part < 3; ++part) {
                const uint32_t i = 3 * g + 8 * part;
                const __m128i x = _mm_or_si128(
                    _mm_shuffle_epi8(red_green, _mm_load_si128(reinterpret_cast<const __m128i*>(kFromRedGreen[part]))),
                    _mm_shuffle_epi8(blue, _mm_load_si128(reinterpret_cast<const __m128i*>(kFromBlue[part]))));
                const __m128i up = load_bytes_as_words(u + i), ul = load_bytes_as_words(u + i - 3);
                const __m128i a = _mm_sub_epi16(up, ul);
                const __m128i e = _mm_sub_epi16(ul, _mm_add_epi16(a, a));
                // a <= 0: up wins below ul + (-a) / 2, else ul; a > 0: up wins
                // from ul - a / 2 on, else ul.
                const __m128i rising = _mm_cmpgt_epi16(a, _mm_setzero_si128());
                const __m128i s_fall = _mm_add_epi16(ul, _mm_srai_epi16(_mm_sub_epi16(_mm_setzero_si128(), a), 1));
                const __m128i s_rise = _mm_sub_epi16(_mm_sub_epi16(ul, _mm_srai_epi16(a, 1)), one);
                const __m128i up_out = _mm_and_si128(_mm_sub_epi16(up, x), low_byte);
                const __m128i ul_out = _mm_and_si128(_mm_sub_epi16(ul, x), low_byte);
                _mm_store_si128(reinterpret_cast<__m128i*>(lo + i), _mm_min_epi16(up, e));
                _mm_store_si128(reinterpret_cast<__m128i*>(hi + i), _mm_max_epi16(up, e));
                _mm_store_si128(reinterpret_cast<__m128i*>(split + i), _mm_blendv_epi8(s_fall, s_rise, rising));
                _mm_store_si128(reinterpret_cast<__m128i*>(over + i), _mm_blendv_epi8(ul_out, up_out, rising));
                _mm_store_si128(reinterpret_cast<__m128i*>(under + i), _mm_blendv_epi8(up_out, ul_out, rising));
                _mm_store_si128(reinterpret_cast<__m128i*>(input + i), x);
            }
        }
        in[0] += np, in[1] += np, in[2] += np;
        uint8_t* out = d + 3 * k;
        for (uint32_t j = 0; j < np; ++j) {
            const uint32_t o = 3 * j;
            const __m128i left_out = _mm_and_si128(_mm_sub_epi16(q, load_words(input + o)), low_byte);
            const __m128i inside = _mm_and_si128(_mm_cmpgt_epi16(q, load_words(lo + o)), _mm_cmpgt_epi16(load_words(hi + o), q));
            const __m128i inner = _mm_blendv_epi8(load_words(under + o), load_words(over + o),
                                                  _mm_cmpgt_epi16(q, load_words(split + o)));
            q = _mm_blendv_epi8(left_out, inner, inside);
            const uint32_t v = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(q, q)));
            std::memcpy(out + o, &v, 4);
        }
        k += np;
    }
    p[0] = static_cast<uint32_t>(_mm_extract_epi16(q, 0));
    p[1] = static_cast<uint32_t>(_mm_extract_epi16(q, 1));
    p[2] = static_cast<uint32_t>(_mm_extract_epi16(q, 2));
}
#endif

// The usual layout (rows of whole pixels, w a multiple of 3 and not
// negative): the three channels are independent chains, run side by side
// (with SSE2 in the lanes of one register, when the upper row lies at
// least one pixel back: a pixel's four-byte load and store then never
// touch a byte that a later pixel reads before writing it).
void rgb_channels_together(const uint8_t* src, uint8_t* d, uint32_t length, uint32_t w) {
    uint32_t n[3];
    for (uint32_t c = 0; c < 3; ++c) n[c] = c < length ? (length - c + 2) / 3 : 0;
    const uint8_t* in[3] = {src, src + n[0], src + n[0] + n[1]};
    uint32_t p[3] = {0, 0, 0};
    const uint32_t full = n[2];  // pixels with all three channels
    const uint32_t first_row = std::min<uint32_t>(full, (w + 3) / 3);
    uint32_t k = 0;
    for (; k < first_row; ++k)
        for (uint32_t c = 0; c < 3; ++c) d[3 * k + c] = static_cast<uint8_t>(p[c] = (p[c] - *in[c]++) & 0xFF);
    const uint8_t* upper = d - w;
#if defined(MV_X86_FILTER_WIDE)
    if (w >= 3 * kRgbMinRun && k + 1 < full && use_wide_filters()) {
        rgb_pixels_wide(in, d, k, full - 1, w, p);
        k = full - 1;
    }
#endif
#if defined(__SSE2__)
    if (w >= 3 && k + 1 < full) {
        // All pixels but the last, whose four-byte store would reach past
        // the output.
        __m128i left = _mm_setr_epi16(static_cast<int16_t>(p[0]), static_cast<int16_t>(p[1]),
                                      static_cast<int16_t>(p[2]), 0, 0, 0, 0, 0);
        for (; k + 1 < full; ++k) {
            const uint32_t i = 3 * k;
            __m128i x = _mm_cvtsi32_si128(in[0][0]);
            x = _mm_insert_epi16(x, in[1][0], 1);
            x = _mm_insert_epi16(x, in[2][0], 2);
            ++in[0], ++in[1], ++in[2];
            left = rgb_pixel(load_pixel(upper + i), load_pixel(upper + i - 3), left, x);
            const __m128i bytes = _mm_packus_epi16(left, left);
            const uint32_t v = static_cast<uint32_t>(_mm_cvtsi128_si32(bytes));
            std::memcpy(d + i, &v, 4);
        }
        p[0] = static_cast<uint32_t>(_mm_extract_epi16(left, 0));
        p[1] = static_cast<uint32_t>(_mm_extract_epi16(left, 1));
        p[2] = static_cast<uint32_t>(_mm_extract_epi16(left, 2));
    }
#endif
    for (; k < full; ++k) {
        const uint32_t i = 3 * k;
        const uint32_t r0 = rgb_step(upper[i], upper[i - 3], static_cast<int32_t>(p[0]), *in[0]++);
        const uint32_t r1 = rgb_step(upper[i + 1], upper[i - 2], static_cast<int32_t>(p[1]), *in[1]++);
        const uint32_t r2 = rgb_step(upper[i + 2], upper[i - 1], static_cast<int32_t>(p[2]), *in[2]++);
        d[i] = static_cast<uint8_t>(p[0] = r0);
        d[i + 1] = static_cast<uint8_t>(p[1] = r1);
        d[i + 2] = static_cast<uint8_t>(p[2] = r2);
    }
    for (uint32_t c = 0; c < 2; ++c) {  // the last, partial pixel
        const uint32_t i = 3 * full + c;
        if (i >= length) break;
        if (i >= w + 3)
            d[i] = static_cast<uint8_t>(rgb_step(upper[i], upper[i - 3], static_cast<int32_t>(p[c]), *in[c]));
        else
            d[i] = static_cast<uint8_t>((p[c] - *in[c]) & 0xFF);
    }
}

// RGB image rows: each colour channel predicted from its left, upper and
// upper-left neighbours, then red and blue restored relative to green.
// Any other row width: one channel after the other, exactly in the order
// the format defines (an upper neighbour of another channel may or may not
// be decoded yet).
void rgb_channels_one_by_one(const uint8_t* src, uint8_t* d, uint32_t length, int64_t w) {
    for (uint32_t c = 0; c < 3; ++c) {
        uint32_t p = 0;
        for (int64_t i = c; i < length; i += 3) {
            const int64_t u = i - w;
            uint32_t value = (p - *src) & 0xFF;
            if (u >= 3) value = rgb_step(d[u], d[u - 3], static_cast<int32_t>(p), *src);
            ++src;
            d[i] = static_cast<uint8_t>(p = value);
        }
    }
}

#if defined(MV_X86_FILTER_WIDE)
// Red and blue made relative to green again from position i on, four pixels
// a step (the green bytes are only read, so the steps are independent):
// each step reads 16 bytes and writes back exactly the 12 it changed, so the
// next step's read never waits on a store it only partly overlaps. Returns
// where the plain loop goes on.
MV_WIDE_TARGET int64_t rgb_add_green_wide(uint8_t* d, int64_t i, int64_t len) {
    const __m128i spread = _mm_setr_epi8(1, -128, 1, 4, -128, 4, 7, -128, 7, 10, -128, 10, -128, -128, -128, -128);
    for (; i + 16 <= len; i += 12) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + i));
        const __m128i r = _mm_add_epi8(v, _mm_shuffle_epi8(v, spread));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(d + i), r);
        const uint32_t rest = static_cast<uint32_t>(_mm_extract_epi32(r, 2));
        std::memcpy(d + i + 8, &rest, 4);
    }
    return i;
}
#endif

DecodeResult filter_rgb(uint8_t* mem, uint32_t length, uint32_t width, uint32_t green) {
    if (length >= kCopyFilterLimit) {
        vm_store32(mem + kVmOutputAddressAddress, length);
        return DecodeResult::BadData;
    }
    const int64_t w = static_cast<int32_t>(width - 3);
    const int64_t g = static_cast<int32_t>(green);
    const int64_t len = length;
    // Refuse what would leave the memory: an upper neighbour far ahead (a
    // negative w) or a green position far before the output.
    if (w < 0 && len > 0 && len + (len - 1 - w) > static_cast<int64_t>(kVmMemoryMask)) return DecodeResult::BadData;
    if (g < len - 2 && len + g < 0) return DecodeResult::BadData;
    vm_store32(mem + kVmOutputAddressAddress, length);

    uint8_t* d = mem + length;
    if (w >= 0 && w % 3 == 0)
        rgb_channels_together(mem, d, length, static_cast<uint32_t>(w));
    else
        rgb_channels_one_by_one(mem, d, length, w);
    int64_t i = g;
#if defined(MV_X86_FILTER_WIDE)
    if (use_wide_filters()) i = rgb_add_green_wide(d, i, len);
#endif
    for (; i < len - 2; i += 3) {
        d[i] = static_cast<uint8_t>(d[i] + d[i + 1]);
        d[i + 2] = static_cast<uint8_t>(d[i + 2] + d[i + 1]);
    }
    return DecodeResult::Done;
}

// Audio: per channel an adaptive linear predictor over the last three
// deltas, its three weights steered after sample 0 and every 32 samples
// after that by which of seven candidate corrections would have erred least
// over the samples since the last choice. Each sample depends on the one
// before through the prediction; the error sums do not feed back until the
// next choice. So the samples of one group (up to the next choice) are
// decoded first, keeping what the sums need, and the sums are then taken
// over the group in straight loops the compiler can vectorise; two channels
// are decoded side by side, their chains being independent.
struct AudioChannel {
    const uint8_t* in = nullptr;
    uint32_t prev_byte = 0;
    int32_t prev_delta = 0, d1 = 0, d2 = 0, d3 = 0, k1 = 0, k2 = 0, k3 = 0;
};

constexpr uint32_t kAudioGroup = 32;

// What the error sums of one group need, per sample: the input byte as a
// signed value times 8, and the three deltas the prediction used.
struct AudioGroup {
    int32_t ex[kAudioGroup], d1[kAudioGroup], d2[kAudioGroup], d3[kAudioGroup];
};

inline uint8_t audio_sample(AudioChannel& s, AudioGroup& g, uint32_t t) {
    s.d3 = s.d2;
    s.d2 = s.prev_delta - s.d1;
    s.d1 = s.prev_delta;
    const uint32_t prediction = ((8 * s.prev_byte + static_cast<uint32_t>(s.k1 * s.d1) +
                                  static_cast<uint32_t>(s.k2 * s.d2) + static_cast<uint32_t>(s.k3 * s.d3)) >> 3) & 0xFF;
    const uint32_t x = *s.in++;
    const uint32_t result = (prediction - x) & 0xFF;
    s.prev_delta = static_cast<int8_t>(static_cast<uint8_t>(result - s.prev_byte));
    s.prev_byte = result;
    g.ex[t] = static_cast<int8_t>(static_cast<uint8_t>(x)) * 8;
    g.d1[t] = s.d1;
    g.d2[t] = s.d2;
    g.d3[t] = s.d3;
    return static_cast<uint8_t>(result);
}

// The error sums of the group's first count samples, and the weight the
// least of them moves (the first least one; the plain prediction, sum 0,
// moves none).
void audio_adapt(AudioChannel& s, const AudioGroup& g, uint32_t count) {
    uint32_t e[7] = {};
    for (uint32_t t = 0; t < count; ++t) {
        const int32_t ex = g.ex[t];
        e[0] += static_cast<uint32_t>(abs32(ex));
        e[1] += static_cast<uint32_t>(abs32(ex - g.d1[t]));
        e[2] += static_cast<uint32_t>(abs32(ex + g.d1[t]));
        e[3] += static_cast<uint32_t>(abs32(ex - g.d2[t]));
        e[4] += static_cast<uint32_t>(abs32(ex + g.d2[t]));
        e[5] += static_cast<uint32_t>(abs32(ex - g.d3[t]));
        e[6] += static_cast<uint32_t>(abs32(ex + g.d3[t]));
    }
    uint32_t best = 0, least = e[0];
    for (uint32_t j = 1; j < 7; ++j)
        if (e[j] < least) least = e[j], best = j;
    switch (best) {
        case 1: if (s.k1 >= -16) --s.k1; break;
        case 2: if (s.k1 < 16) ++s.k1; break;
        case 3: if (s.k2 >= -16) --s.k2; break;
        case 4: if (s.k2 < 16) ++s.k2; break;
        case 5: if (s.k3 >= -16) --s.k3; break;
        case 6: if (s.k3 < 16) ++s.k3; break;
        default: break;
    }
}

// Decodes count samples of one channel (at d, d + stride, ...) in groups:
// the first group is sample 0 alone, then 32 samples each; a choice follows
// every complete group (a last, incomplete group needs none).
void audio_channel(AudioChannel& s, uint8_t* d, uint32_t stride, uint32_t count) {
    AudioGroup g;
    uint32_t done = 0;
    while (done < count) {
        const uint32_t size = done == 0 ? 1 : kAudioGroup;
        const uint32_t n = count - done < size ? count - done : size;
        for (uint32_t t = 0; t < n; ++t) d[static_cast<uint64_t>(done + t) * stride] = audio_sample(s, g, t);
        if (n == size) audio_adapt(s, g, n);
        done += n;
    }
}

// Two channels of count0 and count1 samples (count1 <= count0 <= count1 + 1)
// side by side, in the same groups as audio_channel.
void audio_channel_pair(AudioChannel& s0, AudioChannel& s1, uint8_t* d, uint32_t stride, uint32_t count0,
                        uint32_t count1) {
    AudioGroup g0, g1;
    uint32_t done = 0;
    while (done < count1) {
        const uint32_t size = done == 0 ? 1 : kAudioGroup;
        const uint32_t n = count1 - done < size ? count1 - done : size;
        for (uint32_t t = 0; t < n; ++t) {
            uint8_t* o = d + static_cast<uint64_t>(done + t) * stride;
            o[0] = audio_sample(s0, g0, t);
            o[1] = audio_sample(s1, g1, t);
        }
        if (n == size) {
            audio_adapt(s0, g0, n);
            audio_adapt(s1, g1, n);
            done += n;
            continue;
        }
        // count1 ended inside this group: channel 0 may have one sample more.
        done += n;
        if (count0 > count1) {
            d[static_cast<uint64_t>(done) * stride] = audio_sample(s0, g0, n);
            if (n + 1 == size) audio_adapt(s0, g0, size);
        }
        return;
    }
    // count1 ended at a group's end (or is 0): the extra sample of channel 0
    // starts a new group, which it cannot complete unless it is the first.
    if (count0 > count1) {
        d[static_cast<uint64_t>(done) * stride] = audio_sample(s0, g0, 0);
        if (done == 0) audio_adapt(s0, g0, 1);
    }
}

#if defined(MV_X86_FILTER_WIDE)
// Audio with kLanes channels side by side in the 16-bit lanes of one
// register. The prediction is rearranged so that the chain from one sample
// to the next is one multiplication, an addition and a shift: with B the
// previous byte and Δ1, Δ2, Δ3 the last three deltas, the new delta is
//   Δ = sext8(((K1 + K2)·Δ1 + (K3 - K2)·Δ2 - K3·Δ3) >> 3) - x)
// (B cancels out of B' - B, the shift is exact on the part that is a
// multiple of 8, only the low byte of the sum counts), and the output byte
// is B + Δ. In a lane, 32 times the sum minus 256·x holds that byte as its
// high byte, so the multiplications by the weights times 32 and an
// arithmetic shift by 8 give it. The seven error sums are taken eight
// values at a time (8 / kLanes samples of every lane), from registers that
// the deltas are shifted into as the chain goes.
struct AudioLanes {
    __m128i delta1, delta2, delta3, last, k1, k2, k3;
};

// One weight after the choice best: down when best is `down` and the weight
// is -16 or more, up when best is down + 1 and the weight is below 16.
MV_WIDE_INLINE __m128i audio_weight_step(__m128i k, __m128i best, int16_t down) {
    const __m128i dec = _mm_and_si128(_mm_cmpeq_epi16(best, _mm_set1_epi16(down)), _mm_cmpgt_epi16(k, _mm_set1_epi16(-17)));
    const __m128i inc = _mm_and_si128(_mm_cmpeq_epi16(best, _mm_set1_epi16(static_cast<int16_t>(down + 1))),
                                      _mm_cmpgt_epi16(_mm_set1_epi16(16), k));
    return _mm_sub_epi16(_mm_add_epi16(k, dec), inc);
}

MV_WIDE_INLINE void add_error(__m128i& sum, __m128i v) { sum = _mm_add_epi16(sum, _mm_abs_epi16(v)); }

// Adds to the seven error sums eight values: the deltas each sample's
// prediction used (the last, the one before, the one before that) and the
// samples' inputs.
MV_WIDE_INLINE void audio_errors(__m128i* sums, __m128i d1, __m128i before1, __m128i before2, const int8_t* inputs) {
    const __m128i d2 = _mm_sub_epi16(d1, before1), d3 = _mm_sub_epi16(before1, before2);
    const __m128i e = _mm_slli_epi16(_mm_cvtepi8_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(inputs))), 3);
    add_error(sums[0], e);
    add_error(sums[1], _mm_sub_epi16(e, d1));
    add_error(sums[2], _mm_add_epi16(e, d1));
    add_error(sums[3], _mm_sub_epi16(e, d2));
    add_error(sums[4], _mm_add_epi16(e, d2));
    add_error(sums[5], _mm_sub_epi16(e, d3));
    add_error(sums[6], _mm_add_epi16(e, d3));
}

MV_WIDE_INLINE __m128i load16(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }

MV_WIDE_INLINE void store16(int8_t* p, __m128i v) { _mm_store_si128(reinterpret_cast<__m128i*>(p), v); }

// The inputs of samples first .. first + 31 of the lanes' channels as flat
// rows (byte t * kLanes + l is sample t of lane l), by byte interleaves in
// registers: no load of a row then waits on byte stores it cannot take its
// value from. Reads up to 32 bytes behind a channel's next input, which lie
// inside the machine's memory.
template <uint32_t kLanes>
MV_WIDE_INLINE void audio_inputs_flat(const uint8_t* const* in, uint32_t first, int8_t* rows) {
    static_assert(kLanes == 2 || kLanes == 4 || kLanes == 8, "lanes");
    if constexpr (kLanes == 2) {
        for (uint32_t h = 0; h < 2; ++h) {
            const __m128i a = load16(in[0] + first + 16 * h), b = load16(in[1] + first + 16 * h);
            store16(rows + 32 * h, _mm_unpacklo_epi8(a, b));
            store16(rows + 32 * h + 16, _mm_unpackhi_epi8(a, b));
        }
    } else if constexpr (kLanes == 4) {
        for (uint32_t h = 0; h < 2; ++h) {
            const __m128i a = load16(in[0] + first + 16 * h), b = load16(in[1] + first + 16 * h);
            const __m128i c = load16(in[2] + first + 16 * h), d = load16(in[3] + first + 16 * h);
            const __m128i ab_lo = _mm_unpacklo_epi8(a, b), ab_hi = _mm_unpackhi_epi8(a, b);
            const __m128i cd_lo = _mm_unpacklo_epi8(c, d), cd_hi = _mm_unpackhi_epi8(c, d);
            store16(rows + 64 * h, _mm_unpacklo_epi16(ab_lo, cd_lo));
            store16(rows + 64 * h + 16, _mm_unpackhi_epi16(ab_lo, cd_lo));
            store16(rows + 64 * h + 32, _mm_unpacklo_epi16(ab_hi, cd_hi));
            store16(rows + 64 * h + 48, _mm_unpackhi_epi16(ab_hi, cd_hi));
        }
    } else {
        for (uint32_t h = 0; h < 4; ++h) {
            __m128i v[8];
            for (uint32_t l = 0; l < 8; ++l) v[l] = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(in[l] + first + 8 * h));
            const __m128i p01 = _mm_unpacklo_epi8(v[0], v[1]), p23 = _mm_unpacklo_epi8(v[2], v[3]);
            const __m128i p45 = _mm_unpacklo_epi8(v[4], v[5]), p67 = _mm_unpacklo_epi8(v[6], v[7]);
            const __m128i q0 = _mm_unpacklo_epi16(p01, p23), q1 = _mm_unpackhi_epi16(p01, p23);
            const __m128i q2 = _mm_unpacklo_epi16(p45, p67), q3 = _mm_unpackhi_epi16(p45, p67);
            store16(rows + 64 * h, _mm_unpacklo_epi32(q0, q2));
            store16(rows + 64 * h + 16, _mm_unpackhi_epi32(q0, q2));
            store16(rows + 64 * h + 32, _mm_unpacklo_epi32(q1, q3));
            store16(rows + 64 * h + 48, _mm_unpackhi_epi32(q1, q3));
        }
    }
}

// One row of inputs, by a load no wider than the row (inside one store of
// audio_inputs_flat).
template <uint32_t kLanes>
MV_WIDE_INLINE __m128i audio_load_inputs(const int8_t* row) {
    if constexpr (kLanes == 8) return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(row));
    uint32_t v = 0;
    std::memcpy(&v, row, kLanes);
    return _mm_cvtsi32_si128(static_cast<int32_t>(v));
}

MV_WIDE_INLINE void audio_choose(AudioLanes& s, const __m128i* sums) {
    // The least sum, then the least index that has it (both as trees, so
    // the next group waits a few steps, not seven).
    const __m128i least = _mm_min_epu16(_mm_min_epu16(_mm_min_epu16(sums[0], sums[1]), _mm_min_epu16(sums[2], sums[3])),
                                        _mm_min_epu16(_mm_min_epu16(sums[4], sums[5]), sums[6]));
    __m128i index[7];
    for (int16_t j = 0; j < 7; ++j)
        index[j] = _mm_blendv_epi8(_mm_set1_epi16(7), _mm_set1_epi16(j), _mm_cmpeq_epi16(sums[j], least));
    const __m128i best = _mm_min_epi16(_mm_min_epi16(_mm_min_epi16(index[0], index[1]), _mm_min_epi16(index[2], index[3])),
                                       _mm_min_epi16(_mm_min_epi16(index[4], index[5]), index[6]));
    s.k1 = audio_weight_step(s.k1, best, 1);
    s.k2 = audio_weight_step(s.k2, best, 3);
    s.k3 = audio_weight_step(s.k3, best, 5);
}

// count samples of channels at in[0..kLanes) (output at d, d + 1, ... and
// every stride bytes), from the start of the channels.
template <uint32_t kLanes>
MV_WIDE_TARGET void audio_lanes_wide(const uint8_t* const* in, uint8_t* d, uint32_t stride, uint32_t count,
                                     AudioLanes& s) {
    constexpr uint32_t kRowsPerStep = 8 / kLanes;  // rows of samples in eight values
    constexpr int kRowBytes = 2 * kLanes;
    alignas(16) int8_t inputs[kAudioGroup * kLanes + 16] = {};  // as the loads read them
    const __m128i zero = _mm_setzero_si128();
    s = AudioLanes{zero, zero, zero, zero, zero, zero, zero};
    uint32_t done = 0;
    while (done < count) {
        const uint32_t size = done == 0 ? 1 : kAudioGroup;
        const uint32_t n = count - done < size ? count - done : size;
        audio_inputs_flat<kLanes>(in, done, inputs);
        const __m128i a1 = _mm_slli_epi16(_mm_add_epi16(s.k1, s.k2), 5);
        const __m128i a2 = _mm_slli_epi16(_mm_sub_epi16(s.k3, s.k2), 5);
        const __m128i a3 = _mm_slli_epi16(_mm_sub_epi16(zero, s.k3), 5);
        uint8_t* out = d + static_cast<uint64_t>(done) * stride;
        // The error sums of the group, eight values a step (value i is lane
        // i % kLanes of sample i / kLanes): the three deltas each sample's
        // prediction used are shifted into registers of eight values as
        // the chain goes, so a sum never waits on a store.
        __m128i sums[7] = {zero, zero, zero, zero, zero, zero, zero};
        __m128i used1 = zero, used2 = zero, used3 = zero;
        for (uint32_t t = 0; t < n; ++t) {
            const __m128i x = _mm_unpacklo_epi8(zero, audio_load_inputs<kLanes>(inputs + t * kLanes));
            __m128i rest = _mm_sub_epi16(_mm_add_epi16(_mm_mullo_epi16(a2, s.delta2), _mm_mullo_epi16(a3, s.delta3)), x);
            __asm__("" : "+x"(rest));  // kept whole, so that only one addition follows the multiplication
            const __m128i delta = _mm_srai_epi16(_mm_add_epi16(_mm_mullo_epi16(a1, s.delta1), rest), 8);
            used1 = _mm_alignr_epi8(s.delta1, used1, kRowBytes);
            used2 = _mm_alignr_epi8(s.delta2, used2, kRowBytes);
            used3 = _mm_alignr_epi8(s.delta3, used3, kRowBytes);
            s.delta3 = s.delta2;
            s.delta2 = s.delta1;
            s.delta1 = delta;
            s.last = _mm_add_epi16(s.last, delta);
            const __m128i bytes = _mm_packus_epi16(_mm_and_si128(s.last, _mm_set1_epi16(0xFF)), zero);
            if constexpr (kLanes == 8) {
                _mm_storel_epi64(reinterpret_cast<__m128i*>(out), bytes);
            } else {
                const uint32_t v = static_cast<uint32_t>(_mm_cvtsi128_si32(bytes));
                std::memcpy(out, &v, kLanes);
            }
            out += stride;
            if ((t + 1) % kRowsPerStep == 0)
                audio_errors(sums, used1, used2, used3, inputs + (t + 1 - kRowsPerStep) * kLanes);
        }
        done += n;
        // An incomplete last group needs no choice, and after sample 0 all
        // seven sums are equal (its deltas are all 0): no weight moves.
        if (n < size) break;
        if (size == 1) continue;
        for (__m128i& sum : sums) {
            if constexpr (kLanes <= 4) sum = _mm_add_epi16(sum, _mm_srli_si128(sum, 8));
            if constexpr (kLanes <= 2) sum = _mm_add_epi16(sum, _mm_srli_si128(sum, 4));
        }
        audio_choose(s, sums);
    }
}

// Two channels with their chains in general registers (a multiplication,
// an addition and a shift: about 5 cycles, where the vector forms take 7
// on processors whose vector additions and shifts take two cycles each),
// the error sums of each full group still eight values a step: the deltas
// each sample used are put into the lanes of a register four samples at a
// time (in the order audio_lanes_wide uses for two lanes).
struct AudioPair {
    int32_t delta1[2] = {0, 0}, delta2[2] = {0, 0}, delta3[2] = {0, 0};
    uint32_t last[2] = {0, 0};
    int32_t k1[2] = {0, 0}, k2[2] = {0, 0}, k3[2] = {0, 0};
};

// One sample of channel c: the new delta from the three before (the
// weights times 2^21, so bits 24..31 of the sum are the byte that counts).
__attribute__((always_inline)) inline int32_t audio_pair_step(AudioPair& s, uint32_t c, uint32_t a1, uint32_t a2, uint32_t a3, uint32_t x) {
    const uint32_t rest = a2 * static_cast<uint32_t>(s.delta2[c]) + a3 * static_cast<uint32_t>(s.delta3[c]) - (x << 24);
    const int32_t delta = static_cast<int32_t>(a1 * static_cast<uint32_t>(s.delta1[c]) + rest) >> 24;
    s.delta3[c] = s.delta2[c];
    s.delta2[c] = s.delta1[c];
    s.delta1[c] = delta;
    s.last[c] += static_cast<uint32_t>(delta);
    return delta;
}

MV_WIDE_TARGET void audio_pair_wide(const uint8_t* const* in, uint8_t* d, uint32_t stride, uint32_t count, AudioPair& s) {
    alignas(16) int8_t inputs[kAudioGroup * 2 + 16] = {};
    const __m128i zero = _mm_setzero_si128();
    uint32_t done = 0;
    while (done < count) {
        const uint32_t size = done == 0 ? 1 : kAudioGroup;
        const uint32_t n = count - done < size ? count - done : size;
        uint32_t a1[2], a2[2], a3[2];
        for (uint32_t c = 0; c < 2; ++c) {
            a1[c] = static_cast<uint32_t>(s.k1[c] + s.k2[c]) << 21;
            a2[c] = static_cast<uint32_t>(s.k3[c] - s.k2[c]) << 21;
            a3[c] = static_cast<uint32_t>(-s.k3[c]) << 21;
        }
        const uint8_t* x0 = in[0] + done;
        const uint8_t* x1 = in[1] + done;
        uint8_t* out = d + static_cast<uint64_t>(done) * stride;
        if (n < kAudioGroup) {
            // Sample 0, or an incomplete last group: no choice follows.
            for (uint32_t t = 0; t < n; ++t, out += stride) {
                audio_pair_step(s, 0, a1[0], a2[0], a3[0], x0[t]);
                audio_pair_step(s, 1, a1[1], a2[1], a3[1], x1[t]);
                out[0] = static_cast<uint8_t>(s.last[0]);
                out[1] = static_cast<uint8_t>(s.last[1]);
            }
            done += n;
            continue;
        }
        const uint8_t* const lanes[2] = {x0, x1};
        audio_inputs_flat<2>(lanes, 0, inputs);
        __m128i sums[7] = {zero, zero, zero, zero, zero, zero, zero};
        // The deltas used by the four samples before (the last two of them
        // matter: the deltas two and three back of the group's first).
        __m128i before = _mm_setr_epi16(0, 0, 0, 0, static_cast<int16_t>(s.delta3[0]), static_cast<int16_t>(s.delta3[1]),
                                        static_cast<int16_t>(s.delta2[0]), static_cast<int16_t>(s.delta2[1]));
        for (uint32_t t = 0; t < kAudioGroup; t += 4) {
            __m128i used = zero;
#define MV_AUDIO_PAIR_STEP(j)                                                         \
    used = _mm_insert_epi16(used, s.delta1[0], 2 * (j));                              \
    used = _mm_insert_epi16(used, s.delta1[1], 2 * (j) + 1);                          \
    audio_pair_step(s, 0, a1[0], a2[0], a3[0], x0[t + (j)]);                          \
    audio_pair_step(s, 1, a1[1], a2[1], a3[1], x1[t + (j)]);                          \
    out[0] = static_cast<uint8_t>(s.last[0]);                                         \
    out[1] = static_cast<uint8_t>(s.last[1]);                                         \
    out += stride;
            MV_AUDIO_PAIR_STEP(0)
            MV_AUDIO_PAIR_STEP(1)
            MV_AUDIO_PAIR_STEP(2)
            MV_AUDIO_PAIR_STEP(3)
#undef MV_AUDIO_PAIR_STEP
            // The deltas one and two samples before those used: the rows
            // of `used` shifted back by one and two samples.
            audio_errors(sums, used, _mm_alignr_epi8(used, before, 12), _mm_alignr_epi8(used, before, 8),
                         inputs + 2 * t);
            before = used;
        }
        done += n;
        for (__m128i& sum : sums) {
            sum = _mm_add_epi16(sum, _mm_srli_si128(sum, 8));
            sum = _mm_add_epi16(sum, _mm_srli_si128(sum, 4));
        }
        alignas(16) int16_t v[3][8];
        AudioLanes lanes_state{};
        lanes_state.k1 = _mm_setr_epi16(static_cast<int16_t>(s.k1[0]), static_cast<int16_t>(s.k1[1]), 0, 0, 0, 0, 0, 0);
        lanes_state.k2 = _mm_setr_epi16(static_cast<int16_t>(s.k2[0]), static_cast<int16_t>(s.k2[1]), 0, 0, 0, 0, 0, 0);
        lanes_state.k3 = _mm_setr_epi16(static_cast<int16_t>(s.k3[0]), static_cast<int16_t>(s.k3[1]), 0, 0, 0, 0, 0, 0);
        audio_choose(lanes_state, sums);
        _mm_store_si128(reinterpret_cast<__m128i*>(v[0]), lanes_state.k1);
        _mm_store_si128(reinterpret_cast<__m128i*>(v[1]), lanes_state.k2);
        _mm_store_si128(reinterpret_cast<__m128i*>(v[2]), lanes_state.k3);
        for (uint32_t c = 0; c < 2; ++c) s.k1[c] = v[0][c], s.k2[c] = v[1][c], s.k3[c] = v[2][c];
    }
}

MV_WIDE_TARGET const uint8_t* audio_pair_batch_wide(const uint8_t* in, uint8_t* d, uint32_t stride, uint32_t length,
                                                    uint32_t c) {
    const uint32_t count0 = (length - c - 1) / stride + 1, count1 = (length - c - 2) / stride + 1;
    const uint8_t* lanes[2] = {in, in + count0};
    AudioPair s;
    audio_pair_wide(lanes, d + c, stride, count1, s);
    if (count0 > count1) {
        const int32_t d1 = s.delta1[0], d2 = s.delta1[0] - s.delta2[0], d3 = s.delta2[0] - s.delta3[0];
        const uint32_t prediction = ((8 * (s.last[0] & 0xFF) + static_cast<uint32_t>(s.k1[0] * d1) +
                                      static_cast<uint32_t>(s.k2[0] * d2) + static_cast<uint32_t>(s.k3[0] * d3)) >> 3) & 0xFF;
        d[static_cast<uint64_t>(count1) * stride + c] = static_cast<uint8_t>(prediction - lanes[0][count1]);
    }
    return in + count0 + count1;
}

// Channels c .. c + kLanes - 1 of an audio block (each count[l] samples,
// none more than one over the last's), lanes side by side; the one more
// sample of the first channels is taken alone from the lanes' state.
template <uint32_t kLanes>
MV_WIDE_TARGET const uint8_t* audio_batch_wide(const uint8_t* in, uint8_t* d, uint32_t stride, uint32_t length,
                                               uint32_t c) {
    const uint8_t* lane_in[kLanes];
    uint32_t count[kLanes];
    for (uint32_t l = 0; l < kLanes; ++l) {
        count[l] = (length - c - l - 1) / stride + 1;
        lane_in[l] = in;
        in += count[l];
    }
    const uint32_t common = count[kLanes - 1];
    AudioLanes s;
    audio_lanes_wide<kLanes>(lane_in, d + c, stride, common, s);
    alignas(16) int16_t v[7][8];
    const __m128i state[7] = {s.last, s.delta1, s.delta2, s.delta3, s.k1, s.k2, s.k3};
    for (uint32_t j = 0; j < 7; ++j) _mm_store_si128(reinterpret_cast<__m128i*>(v[j]), state[j]);
    for (uint32_t l = 0; l < kLanes && count[l] > common; ++l) {
        const int32_t d1 = v[1][l], d2 = v[1][l] - v[2][l], d3 = v[2][l] - v[3][l];
        const uint32_t prev = static_cast<uint32_t>(v[0][l]) & 0xFF;
        const uint32_t prediction = ((8 * prev + static_cast<uint32_t>(v[4][l] * d1) + static_cast<uint32_t>(v[5][l] * d2) +
                                      static_cast<uint32_t>(v[6][l] * d3)) >> 3) & 0xFF;
        d[static_cast<uint64_t>(common) * stride + c + l] = static_cast<uint8_t>(prediction - lane_in[l][common]);
    }
    return in;
}
#endif

DecodeResult filter_audio(uint8_t* mem, uint32_t length, uint32_t channels) {
    vm_store32(mem + kVmOutputAddressAddress, length);
    if (length >= kCopyFilterLimit) return DecodeResult::BadData;
    uint8_t* d = mem + length;
    const uint32_t used = channels < length ? channels : length;
    const uint8_t* in = mem;
    uint32_t c = 0;
#if defined(MV_X86_FILTER_WIDE)
    if (use_wide_filters()) {
        for (; c + 8 <= used; c += 8) in = audio_batch_wide<8>(in, d, channels, length, c);
        if (c + 4 <= used) in = audio_batch_wide<4>(in, d, channels, length, c), c += 4;
        if (c + 2 <= used) in = audio_pair_batch_wide(in, d, channels, length, c), c += 2;
    }
#endif
    for (; c + 1 < used; c += 2) {
        // Samples of channel c: positions c, c + channels, ... below length.
        const uint32_t n0 = (length - c - 1) / channels + 1;
        const uint32_t n1 = (length - c - 2) / channels + 1;
        AudioChannel s0, s1;
        s0.in = in;
        s1.in = in + n0;
        audio_channel_pair(s0, s1, d + c, channels, n0, n1);
        in = s1.in;
    }
    if (c < used) {
        AudioChannel s;
        s.in = in;
        audio_channel(s, d + c, channels, (length - c - 1) / channels + 1);
    }
    return DecodeResult::Done;
}

// Case: 2 escapes the next byte; an escaped byte other than 2 was upper case.
// Runs between escapes are copied whole (the output lies behind the input,
// so they never overlap).
DecodeResult filter_case(uint8_t* mem, uint32_t length) {
    if (length >= kCopyFilterLimit) return DecodeResult::BadData;
    uint32_t src = 0, dst = length;
    while (src < length) {
        const void* hit = std::memchr(mem + src, 2, length - src);
        const uint32_t run = hit ? static_cast<uint32_t>(static_cast<const uint8_t*>(hit) - mem) - src : length - src;
        std::memcpy(mem + dst, mem + src, run);
        src += run;
        dst += run;
        if (src >= length) break;
        uint8_t b = mem[src + 1];  // at most address length: still inside the memory
        src += 2;
        if (b != 2) b = static_cast<uint8_t>(b - 32);
        mem[dst++] = b;
    }
    vm_store32(mem + kVmOutputSizeAddress, dst - length);
    vm_store32(mem + kVmOutputAddressAddress, length);
    return DecodeResult::Done;
}

// The rows' entry points: the registers a filter reads, by name.
DecodeResult run_e8(uint8_t* m, const uint32_t* r) { return filter_x86(m, r[4], r[6], false); }
DecodeResult run_e8e9(uint8_t* m, const uint32_t* r) { return filter_x86(m, r[4], r[6], true); }
DecodeResult run_itanium(uint8_t* m, const uint32_t* r) { return filter_itanium(m, r[4], r[6]); }
DecodeResult run_rgb(uint8_t* m, const uint32_t* r) { return filter_rgb(m, r[4], r[0], r[1]); }
DecodeResult run_audio(uint8_t* m, const uint32_t* r) { return filter_audio(m, r[4], r[0]); }
DecodeResult run_delta(uint8_t* m, const uint32_t* r) { return filter_delta(m, r[4], r[0]); }
DecodeResult run_case(uint8_t* m, const uint32_t* r) { return filter_case(m, r[4]); }

}  // namespace

const StandardFilter kStandardFilters[kStandardFilterCount] = {
    {kFilterE8, {53, 0xAD576887u}, kInPlaceFilterLimit, run_e8},
    {kFilterE8E9, {57, 0x3CD7E57Eu}, kInPlaceFilterLimit, run_e8e9},
    {kFilterItanium, {120, 0x3769893Fu}, kInPlaceFilterLimit, run_itanium},
    {kFilterRgb, {149, 0x1C2C5DC8u}, kCopyFilterLimit, run_rgb},
    {kFilterAudio, {216, 0xBC85E701u}, kCopyFilterLimit, run_audio},
    {kFilterDelta, {29, 0x0E06077Du}, kCopyFilterLimit, run_delta},
    {kFilterCase, {40, 0x46B9C560u}, kCopyFilterLimit, run_case},
};

const StandardFilter* find_standard_filter(uint32_t type) {
    for (const StandardFilter& f : kStandardFilters)
        if (f.type == type) return &f;
    return nullptr;
}

uint32_t find_standard_program(uint32_t length, uint32_t crc) {
    for (const StandardFilter& f : kStandardFilters)
        if (f.program.length == length && f.program.crc == crc) return f.type;
    return kFilterNone;
}

void force_baseline_filters(bool baseline) { g_baseline_filters = baseline; }

DecodeResult run_standard_filter(uint32_t type, uint8_t* memory, const uint32_t* regs) {
    const StandardFilter* f = find_standard_filter(type);
    return f != nullptr ? f->run(memory, regs) : DecodeResult::BadData;
}

}  // namespace mv
