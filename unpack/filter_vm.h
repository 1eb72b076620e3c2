// Filter machine that runs the programs of filter records over decoded
// blocks. Placeholder until the machine itself arrives: it owns the memory
// the decoder puts blocks into, and every run leaves the block unchanged
// (output at address 0 with the block's length).
#pragma once
#include <cstdint>
#include <memory>

#include "unpack/filter_program.h"

namespace mv {

struct VmCode {
    uint32_t size = 0;
};

class FilterVm {
public:
    static constexpr uint32_t kMemorySize = 0x40000;
    static constexpr uint32_t kGlobalAddress = 0x3C000;

    // Allocates the memory on first use; false when that fails.
    bool ensure_memory();
    void prepare(const uint8_t* code, uint32_t size, FilterProgram& program);
    // Copies into memory at address: nothing above the last address, at most
    // up to the end of memory; overlapping copies are allowed.
    void set_memory(uint32_t address, const uint8_t* data, uint32_t size);
    void execute(FilterProgram& program);
    uint8_t* memory() { return memory_.get(); }

private:
    std::unique_ptr<uint8_t[]> memory_;
};

}  // namespace mv
