// Placeholder filter machine: prepares nothing and runs every program as the
// identity on the block that was put into memory.
#include "unpack/filter_vm.h"

#include <cstring>
#include <new>

namespace mv {

bool FilterVm::ensure_memory() {
    if (!memory_) memory_.reset(new (std::nothrow) uint8_t[kMemorySize + 4]());
    return memory_ != nullptr;
}

void FilterVm::prepare(const uint8_t*, uint32_t size, FilterProgram& program) {
    program.code = std::make_shared<VmCode>();
    program.code->size = size;
}

void FilterVm::set_memory(uint32_t address, const uint8_t* data, uint32_t size) {
    if (!memory_ || address >= kMemorySize) return;
    if (size > kMemorySize - address) size = kMemorySize - address;
    std::memmove(memory_.get() + address, data, size);
}

void FilterVm::execute(FilterProgram& program) {
    // The block length is the 32-bit value at offset 0x1C of the global data.
    uint32_t length = program.init_registers[4];
    if (program.global_data.size() >= 0x20) {
        const uint8_t* g = program.global_data.data() + 0x1C;
        length = g[0] | (g[1] << 8) | (g[2] << 16) | (static_cast<uint32_t>(g[3]) << 24);
    }
    program.output_address = 0;
    program.output_size = length & (kMemorySize - 1);
}

}  // namespace mv
