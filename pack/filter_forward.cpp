// Forward transforms. They mirror the decoder's loops position for position
// (the same scan order, the same predictor state), so each inverse is exact
// by construction; the unit tests check forward-then-built-in is the identity
// on random data.
#include "pack/filter_forward.h"

#include <cstring>

#include "pack/filter_table.h"
#include "unpack/standard_filters.h"

namespace mv {

namespace {

uint32_t load32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

void store32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }

// The decoder's rule for one operand at output position o.
uint32_t x86_restore(uint32_t a, uint32_t o) {
    const int32_t s = static_cast<int32_t>(a);
    // A negative value gains 0x1000000 only if adding o makes it non-negative. A value from 0 to
    // 0xFFFFFF loses o, and larger ones pass unchanged.
    if (s < 0) return static_cast<int32_t>(a + o) >= 0 ? a + 0x1000000u : a;
    return s < 0x1000000 ? a - o : a;
}

int32_t magnitude(int32_t v) { return v < 0 ? -v : v; }

}  // namespace

bool forward_x86(uint8_t* block, uint32_t size, uint64_t file_pos, bool e9) {
    if (size >= kInPlaceFilterLimit || size <= 4) return true;  // the decoder leaves such blocks alone
    const uint32_t pos = static_cast<uint32_t>(file_pos);
    for (uint32_t i = 0; i + 4 < size;) {
        const uint8_t b = block[i++];
        if (b != 0xE8 && !(e9 && b == 0xE9)) continue;
        const uint32_t o = i + pos;
        const uint32_t rel = load32(block + i);
        // The first candidate that restores to rel wins. With o = 0x1001, rel 0x20 becomes 0x1021.
        // For rel 0xFFFFF0 the sum 0x1000FF1 is out of the rule's range, so 0xFFFFFFF0 is taken
        // and the added 0x1000000 brings it back. A rel of 0x20000000 stays as it is.
        const uint32_t candidates[3] = {rel + o, rel - 0x1000000u, rel};
        bool found = false;
        for (uint32_t a : candidates)
            if (x86_restore(a, o) == rel) {
                store32(block + i, a);
                found = true;
                break;
            }
        // Earlier operands are already rewritten at this point, which is why apply_forward_filter
        // passes in a copy.
        if (!found) return false;
        // Operand bytes differ before and after the transform, so looking for opcodes in them
        // would put this scan and the decoder's out of step.
        i += 4;
    }
    return true;
}

bool forward_delta(const uint8_t* raw, uint32_t size, uint32_t channels, uint8_t* out) {
    if (channels == 0 || size >= kCopyFilterLimit) return false;
    uint32_t k = 0;
    for (uint32_t c = 0; c < channels && c < size; ++c) {
        uint8_t prev = 0;
        for (uint64_t d = c; d < size; d += channels) {
            // With two channels, 10, 100, 12, 97 give 246, 254 and then 156, 3. Subtracting each
            // from the previous restored byte modulo 256 returns the data.
            out[k++] = static_cast<uint8_t>(prev - raw[d]);
            prev = raw[d];
        }
    }
    return true;
}

bool forward_rgb(const uint8_t* raw, uint32_t size, uint32_t width, uint32_t green, uint8_t* out) {
    if (size >= kCopyFilterLimit || width < 6 || width % 3 != 0 || green > 2) return false;
    // Undo the green step: red and blue relative to the green byte after them.
    std::vector<uint8_t> e(raw, raw + size);
    // With green = 0, bytes 0 and 2 become differences to byte 1, which stays as it is. An
    // incomplete triple at the end is left unchanged.
    for (uint64_t i = green; i + 2 < size; i += 3) {
        e[i] = static_cast<uint8_t>(raw[i] - raw[i + 1]);
        e[i + 2] = static_cast<uint8_t>(raw[i + 2] - raw[i + 1]);
    }
    const int64_t w = static_cast<int64_t>(width) - 3;
    uint32_t k = 0;
    for (uint32_t c = 0; c < 3; ++c) {
        int32_t p = 0;
        for (int64_t i = c; i < size; i += 3) {
            int32_t prediction = p;
            const int64_t u = i - w;
            // u - 3 equals i - width, so this holds once there is a byte a full width back. Before
            // that the previous byte of the same colour is the prediction.
            if (u >= 3) {
                const int32_t up = e[u], ul = e[u - 3];
                const int32_t pa = magnitude(up - ul), pb = magnitude(p - ul), pc = magnitude(up + p - 2 * ul);
                // Picks the neighbour nearest to p + up - ul. With p 10, up 20 and ul 12 the
                // distances are 8, 2 and 6, so up wins. Ties must resolve in the decoder's order
                // or the two predictions part.
                prediction = (pa <= pb && pa <= pc) ? p : (pb <= pc ? up : ul);
            }
            out[k++] = static_cast<uint8_t>(prediction - e[i]);
            p = e[i];
        }
    }
    return true;
}

bool forward_audio(const uint8_t* raw, uint32_t size, uint32_t channels, uint8_t* out) {
    if (channels == 0 || size >= kCopyFilterLimit) return false;
    uint32_t k = 0;
    for (uint32_t c = 0; c < channels && c < size; ++c) {
        int32_t prev_byte = 0, prev_delta = 0, d1 = 0, d2 = 0, d3 = 0, w1 = 0, w2 = 0, w3 = 0;
        uint32_t err[7] = {};
        uint32_t n = 0;
        for (uint64_t i = c; i < size; i += channels, ++n) {
            // The order matters: d3 takes the old d2, and d2 needs the old d1, before each is
            // overwritten.
            d3 = d2;
            d2 = prev_delta - d1;
            d1 = prev_delta;
            const uint32_t sum = 8u * static_cast<uint32_t>(prev_byte) + static_cast<uint32_t>(w1 * d1) +
                                 static_cast<uint32_t>(w2 * d2) + static_cast<uint32_t>(w3 * d3);
            // The sum is in eighths: a previous byte of 100 with zero weights gives 800 and
            // predicts 100. Unsigned wraparound still leaves the right low 8 bits for a negative
            // sum.
            const uint32_t prediction = (sum >> 3) & 0xFF;
            const uint8_t x = static_cast<uint8_t>(prediction - raw[i]);
            out[k++] = x;
            const int32_t value = raw[i];
            prev_delta = static_cast<int8_t>(static_cast<uint8_t>(value - prev_byte));
            prev_byte = value;
            const int32_t e = static_cast<int8_t>(x) * 8;
            // Each term is the error in eighths had one weight been a step lower (minus) or higher
            // (plus); the first stands for no change.
            const int32_t terms[7] = {e, e - d1, e + d1, e - d2, e + d2, e - d3, e + d3};
            for (int j = 0; j < 7; ++j) err[j] += static_cast<uint32_t>(magnitude(terms[j]));
            // At n = 0 all differences are zero, so the terms tie and no weight moves. After that
            // the weights adapt once per 32 samples.
            if ((n & 31) == 0) {
                int best = 0;
                for (int j = 1; j < 7; ++j)
                    if (err[j] < err[best]) best = j;
                std::memset(err, 0, sizeof err);
                int32_t* w[4] = {nullptr, &w1, &w2, &w3};
                if (best != 0) {
                    // Indices 1 and 2 select w1, 3 and 4 w2, 5 and 6 w3. Odd lowers and even
                    // raises, within -17 to 16.
                    int32_t& weight = *w[(best + 1) / 2];
                    if (best % 2 == 1 && weight >= -16) --weight;
                    if (best % 2 == 0 && weight < 16) ++weight;
                }
            }
        }
    }
    return true;
}

namespace {

// The x86 transforms work in place, on a copy so that a failure leaves the
// block as it was; the others write into a block of their own.
bool x86_block(std::vector<uint8_t>& block, uint64_t file_pos, bool e9) {
    std::vector<uint8_t> copy = block;
    if (!forward_x86(copy.data(), static_cast<uint32_t>(copy.size()), file_pos, e9)) return false;
    block.swap(copy);
    return true;
}

template <class Transform>
bool into_new_block(std::vector<uint8_t>& block, Transform transform) {
    std::vector<uint8_t> out(block.size());
    if (!transform(block.data(), static_cast<uint32_t>(block.size()), out.data())) return false;
    block.swap(out);
    return true;
}

}  // namespace

bool forward_e8_block(std::vector<uint8_t>& block, uint64_t file_pos, const LzFilter&) {
    return x86_block(block, file_pos, false);
}

bool forward_e8e9_block(std::vector<uint8_t>& block, uint64_t file_pos, const LzFilter&) {
    return x86_block(block, file_pos, true);
}

bool forward_delta_block(std::vector<uint8_t>& block, uint64_t, const LzFilter& f) {
    return into_new_block(block, [&](const uint8_t* raw, uint32_t size, uint8_t* out) {
        return forward_delta(raw, size, f.channels, out);
    });
}

bool forward_rgb_block(std::vector<uint8_t>& block, uint64_t, const LzFilter& f) {
    return into_new_block(block, [&](const uint8_t* raw, uint32_t size, uint8_t* out) {
        return forward_rgb(raw, size, f.width, f.green, out);
    });
}

bool forward_audio_block(std::vector<uint8_t>& block, uint64_t, const LzFilter& f) {
    return into_new_block(block, [&](const uint8_t* raw, uint32_t size, uint8_t* out) {
        return forward_audio(raw, size, f.channels, out);
    });
}

bool apply_forward_filter(uint32_t type, std::vector<uint8_t>& block, uint64_t file_pos, uint32_t channels,
                          uint32_t width, uint32_t green) {
    const PackerFilter* row = find_packer_filter(type);
    if (row == nullptr || row->forward == nullptr) return false;
    LzFilter parameters;
    parameters.type = type;
    parameters.channels = channels;
    parameters.width = width;
    parameters.green = green;
    return row->forward(block, file_pos, parameters);
}

}  // namespace mv
