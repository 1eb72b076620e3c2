// The filter machine's memory and a run's frame: the memory is allocated once
// and kept (later runs may read what earlier ones left), a run starts from the
// program's registers and global data, and its output window is taken from
// the global area afterwards, empty when it would reach past the memory.
#include "unpack/filter_vm.h"

#include <algorithm>
#include <cstring>

#include "unpack/vm_memory_access.h"

namespace mv {

FilterProgram::FilterProgram() = default;
FilterProgram::~FilterProgram() = default;
FilterProgram::FilterProgram(FilterProgram&&) noexcept = default;
FilterProgram& FilterProgram::operator=(FilterProgram&&) noexcept = default;

bool FilterVm::ensure_memory() {
    if (!memory_) memory_ = make_held_bytes(kVmMemorySize + 4, MemoryPurpose::Filter);
    return static_cast<bool>(memory_);
}

void FilterVm::set_memory(uint32_t address, const uint8_t* data, uint32_t size) {
    if (!memory_ || address >= kVmMemorySize || size == 0) return;
    const uint32_t count = std::min(size, kVmMemorySize - address);
    std::memmove(memory_.get() + address, data, count);
}

DecodeResult FilterVm::execute(FilterProgram& program) {
    program.output_address = 0;
    program.output_size = 0;
    last_run_steps_ = 0;
    standard_refused_ = false;
    if (!memory_) return DecodeResult::OutOfMemory;
    if (!program.code) return DecodeResult::BadData;
    uint8_t* mem = memory_.get();

    uint32_t regs[8];
    std::memcpy(regs, program.init_registers, sizeof program.init_registers);
    regs[7] = kVmMemorySize;
    const uint32_t global_size = static_cast<uint32_t>(std::min<size_t>(program.global_data.size(), kVmGlobalSize));
    if (global_size) std::memcpy(mem + kVmGlobalAddress, program.global_data.data(), global_size);
    const uint32_t static_size =
        static_cast<uint32_t>(std::min<size_t>(program.static_data.size(), kVmGlobalSize - global_size));
    if (static_size) std::memcpy(mem + kVmGlobalAddress + global_size, program.static_data.data(), static_size);

    const bool ran = run(*program.code, regs);
    if (!ran) program.code->disabled = true;

    const uint32_t address = vm_load32(mem + kVmOutputAddressAddress) & kVmMemoryMask;
    const uint32_t size = vm_load32(mem + kVmOutputSizeAddress) & kVmMemoryMask;
    if (address + size >= kVmMemorySize) return DecodeResult::BadData;
    program.output_address = address;
    program.output_size = size;
    return ran && !standard_refused_ ? DecodeResult::Done : DecodeResult::BadData;
}

}  // namespace mv
