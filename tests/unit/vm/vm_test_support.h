// Runs a filter program the way the LZ decoder does: the block at address 0,
// the initial registers and a 64-byte global data block (registers, block
// length, file position, execution count), then takes the output window.
#pragma once
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "unpack/filter_vm.h"

namespace mv::test {

struct FilterRun {
    std::vector<uint8_t> output;
    bool disabled = false;
    uint32_t output_address = 0;
    int64_t steps = 0;
};

inline std::vector<uint8_t> global_data_for(const uint32_t* regs, uint32_t length, uint64_t file_pos,
                                            uint32_t exec_count) {
    std::vector<uint8_t> g(64, 0);
    for (int i = 0; i < 7; ++i) std::memcpy(&g[4 * i], &regs[i], 4);
    std::memcpy(&g[28], &length, 4);
    const uint32_t lo = static_cast<uint32_t>(file_pos), hi = static_cast<uint32_t>(file_pos >> 32);
    std::memcpy(&g[36], &lo, 4);
    std::memcpy(&g[40], &hi, 4);
    std::memcpy(&g[44], &exec_count, 4);
    return g;
}

// Prepares and runs program over block; regs are R0..R6 before the file
// position goes into R6.
inline FilterRun run_filter(FilterVm& vm, const std::vector<uint8_t>& program, const uint32_t* regs_in,
                            const std::vector<uint8_t>& block, uint64_t file_pos = 0) {
    FilterProgram p;
    vm.ensure_memory();
    vm.prepare(program.data(), static_cast<uint32_t>(program.size()), p);
    std::memcpy(p.init_registers, regs_in, sizeof p.init_registers);
    p.init_registers[6] = static_cast<uint32_t>(file_pos);
    std::vector<uint8_t> global = global_data_for(p.init_registers, static_cast<uint32_t>(block.size()), file_pos, 0);
    p.global_data.assign(global.data(), global.size());
    vm.set_memory(0, block.data(), static_cast<uint32_t>(block.size()));
    vm.execute(p);
    FilterRun r;
    r.output.assign(vm.memory() + p.output_address, vm.memory() + p.output_address + p.output_size);
    r.disabled = p.code->disabled;
    r.output_address = p.output_address;
    r.steps = vm.last_run_steps();
    return r;
}

// Fills the whole memory with noise, so a program that relies on memory it
// did not write shows up as a difference.
inline void fill_with_noise(FilterVm& vm, uint32_t seed) {
    vm.ensure_memory();
    std::mt19937 rng(seed);
    for (uint32_t i = 0; i < kVmMemorySize; ++i) vm.memory()[i] = static_cast<uint8_t>(rng());
}

}  // namespace mv::test
