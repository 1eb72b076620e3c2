// Matching a program to a row of the standard table. The CRC-32 is affine in
// the message bits and the check byte rule (all bytes XOR to zero) is linear,
// so the check byte and the bits behind the final command (never run) are
// found by solving 40 linear equations over GF(2). Every bit behind the body
// is offered as a free bit, so the equations almost always have full rank
// once there are a few more free bits than equations.
#include <cstring>

#include "pack/filter_programs.h"
#include "common/crc32.h"

namespace mv {

namespace {

// 32 CRC bits, then 8 bits of the XOR of all bytes.
uint64_t signature_of(const std::vector<uint8_t>& m) {
    uint8_t x = 0;
    for (uint8_t b : m) x ^= b;
    return uint64_t{crc32_of(m.data(), m.size())} | (uint64_t{x} << 32);
}

void flip_bit(std::vector<uint8_t>& m, uint32_t bit) { m[bit / 8] ^= static_cast<uint8_t>(0x80 >> (bit % 8)); }

bool solve(std::vector<uint8_t>& m, const std::vector<uint32_t>& free_bits, uint64_t target) {
    const size_t n = free_bits.size();
    const uint64_t base = signature_of(m);
    // The effect of each free bit on the 40 signature bits, and which free
    // bits make up each reduced column.
    std::vector<uint64_t> col(n);
    std::vector<std::vector<bool>> tag(n, std::vector<bool>(n, false));
    for (size_t j = 0; j < n; ++j) {
        flip_bit(m, free_bits[j]);
        col[j] = signature_of(m) ^ base;
        flip_bit(m, free_bits[j]);
        tag[j][j] = true;
    }
    std::vector<size_t> pivot_of(40, n);
    size_t rank = 0;
    for (uint32_t bit = 0; bit < 40 && rank < n; ++bit) {
        const uint64_t mask = uint64_t{1} << bit;
        size_t pivot = n;
        for (size_t j = rank; j < n; ++j)
            if (col[j] & mask) {
                pivot = j;
                break;
            }
        if (pivot == n) return false;
        std::swap(col[rank], col[pivot]);
        std::swap(tag[rank], tag[pivot]);
        for (size_t j = 0; j < n; ++j)
            if (j != rank && (col[j] & mask)) {
                col[j] ^= col[rank];
                for (size_t t = 0; t < n; ++t) tag[j][t] = tag[j][t] != tag[rank][t];
            }
        pivot_of[bit] = rank++;
    }
    const uint64_t want = target ^ base;
    std::vector<bool> chosen(n, false);
    for (uint32_t bit = 0; bit < 40; ++bit)
        if (want & (uint64_t{1} << bit))
            for (size_t t = 0; t < n; ++t) chosen[t] = chosen[t] != tag[pivot_of[bit]][t];
    for (size_t j = 0; j < n; ++j)
        if (chosen[j]) flip_bit(m, free_bits[j]);
    return signature_of(m) == target;
}

}  // namespace

bool match_program_signature(const std::vector<uint8_t>& body, uint32_t body_bits, uint32_t length, uint32_t crc,
                             std::vector<uint8_t>& program) {
    if (length < 6 || uint64_t{body_bits} + 8 + 32 > uint64_t{length} * 8) return false;
    const uint64_t target = uint64_t{crc};  // and an XOR of zero
    program.assign(length, 0);
    std::memcpy(program.data() + 1, body.data(), std::min<size_t>(body.size(), length - 1));
    for (uint32_t bit = 8 + body_bits; bit < length * 8; ++bit)
        if (program[bit / 8] & (0x80 >> (bit % 8))) flip_bit(program, bit);
    std::vector<uint32_t> free_bits;
    for (uint32_t b = 0; b < 8; ++b) free_bits.push_back(b);
    for (uint32_t b = 8 + body_bits; b < length * 8; ++b) free_bits.push_back(b);
    if (solve(program, free_bits, target)) return true;
    return false;
}

}  // namespace mv
