// Each genuine standard program, interpreted (recognition off), against the
// built-in filter its table row selects, on random blocks and parameters of
// the kind our packer writes. Both machines start from the same noisy memory.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>

#include "pack/filter_programs.h"
#include "common/crc32.h"
#include "unpack/standard_filters.h"
#include "vm_test_support.h"

namespace mv {
namespace {

// The kind sets the byte mix: at least about one byte in eight is a call or jump opcode for the
// x86 filters, one in four an escape for the case filter, and otherwise at least about half the
// bytes are below 9.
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
            // The mask matches both 0xE8 and 0xE9, and about half of them keep their random
            // operands. The scan moves on by one byte even after a write, so an operand byte that
            // looks like an opcode can start an overlapping call.
            if ((b[i] & 0xFE) != 0xE8 || rng() % 2) continue;
            // The third range runs from 0xFE0000 to 0x101FFFF, so it falls on both sides of
            // 0x1000000.
            const int32_t pick[3] = {-static_cast<int32_t>(rng() % 0x40000), static_cast<int32_t>(rng() % 0x40000),
                                     0x1000000 - 0x20000 + static_cast<int32_t>(rng() % 0x40000)};
            const int32_t v = pick[rng() % 3];
            std::memcpy(&b[i + 1], &v, 4);
        }
    }
    return b;
}

// Runs one block through both machines and compares the outputs. A failed ASSERT leaves only this
// function, so the calling test goes on to its next case.
void expect_same(uint32_t type, const std::vector<uint8_t>& block, uint32_t channels, uint32_t width, uint32_t green,
                 uint64_t file_pos, uint32_t seed) {
    const FilterSetup setup = filter_setup(type, static_cast<uint32_t>(block.size()), channels, width, green);
    ASSERT_FALSE(setup.program.empty());
    // The registers as the decoder builds them: its defaults (R3 the global
    // area, R4 the length, R5 the execution count), then those the record sets.
    uint32_t regs[7] = {0, 0, 0, kVmGlobalAddress, static_cast<uint32_t>(block.size()), 7 + seed, 0};
    // A register outside the mask keeps its default; when bit 4 is clear, for example, R4 stays
    // the block length.
    for (int i = 0; i < 7; ++i)
        if (setup.register_mask & (1 << i)) regs[i] = setup.registers[i];
    FilterVm built_in, interpreted;
    interpreted.set_standard_recognition(false);
    // The same seed gives both memories the same noise, so a read outside the block cannot make
    // the outputs differ by chance.
    test::fill_with_noise(built_in, seed);
    test::fill_with_noise(interpreted, seed);
    const test::FilterRun a = test::run_filter(built_in, setup.program, regs, block, file_pos);
    const test::FilterRun b = test::run_filter(interpreted, setup.program, regs, block, file_pos);
    // Equal outputs prove little if the program never ran: a bad check byte, for one, leaves a
    // lone ret that passes the block through.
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
            // Itanium bundles are 16 bytes long, so the position is cut to a multiple of 16; the
            // other filters get any value below 0x80000.
            const uint64_t pos = (type == kFilterItanium) ? (rng() & ~15u) : rng() % 0x80000;
            expect_same(type, random_block(rng, size, type), 0, 0, 0, pos, seed++);
            expect_same(type, random_block(rng, size, type), 0, 0, 0, 0, seed++);
        }
        for (uint32_t channels : {1u, 2u, 3u, 4u, 7u, 40u})
            for (uint32_t type : {kFilterDelta, kFilterAudio})
                expect_same(type, random_block(rng, size, type), channels, 0, 0, rng(), seed++);
        // Width 10 is one the forward transform refuses, yet the decoding side accepts it as a
        // parameter, so both machines must agree there too.
        for (uint32_t width : {0u, 1u, 2u, 6u, 7u, 9u, 10u, 30u, 300u})
            for (uint32_t green : {0u, 1u, 2u}) expect_same(kFilterRgb, random_block(rng, size, kFilterRgb), 0, width, green, 0, seed++);
    }
}

TEST(StandardPrograms, LargestBlocks) {
    std::mt19937 rng(11);
    // The first two filters work in place and can take 0x3BFFF bytes. The others write their
    // output behind the block, so the size is halved: twice 0x1DFFF is 0x3BFFE.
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

// Inputs of one audio channel that drive one weight of its predictor to
// its limit and keep it there (random blocks never get near): sample by
// sample, the input whose error sum for correction `target` (1..6) leads the
// other six most, by running the prediction as the filter defines it.
std::vector<uint8_t> audio_inputs_at_weight_limit(uint32_t target, uint32_t count) {
    int32_t prev = 0, delta = 0, d1 = 0, d2 = 0, d3 = 0, k[3] = {0, 0, 0};
    uint32_t sums[7] = {};
    std::vector<uint8_t> inputs;
    for (uint32_t n = 0; n < count; ++n) {
        d3 = d2;
        d2 = delta - d1;
        d1 = delta;
        const uint32_t prediction = ((8 * static_cast<uint32_t>(prev) + static_cast<uint32_t>(k[0] * d1) +
                                      static_cast<uint32_t>(k[1] * d2) + static_cast<uint32_t>(k[2] * d3)) >> 3) & 0xFF;
        uint32_t best = 0;
        int64_t best_lead = 0;
        uint32_t best_step = 0;
        uint32_t best_sums[7] = {};
        for (uint32_t x = 0; x < 256; x += 3) {
            const int32_t e = static_cast<int8_t>(x) * 8;
            const int32_t terms[7] = {e, e - d1, e + d1, e - d2, e + d2, e - d3, e + d3};
            uint32_t next[7];
            for (int j = 0; j < 7; ++j) next[j] = sums[j] + static_cast<uint32_t>(std::abs(terms[j]));
            uint32_t others = UINT32_MAX;
            for (uint32_t j = 0; j < 7; ++j)
                if (j != target) others = std::min(others, next[j]);
            const int64_t lead = static_cast<int64_t>(next[target]) - others;
            const uint32_t step = static_cast<uint32_t>(std::abs(static_cast<int8_t>(static_cast<uint8_t>(prediction - x - prev))));
            if (x == 0 || lead < best_lead || (lead == best_lead && step > best_step)) {
                best = x, best_lead = lead, best_step = step;
                std::memcpy(best_sums, next, sizeof next);
            }
        }
        const int32_t result = static_cast<int32_t>((prediction - best) & 0xFF);
        delta = static_cast<int8_t>(static_cast<uint8_t>(result - prev));
        prev = result;
        std::memcpy(sums, best_sums, sizeof sums);
        if ((n & 31) == 0) {
            const uint32_t j = static_cast<uint32_t>(std::min_element(sums, sums + 7) - sums);
            if (j != 0) {
                int32_t& w = k[(j - 1) / 2];
                if (j % 2 == 1 && w >= -16) --w;
                if (j % 2 == 0 && w < 16) ++w;
            }
            std::fill(sums, sums + 7, 0u);
        }
        inputs.push_back(static_cast<uint8_t>(best));
    }
    return inputs;
}

// Every weight pushed to each of its limits and held there, in blocks of
// the channel counts each form handles its own way (one, a pair, lanes of
// four and eight, and the rest), in both forms.
TEST(StandardPrograms, AudioWeightsAtTheirLimits) {
    uint32_t seed = 300;
    for (bool baseline : {true, false}) {
        force_baseline_filters(baseline);
        for (uint32_t channels : {1u, 2u, 3u, 4u, 8u, 9u}) {
            std::vector<uint8_t> block;
            for (uint32_t c = 0; c < channels; ++c) {
                const std::vector<uint8_t> one = audio_inputs_at_weight_limit(1 + c % 6, 1200);
                block.insert(block.end(), one.begin(), one.end());
            }
            expect_same(kFilterAudio, block, channels, 0, 0, 0, seed++);
        }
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
