// The outside oracle: Debian's python3-ppmd package, an independent
// implementation of the same text model with its own range coder, used as a
// black box through its Python interface (the system interpreter, or
// MV_PPMD_PYTHON). Streams go through temporary files.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace mv::test {

// True when the interpreter can import the package.
bool ppmd_package_available();
// The package's encoding of `data` with maximum order and memory (bytes).
bool ppmd_package_encode(const std::vector<uint8_t>& data, unsigned order, uint32_t memory,
                         std::vector<uint8_t>& stream);
// The package's decoding of `size` bytes from `stream`.
bool ppmd_package_decode(const std::vector<uint8_t>& stream, unsigned order, uint32_t memory, size_t size,
                         std::vector<uint8_t>& data);

}  // namespace mv::test
