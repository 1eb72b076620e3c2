// Throughput of the built-in filters against a plain memory copy (memcpy) of
// the same block in the same run, and of the interpreter running the genuine
// E8 program against the built-in E8 filter. Blocks are 0x1D000 bytes, the
// largest size every filter accepts; each figure is the median of five
// timed rounds.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <random>
#include <vector>

#include "pack/filter_programs.h"
#include "unpack/filter_vm.h"
#include "unpack/standard_filters.h"

using namespace mv;

namespace {

// Serves as block length, register value and byte count for the rates alike, so a change here
// changes the work and its measure together. 0x1D000 is 118784 bytes.
constexpr uint32_t kBlock = 0x1D000;

// Median MB/s over rounds of at least 50 ms each.
double measure(const std::function<void()>& work, uint32_t bytes) {
    // One rate per round goes in here. The inner loop runs the work before it looks at the clock,
    // so even a call longer than 50 ms is counted once and seconds is above zero at the division.
    // 1000 calls on 118784 bytes in 0.05 s give 2375.68 MB/s.
    std::vector<double> rates;
    for (int round = 0; round < 5; ++round) {
        const auto start = std::chrono::steady_clock::now();
        uint64_t done = 0;
        double seconds = 0;
        do {
            work();
            done += bytes;
            seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        } while (seconds < 0.05);
        rates.push_back(done / seconds / 1e6);
    }
    // The median needs sorted rates; with five rounds index 2 is the middle one, so a single
    // disturbed round cannot set the figure.
    std::sort(rates.begin(), rates.end());
    return rates[rates.size() / 2];
}

std::vector<uint8_t> sample_block(uint32_t type) {
    // The fixed seed makes the block for a type the same on each call and in each run, so figures
    // can be compared.
    std::mt19937 rng(1);
    std::vector<uint8_t> b(kBlock);
    // Running value for the remaining types: each byte differs from the one before by -2 to +2. v
    // % 5 - 2 is unsigned and wraps below zero, but the cast to eight bits brings it back: level
    // 10 with v % 5 == 0 gives 8.
    uint8_t level = 0;
    for (auto& x : b) {
        const uint32_t v = rng();
        if (type == kFilterE8 || type == kFilterE8E9 || type == kFilterItanium)
            x = (v % 40 == 0) ? 0xE8 : static_cast<uint8_t>(v >> 8);  // code-like: a call every ~40 bytes
        else if (type == kFilterCase)
            x = (v % 20 == 0) ? 2 : static_cast<uint8_t>('a' + v % 26);
        else
            x = level = static_cast<uint8_t>(level + v % 5 - 2);
    }
    return b;
}

}  // namespace

int main() {
    FilterVm vm;
    if (!vm.ensure_memory()) return 1;
    uint8_t* mem = vm.memory();
    std::vector<uint8_t> src(kBlock, 1), dst(kBlock);
    // Volatile, so the compiler has to carry out the reads of the results that are added to it.
    volatile uint8_t sink = 0;

    std::printf("%-10s %12s %12s %10s\n", "filter", "MB/s", "memcpy MB/s", "memcpy/x");
    // r0 and r1 go into the first two registers. For delta and audio, r0 is the number in the
    // label; rgb gets 1920 and 1.
    const struct {
        uint32_t type;
        const char* name;
        uint32_t r0, r1;
    } filters[] = {{kFilterE8, "e8", 0, 0},           {kFilterE8E9, "e8e9", 0, 0},   {kFilterItanium, "itanium", 0, 0},
                   {kFilterDelta, "delta(4)", 4, 0}, {kFilterRgb, "rgb", 3 * 640, 1}, {kFilterAudio, "audio(1)", 1, 0},
                   {kFilterAudio, "audio(2)", 2, 0},   {kFilterAudio, "audio(4)", 4, 0}, {kFilterAudio, "audio(8)", 8, 0},
                   {kFilterCase, "case", 0, 0}};
    for (const auto& f : filters) {
        const std::vector<uint8_t> block = sample_block(f.type);
        // Loaded once, outside the timing, so the filter's rate includes no copy. Calls after the
        // first work on whatever the call before left in the memory.
        std::memcpy(mem, block.data(), kBlock);
        // Register 4 holds the block length and register 6 the block's position in the output,
        // here a fixed 0x1000; bench_lz fills the same slot with the start of each block.
        uint32_t regs[8] = {f.r0, f.r1, 0, kVmGlobalAddress, kBlock, 0, 0x1000, kVmMemorySize};
        const double filter_rate = measure([&] { run_standard_filter(f.type, mem, regs); sink = sink + mem[kBlock]; }, kBlock);
        const double copy_rate = measure([&] { std::memcpy(dst.data(), src.data(), kBlock); sink = sink + dst[kBlock / 2]; }, kBlock);
        // The last column is copy rate over filter rate: 10000 against 2500 MB/s prints 4.00, a
        // filter that takes four times as long as the copy.
        std::printf("%-10s %12.0f %12.0f %10.2f\n", f.name, filter_rate, copy_rate, copy_rate / filter_rate);
    }

    // The interpreter on the genuine E8 program against the built-in.
    const FilterSetup setup = filter_setup(kFilterE8, kBlock);
    const std::vector<uint8_t> block = sample_block(kFilterE8);
    // Runs the same program in a fresh machine, with recognition of standard filters on or off.
    // The switch is set before prepare sees the program, and that is the only difference between
    // the two measurements.
    auto run_program = [&](bool built_in) {
        FilterVm machine;
        machine.ensure_memory();
        machine.set_standard_recognition(built_in);
        FilterProgram p;
        machine.prepare(setup.program.data(), static_cast<uint32_t>(setup.program.size()), p);
        std::memcpy(p.init_registers, setup.registers, sizeof p.init_registers);
        // The start of the global data is laid out by hand: bytes 0 to 27 take the first seven
        // 32-bit registers, and the block length follows at 28.
        p.global_data.assign(64, 0);
        std::memcpy(p.global_data.data(), p.init_registers, 28);
        std::memcpy(p.global_data.data() + 28, &kBlock, 4);
        int64_t steps = 0;
        const double rate = measure(
            [&] {
                // The block is put back before each execution, so each one filters the original
                // bytes. This copy is inside the timed work for both variants.
                machine.set_memory(0, block.data(), kBlock);
                machine.execute(p);
                steps = machine.last_run_steps();
            },
            kBlock);
        return std::make_pair(rate, steps);
    };
    const auto [built_in_rate, built_in_steps] = run_program(true);
    const auto [interpreted_rate, interpreted_steps] = run_program(false);
    std::printf("\ne8 program, built-in:    %8.0f MB/s\n", built_in_rate);
    // MB/s * 1e6 / kBlock is the number of runs per second; times the steps of one run it gives
    // commands per second. At 118.784 MB/s that is 1000 runs, so 500000 steps would print
    // 500000000.
    std::printf("e8 program, interpreted: %8.1f MB/s  (%.0f commands/s, %.2f per byte)\n", interpreted_rate,
                interpreted_rate * 1e6 / kBlock * static_cast<double>(interpreted_steps),
                static_cast<double>(interpreted_steps) / kBlock);
    std::printf("interpreter is %.0fx slower than the built-in (%lld vs %lld budget steps)\n",
                built_in_rate / interpreted_rate, static_cast<long long>(interpreted_steps),
                static_cast<long long>(built_in_steps));
    return sink == 255 ? 2 : 0;
}
