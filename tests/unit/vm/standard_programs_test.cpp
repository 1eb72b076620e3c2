// Each genuine standard program, interpreted (recognition off), against the
// built-in filter its table row selects, on random blocks and parameters of
// the kind our packer writes. Both machines start from the same noisy memory.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "pack/filter_programs.h"
#include "common/crc32.h"
#include "unpack/standard_filters.h"
#include "vm_test_support.h"

namespace mv {
namespace {

std::vector<uint8_t> random_block(std::mt19937& rng, uint32_t size, uint32_t kind) {
    std::vector<uint8_t> b(size);
    for (auto& x : b) {
        const uint32_t v = rng();
        // Mostly small values and plenty of the bytes the filters look for.
        switch (kind) {
            case kFilterE8:
            case kFilterE8E9: x = (v & 7) == 0 ? static_cast<uint8_t>(0xE8 + ((v >> 3) & 1)) : static_cast<uint8_t>(v >> 8); break;
            case kFilterCase: x = (v & 3) == 0 ? 2 : static_cast<uint8_t>(v >> 8); break;
            default: x = static_cast<uint8_t>((v >> 8) % ((v & 1) ? 256 : 9)); break;
        }
    }
    if (kind == kFilterE8 || kind == kFilterE8E9) {
        // Operands near the interesting bounds: small negative ones (targets
        // before the call), small positive ones and ones near 0x1000000.
        for (size_t i = 0; i + 5 <= b.size(); ++i) {
            if ((b[i] & 0xFE) != 0xE8 || rng() % 2) continue;
            const int32_t pick[3] = {-static_cast<int32_t>(rng() % 0x40000), static_cast<int32_t>(rng() % 0x40000),
                                     0x1000000 - 0x20000 + static_cast<int32_t>(rng() % 0x40000)};
            const int32_t v = pick[rng() % 3];
            std::memcpy(&b[i + 1], &v, 4);
        }
    }
    return b;
}

void expect_same(uint32_t type, const std::vector<uint8_t>& block, uint32_t channels, uint32_t width, uint32_t green,
                 uint64_t file_pos, uint32_t seed) {
    const FilterSetup setup = filter_setup(type, static_cast<uint32_t>(block.size()), channels, width, green);
    ASSERT_FALSE(setup.program.empty());
    // The registers as the decoder builds them: its defaults (R3 the global
    // area, R4 the length, R5 the execution count), then those the record sets.
    uint32_t regs[7] = {0, 0, 0, kVmGlobalAddress, static_cast<uint32_t>(block.size()), 7 + seed, 0};
    for (int i = 0; i < 7; ++i)
        if (setup.register_mask & (1 << i)) regs[i] = setup.registers[i];
    FilterVm built_in, interpreted;
    interpreted.set_standard_recognition(false);
    test::fill_with_noise(built_in, seed);
    test::fill_with_noise(interpreted, seed);
    const test::FilterRun a = test::run_filter(built_in, setup.program, regs, block, file_pos);
    const test::FilterRun b = test::run_filter(interpreted, setup.program, regs, block, file_pos);
    EXPECT_GT(b.steps, 1) << "the interpreter ran the program";
    EXPECT_FALSE(b.disabled);
    ASSERT_EQ(a.output.size(), b.output.size()) << "type " << type << " size " << block.size();
    EXPECT_TRUE(a.output == b.output) << "type " << type << " size " << block.size() << " channels " << channels
                                      << " width " << width << " green " << green;
}

TEST(StandardPrograms, MatchTheirTableRows) {
    for (const StandardFilter& row : kStandardFilters) {
        const StandardProgramSignature& sig = row.program;
        const std::vector<uint8_t> p = standard_program(row.type);
        ASSERT_EQ(p.size(), sig.length) << "type " << row.type;
        EXPECT_EQ(crc32_of(p.data(), p.size()), sig.crc);
        uint8_t x = 0;
        for (size_t i = 1; i < p.size(); ++i) x ^= p[i];
        EXPECT_EQ(x, p[0]);
        FilterVm vm;
        FilterProgram prepared;
        vm.prepare(p.data(), static_cast<uint32_t>(p.size()), prepared);
        EXPECT_EQ(prepared.code->standard_type, row.type);
    }
}

TEST(StandardPrograms, InterpretedEqualsBuiltIn) {
    std::mt19937 rng(7);
    const uint32_t sizes[] = {0, 1, 3, 4, 5, 6, 21, 22, 37, 100, 1000, 4099, 30000};
    uint32_t seed = 1;
    for (uint32_t size : sizes) {
        for (uint32_t type : {kFilterE8, kFilterE8E9, kFilterItanium, kFilterCase}) {
            const uint64_t pos = (type == kFilterItanium) ? (rng() & ~15u) : rng() % 0x80000;
            expect_same(type, random_block(rng, size, type), 0, 0, 0, pos, seed++);
            expect_same(type, random_block(rng, size, type), 0, 0, 0, 0, seed++);
        }
        for (uint32_t channels : {1u, 2u, 3u, 4u, 7u, 40u})
            for (uint32_t type : {kFilterDelta, kFilterAudio})
                expect_same(type, random_block(rng, size, type), channels, 0, 0, rng(), seed++);
        for (uint32_t width : {0u, 1u, 2u, 6u, 7u, 9u, 10u, 30u, 300u})
            for (uint32_t green : {0u, 1u, 2u}) expect_same(kFilterRgb, random_block(rng, size, kFilterRgb), 0, width, green, 0, seed++);
    }
}

TEST(StandardPrograms, LargestBlocks) {
    std::mt19937 rng(11);
    expect_same(kFilterE8E9, random_block(rng, 0x3BFFF, kFilterE8E9), 0, 0, 0, 12345, 3);
    expect_same(kFilterItanium, random_block(rng, 0x3BFFF, kFilterItanium), 0, 0, 0, 0x1230, 4);
    expect_same(kFilterDelta, random_block(rng, 0x1DFFF, kFilterDelta), 4, 0, 0, 0, 5);
    expect_same(kFilterRgb, random_block(rng, 0x1DFFF, kFilterRgb), 0, 3 * 640, 1, 0, 6);
    expect_same(kFilterAudio, random_block(rng, 0x1DFFF, kFilterAudio), 2, 0, 0, 0, 7);
    expect_same(kFilterCase, random_block(rng, 0x1DFFF, kFilterCase), 0, 0, 0, 0, 8);
}

// The x86 filters have a baseline form and, on 64-bit x86 processors with
// the extensions, a faster one chosen at run time: both must equal the
// interpreter, on dense calls (every 8 bytes, many of them inside the
// operand of the one before and across 64-byte maps and 4 KiB chunks).
TEST(StandardPrograms, BothX86FormsEqualInterpreted) {
    std::mt19937 rng(13);
    const uint32_t sizes[] = {5, 63, 64, 65, 68, 69, 4095, 4096, 4100, 4164, 30000, 0x3BFFF};
    uint32_t seed = 100;
    for (bool portable : {true, false}) {
        force_baseline_filters(portable);
        for (uint32_t size : sizes)
            for (uint32_t type : {kFilterE8, kFilterE8E9})
                expect_same(type, random_block(rng, size, type), 0, 0, 0, rng() % 0x1000000, seed++);
    }
    force_baseline_filters(false);
}

// The RGB and audio filters too have a baseline form and a faster one
// chosen at run time: both must equal the interpreter, on row widths
// around the faster form's runs of precomputed pixels (it takes rows of 8
// pixels or more, in runs of up to 64) and on every channel count up to
// one past its widest batch, with blocks that end inside a pixel or a
// group of samples.
TEST(StandardPrograms, BothRgbAndAudioFormsEqualInterpreted) {
    std::mt19937 rng(17);
    uint32_t seed = 200;
    for (bool baseline : {true, false}) {
        force_baseline_filters(baseline);
        for (uint32_t size : {100u, 4097u, 30001u})
            for (uint32_t width : {21u, 24u, 27u, 3u * 64u, 3u * 65u, 3u * 129u + 3u, 1920u})
                for (uint32_t green : {0u, 1u, 2u})
                    expect_same(kFilterRgb, random_block(rng, size, kFilterRgb), 0, width, green, 0, seed++);
        for (uint32_t size : {1u, 33u, 67u, 1000u, 30001u})
            for (uint32_t channels = 1; channels <= 17; ++channels)
                expect_same(kFilterAudio, random_block(rng, size, kFilterAudio), channels, 0, 0, 0, seed++);
    }
    force_baseline_filters(false);
}

}  // namespace
}  // namespace mv
