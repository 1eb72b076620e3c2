// Fuzzes the filter machine: arbitrary program bytes (or one of the standard
// programs, to drive the built-in filters with hostile registers), arbitrary
// initial registers, block length and global data. The memory is an exact
// heap allocation, so the sanitizers catch any access outside it; the budget
// is lowered so endless programs stay quick, and every run must stop within
// it. Layout of the input: flags, 7 registers, block length, then the program
// (its check byte is repaired unless a flag says otherwise).
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "pack/filter_programs.h"
#include "unpack/filter_vm.h"
#include "unpack/standard_filters.h"

using namespace mv;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    constexpr size_t kHeader = 1 + 28 + 3;
    if (size < kHeader) return 0;
    static const std::vector<std::vector<uint8_t>> standard = [] {
        std::vector<std::vector<uint8_t>> v;
        for (uint32_t t = 1; t <= 7; ++t) v.push_back(standard_program(t));
        return v;
    }();
    const uint8_t flags = data[0];
    uint32_t regs[7];
    std::memcpy(regs, data + 1, sizeof regs);
    const uint32_t length = (uint32_t{data[29]} | uint32_t{data[30]} << 8 | uint32_t{data[31]} << 16) & 0x3FFFF;
    const uint8_t* code = data + kHeader;
    uint32_t code_size = static_cast<uint32_t>(size - kHeader);
    std::vector<uint8_t> fixed;
    if (!(flags & 0x08) && code_size > 0) {  // mostly give the program a valid check byte
        fixed.assign(code, code + code_size);
        uint8_t x = 0;
        for (uint32_t i = 1; i < code_size; ++i) x ^= fixed[i];
        fixed[0] = x;
        code = fixed.data();
    }
    if (flags & 0x80) {  // a standard program: the rest of the input is the block
        const std::vector<uint8_t>& p = standard[(flags & 0x7F) % standard.size()];
        code = p.data();
        code_size = static_cast<uint32_t>(p.size());
    }

    constexpr int32_t kBudget = 300000;
    FilterVm vm;
    if (!vm.ensure_memory()) return 0;
    vm.set_budget(kBudget);
    vm.set_standard_recognition((flags & 0x40) == 0);
    FilterProgram program;
    vm.prepare(code, code_size, program);
    std::memcpy(program.init_registers, regs, sizeof regs);
    program.global_data.assign(64, 0);
    std::memcpy(program.global_data.data(), regs, sizeof regs);
    std::memcpy(program.global_data.data() + 28, &length, 4);
    if (flags & 0x20) program.global_data.resize(9000, 0xA5);  // longer than the global area
    program.static_data.resize(program.static_data.size() + (flags & 0x10 ? 9000 : 0), 0x5A);
    const size_t block = size - kHeader;
    vm.set_memory(0, data + kHeader, static_cast<uint32_t>(block));
    for (int run = 0; run < 2; ++run) {
        const DecodeResult r = vm.execute(program);
        // The memory is there: a run is done or says the data was bad, and
        // a bad output window leaves the output empty.
        if (r != DecodeResult::Done && r != DecodeResult::BadData) abort();
        if (r == DecodeResult::Done && program.code == nullptr) abort();
        // The budget is checked at jumps, so a straight run of commands may
        // overshoot it by at most the command count.
        if (vm.last_run_steps() > kBudget + static_cast<int64_t>(program.code->commands.size())) abort();
        if (program.output_size != 0 && uint64_t{program.output_address} + program.output_size >= kVmMemorySize) abort();
    }
    return 0;
}
