// Built-in filters on hand-made blocks, their refusals, and the packer's
// forward transforms undone by them.
#include <gtest/gtest.h>

#include <random>

#include "pack/filter_forward.h"
#include "pack/filter_programs.h"
#include "unpack/standard_filters.h"
#include "unpack/vm_memory_access.h"
#include "vm_test_support.h"

namespace mv {
namespace {

// Runs the standard program of `type` with recognition on or off.
test::FilterRun run_standard(uint32_t type, const std::vector<uint8_t>& block, uint64_t file_pos, bool built_in,
                             uint32_t channels = 0, uint32_t width = 0, uint32_t green = 0) {
    // filter_setup supplies both the program bytes and the registers they expect, so the two modes
    // start from the same input and differ only in who does the work.
    const FilterSetup setup = filter_setup(type, static_cast<uint32_t>(block.size()), channels, width, green);
    FilterVm vm;
    vm.set_standard_recognition(built_in);
    return test::run_filter(vm, setup.program, setup.registers, block, file_pos);
}

// An escape byte 2 takes 32 off the byte after it, so 2, 97 gives 65, while an escaped 2 stands
// for a plain 2. The first case reads as the pairs (2, 2) and (2, 97), hence two output bytes from
// four.
TEST(CaseFilter, EscapesBecomeUpperCase) {
    const struct {
        std::vector<uint8_t> in, out;
    } cases[] = {
        {{2, 2, 2, 97}, {2, 65}},
        {{'a', 2, 'b', 'c'}, {'a', 'B', 'c'}},
        {{}, {}},
        // A trailing escape takes the byte at address L: the first output byte.
        {{'a', 2}, {'a', 'A'}},
    };
    for (bool built_in : {true, false})
        for (const auto& t : cases) EXPECT_EQ(run_standard(kFilterCase, t.in, 0, built_in).output, t.out);
}

// A call needs its opcode and four operand bytes, so a block of up to four bytes has nothing to
// convert even when it begins with 0xE8.
TEST(X86Filter, ShortBlocksStayAsTheyAre) {
    for (uint32_t type : {kFilterE8, kFilterE8E9})
        for (bool built_in : {true, false})
            for (const std::vector<uint8_t>& b :
                 {std::vector<uint8_t>{0xE8, 0, 0, 0}, {0xE8, 5, 0}, {0xE8}, std::vector<uint8_t>{}}) {
                EXPECT_EQ(run_standard(type, b, 0, built_in).output, b);
            }
    // Five bytes are enough for one call.
    const std::vector<uint8_t> five = {0xE8, 0x10, 0, 0, 0};
    // The operand sits at offset 1 of a block at file position 0, so 0x10 - 1 gives 0x0F.
    EXPECT_EQ(run_standard(kFilterE8, five, 0, true).output, (std::vector<uint8_t>{0xE8, 0x0F, 0, 0, 0}));
}

// As a signed number the operand is -16. Adding its position 0x20 gives 0x10, which is not
// negative, so the filter adds 0x1000000 and 0xFFFFFFF0 wraps to 0x00FFFFF0. With 0xFFFFFF00 the
// sum is -256 + 0x20 = -224, and nothing changes.
TEST(X86Filter, NegativeTargetInsideTheFile) {
    // A call at file position 0x1F: its operand, 0xFFFFFFF0, sits at 0x20.
    std::vector<uint8_t> block(0x30, 0x90);
    block[0x1F] = 0xE8;
    vm_store32(&block[0x20], 0xFFFFFFF0u);
    for (bool built_in : {true, false}) {
        const test::FilterRun r = run_standard(kFilterE8, block, 0, built_in);
        ASSERT_EQ(r.output.size(), block.size());
        EXPECT_EQ(vm_load32(&r.output[0x20]), 0x00FFFFF0u);
        // The same block later in the file: o = 0x20 + 0x100000.
        const test::FilterRun later = run_standard(kFilterE8, block, 0x100000, built_in);
        EXPECT_EQ(vm_load32(&later.output[0x20]), 0x00FFFFF0u);
        // A target that lands before the file start stays.
        vm_store32(&block[0x20], 0xFFFFFF00u);
        EXPECT_EQ(vm_load32(&run_standard(kFilterE8, block, 0, built_in).output[0x20]), 0xFFFFFF00u);
        // Both passes of the loop share the block, so the first operand is put back; otherwise the
        // interpreted pass would start from 0xFFFFFF00.
        vm_store32(&block[0x20], 0xFFFFFFF0u);
    }
}

// Both operands hold 0x40, at offsets 1 and 6. The call filter passes over the 0xE9 but still
// counts its bytes, so the later call loses 6 under either filter.
TEST(X86Filter, E9OnlyForTheJumpFilter) {
    std::vector<uint8_t> block = {0xE9, 0x40, 0, 0, 0, 0xE8, 0x40, 0, 0, 0, 0};
    const test::FilterRun calls = run_standard(kFilterE8, block, 0, true);
    const test::FilterRun both = run_standard(kFilterE8E9, block, 0, true);
    EXPECT_EQ(vm_load32(&calls.output[1]), 0x40u);
    EXPECT_EQ(vm_load32(&both.output[1]), 0x40u - 1);
    EXPECT_EQ(vm_load32(&calls.output[6]), 0x40u - 6);
    EXPECT_EQ(vm_load32(&both.output[6]), 0x40u - 6);
}

// Slots are 41 bits long and follow a 5-bit template, so slot 2 starts at bit 5 + 2 * 41 = 87. Its
// displacement is at 87 + 13 = 100 and its opcode at 87 + 37 = 124.
TEST(ItaniumFilter, BranchFieldOfSlotTwo) {
    // Template 0x10 marks only slot 2 as a possible branch: opcode bits at
    // 124..127, displacement bits at 100..119.
    std::vector<uint8_t> block(48, 0);
    block[0] = 0x10;
    // Bits count from the lowest bit of the first byte. The helper can only set bits, so a field
    // must be zero before it is written.
    auto set_bits = [&](uint32_t pos, uint32_t count, uint32_t v) {
        for (uint32_t i = 0; i < count; ++i)
            if ((v >> i) & 1) block[(pos + i) / 8] |= static_cast<uint8_t>(1 << ((pos + i) % 8));
    };
    auto get_bits = [](const std::vector<uint8_t>& b, uint32_t pos, uint32_t count) {
        uint32_t v = 0;
        for (uint32_t i = 0; i < count; ++i) v |= ((b[(pos + i) / 8] >> ((pos + i) % 8)) & 1u) << i;
        return v;
    };
    set_bits(124, 4, 5);
    set_bits(100, 20, 0x12345);
    set_bits(41 + 37 + 5, 4, 5);  // slot 1 looks like a branch too, but its template bit is clear
    set_bits(41 + 13 + 5, 20, 0x777);
    for (bool built_in : {true, false}) {
        const test::FilterRun r = run_standard(kFilterItanium, block, 0x30, built_in);  // bundle number 3
        ASSERT_EQ(r.output.size(), block.size());
        // File position 0x30 / 16 is 3, and the filter takes that bundle number off the
        // displacement: 0x12345 - 3 = 0x12342.
        EXPECT_EQ(get_bits(r.output, 100, 20), 0x12345u - 3);
        EXPECT_EQ(get_bits(r.output, 41 + 13 + 5, 20), 0x777u);
        EXPECT_EQ(get_bits(r.output, 124, 4), 5u);
    }
}

TEST(DeltaFilter, ChannelsBeyondTheBlock) {
    // More channels than bytes: each byte is its own channel.
    const std::vector<uint8_t> in = {1, 2, 3};
    for (bool built_in : {true, false}) {
        // Each output byte is the channel's previous output minus the input byte, starting from 0.
        // With 50 channels no byte has a predecessor, so 2 gives 0 - 2 = 0xFE. With one channel
        // the values run on: 0xFF - 2 = 0xFD, then 0xFD - 3 = 0xFA.
        EXPECT_EQ(run_standard(kFilterDelta, in, 0, built_in, 50).output, (std::vector<uint8_t>{0xFF, 0xFE, 0xFD}));
        EXPECT_EQ(run_standard(kFilterDelta, in, 0, built_in, 1).output, (std::vector<uint8_t>{0xFF, 0xFD, 0xFA}));
    }
}

// Parameters that would reach outside the memory: the filter refuses and the
// block passes as it is.
TEST(RgbFilter, RefusesParametersThatLeaveTheMemory) {
    std::vector<uint8_t> block(0x1D000);
    std::mt19937 rng(5);
    for (auto& b : block) b = static_cast<uint8_t>(rng());
    FilterVm vm;
    vm.ensure_memory();
    const struct {
        uint32_t width, green;
    } cases[] = {{0xFFFF0000u, 0}, {9, 0xFFFE0000u}};  // upper row far ahead; green far before the output
    for (const auto& t : cases) {
        // The filter is called directly, with no program around it, so the test fills in the
        // registers itself: R0 the width, R1 the green offset, R3 the global area and R4 the block
        // length.
        uint32_t regs[7] = {t.width, t.green, 0, kVmGlobalAddress, static_cast<uint32_t>(block.size()), 0, 0};
        // Taken anew for each case before the filter runs, so the check behind the block compares
        // with what was there at the start.
        std::vector<uint8_t> mem_before(vm.memory(), vm.memory() + kVmMemorySize);
        vm.set_memory(0, block.data(), static_cast<uint32_t>(block.size()));
        regs[6] = 0;
        uint32_t all[8] = {};
        std::memcpy(all, regs, sizeof regs);
        // The zero tells a refusal from a success, because a filter that ran stores the address of
        // its output here.
        vm_store32(vm.memory() + kVmOutputAddressAddress, 0);
        run_standard_filter(kFilterRgb, vm.memory(), all);
        EXPECT_EQ(vm_load32(vm.memory() + kVmOutputAddressAddress), 0u) << "refused: output stays the block";
        EXPECT_TRUE(std::equal(block.begin(), block.end(), vm.memory()));
        EXPECT_TRUE(std::equal(vm.memory() + block.size(), vm.memory() + 2 * block.size(),
                               mem_before.begin() + static_cast<long>(block.size())))
            << "nothing written behind the block";
    }
    // A negative width the memory can hold is filtered.
    uint32_t ok[8] = {0, 0, 0, kVmGlobalAddress, 300, 0, 0, 0x40000};
    vm_store32(vm.memory() + kVmOutputAddressAddress, 0);
    run_standard_filter(kFilterRgb, vm.memory(), ok);
    // The output goes straight behind the block, so 300 input bytes at address 0 put it at address
    // 300.
    EXPECT_EQ(vm_load32(vm.memory() + kVmOutputAddressAddress), 300u);
}

TEST(ForwardTransforms, BuiltInRestoresTheOriginal) {
    std::mt19937 rng(99);
    auto block_of = [&](uint32_t size, bool code) {
        std::vector<uint8_t> b(size);
        uint8_t level = 0;
        for (auto& x : b) {
            const uint32_t v = rng();
            if (code) {
                x = (v & 15) == 0 ? static_cast<uint8_t>(0xE8 | ((v >> 4) & 1)) : static_cast<uint8_t>(v >> 8);
            } else {
                level = static_cast<uint8_t>(level + (v % 7) - 3);  // smooth, like samples or pixels
                x = level;
            }
        }
        return b;
    };
    // Sizes 4 and 5 lie on either side of the smallest convertible call. Two copies of 0x1DFFF
    // bytes take 0x3BFFE, so block and output fit into the 0x40000-byte memory together.
    for (uint32_t size : {0u, 4u, 5u, 17u, 1000u, 65536u, 0x1DFFFu}) {
        for (uint32_t type : {kFilterE8, kFilterE8E9}) {
            // From 0xFFF000 only 0x1000 bytes are left before 16 MiB, so the larger blocks cross
            // that limit.
            for (uint64_t pos : {uint64_t{0}, uint64_t{0x12345}, uint64_t{0xFFF000}}) {
                const std::vector<uint8_t> raw = block_of(size, true);
                std::vector<uint8_t> packed = raw;
                ASSERT_TRUE(apply_forward_filter(type, packed, pos));
                for (bool built_in : {true, false})
                    EXPECT_EQ(run_standard(type, packed, pos, built_in).output, raw) << type << " " << size;
            }
        }
        for (uint32_t channels : {1u, 2u, 4u, 13u}) {
            for (uint32_t type : {kFilterDelta, kFilterAudio}) {
                const std::vector<uint8_t> raw = block_of(size, false);
                std::vector<uint8_t> packed = raw;
                ASSERT_TRUE(apply_forward_filter(type, packed, 0, channels));
                // Only the built-in filter undoes these types here;
                // StandardPrograms.InterpretedEqualsBuiltIn compares it with their interpreted
                // programs.
                EXPECT_EQ(run_standard(type, packed, 0, true, channels).output, raw) << type << " " << size;
            }
        }
        // The widths are multiples of 3, since the transform refuses one such as 10. A width of
        // 999 exceeds the smaller blocks, which then have no full row above.
        for (uint32_t width : {6u, 30u, 3u * 333u}) {
            for (uint32_t green : {0u, 1u, 2u}) {
                const std::vector<uint8_t> raw = block_of(size, false);
                std::vector<uint8_t> packed = raw;
                ASSERT_TRUE(apply_forward_filter(kFilterRgb, packed, 0, 0, width, green));
                EXPECT_EQ(run_standard(kFilterRgb, packed, 0, true, 0, width, green).output, raw) << size;
            }
        }
    }
}

TEST(ForwardTransforms, X86FileRuleFarIntoTheFile) {
    // Beyond 16 MiB some operands have no encoding; when the transform says
    // yes, the decoder restores the block exactly.
    std::mt19937 rng(3);
    int accepted = 0;
    for (int round = 0; round < 50; ++round) {
        std::vector<uint8_t> raw(4000);
        for (auto& x : raw) x = (rng() % 5 == 0) ? 0xE8 : static_cast<uint8_t>(rng());
        const uint64_t pos = 0x1000000u + rng() % 0x10000000u;
        std::vector<uint8_t> packed = raw;
        if (!apply_forward_filter(kFilterE8, packed, pos)) {
            EXPECT_EQ(packed, raw) << "a refused block is left alone";
            continue;
        }
        ++accepted;
        EXPECT_EQ(run_standard(kFilterE8, packed, pos, true).output, raw);
    }
    // Without this check the test would pass even if every round were refused.
    EXPECT_GT(accepted, 0);
}

TEST(ForwardTransforms, RejectParametersTheDecoderCannotUndo) {
    // The same block goes through all five calls, so the one comparison at the end shows that no
    // refusal changed it.
    std::vector<uint8_t> b(100, 7);
    EXPECT_FALSE(apply_forward_filter(kFilterDelta, b, 0, 0));
    EXPECT_FALSE(apply_forward_filter(kFilterAudio, b, 0, 0));
    EXPECT_FALSE(apply_forward_filter(kFilterRgb, b, 0, 0, 3, 0));
    EXPECT_FALSE(apply_forward_filter(kFilterRgb, b, 0, 0, 10, 0));
    EXPECT_FALSE(apply_forward_filter(kFilterCase, b, 0));
    EXPECT_EQ(b, std::vector<uint8_t>(100, 7));
}

}  // namespace
}  // namespace mv
