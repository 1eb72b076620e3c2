// Each built-in filter alone over hostile registers and memory: the first
// byte picks the filter, the next 28 give R0..R6 (R4 is the block length,
// R6 the file position, R0 and R1 the parameters), the rest fills the start
// of the memory. The memory is an exact heap block of the machine's size, so
// the sanitizers catch any access outside it. A filter either does its work
// (done) or refuses (bad data), and a refusal leaves the block below the
// global area as it was. Each filter also runs a second time from the same
// memory in its baseline form, where the processor gives it a faster one:
// both must leave every byte of the memory alike.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "unpack/filter_vm.h"
#include "unpack/standard_filters.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    constexpr size_t kHeader = 1 + 28;
    constexpr size_t kMemory = 0x40004;
    if (size < kHeader) return 0;
    const uint32_t type = 1 + data[0] % 7;
    uint32_t regs[8] = {};
    std::memcpy(regs, data + 1, 28);
    if (data[0] & 0x80) regs[4] &= 0x3FFFF;  // mostly lengths the filters may take
    regs[7] = 0x40000;
    std::vector<uint8_t> memory(kMemory);
    size_t fill = size - kHeader < kMemory ? size - kHeader : kMemory;
    std::memcpy(memory.data(), data + kHeader, fill);
    const std::vector<uint8_t> before(memory.begin(), memory.begin() + mv::kVmGlobalAddress);
    std::vector<uint8_t> baseline = memory;
    const mv::DecodeResult r = mv::run_standard_filter(type, memory.data(), regs);
    if (r != mv::DecodeResult::Done && r != mv::DecodeResult::BadData) std::abort();
    if (r == mv::DecodeResult::BadData && std::memcmp(before.data(), memory.data(), before.size()) != 0) std::abort();
    mv::force_baseline_filters(true);
    const mv::DecodeResult rb = mv::run_standard_filter(type, baseline.data(), regs);
    mv::force_baseline_filters(false);
    if (rb != r || baseline != memory) std::abort();
    return 0;
}
