// Helpers shared by the crypt tests: hex conversion, a switch that forces the
// portable code for the lifetime of a scope, and deterministic test bytes.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "common/cpu_features.h"

namespace mv::test {

inline std::vector<uint8_t> from_hex(const std::string& hex) {
    std::vector<uint8_t> out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(static_cast<uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
    return out;
}

inline std::string to_hex(const uint8_t* data, size_t size) {
    static const char kDigits[] = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < size; ++i) {
        s += kDigits[data[i] >> 4];
        s += kDigits[data[i] & 15];
    }
    return s;
}

inline std::string to_hex(const std::vector<uint8_t>& v) { return to_hex(v.data(), v.size()); }

// Forces the portable code while alive.
struct PortableOnly {
    PortableOnly() { force_portable_crypto(true); }
    ~PortableOnly() { force_portable_crypto(false); }
};

// xorshift bytes: reproducible, not all alike.
inline std::vector<uint8_t> test_bytes(size_t size, uint32_t seed) {
    std::vector<uint8_t> v(size);
    uint32_t x = seed * 2654435761u + 1;
    for (auto& b : v) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b = static_cast<uint8_t>(x >> 24);
    }
    return v;
}

}  // namespace mv::test
