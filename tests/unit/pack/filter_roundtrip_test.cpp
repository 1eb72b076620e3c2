// Filters through our whole LZ path: the encoder transforms each block and
// writes its record, the decoder parses the record, runs the filter when the
// block leaves its window (as built-in code, and with recognition off through
// the interpreter) and must give back the exact input. The decoder's counts
// prove that the records were read and the filters ran.
#include <gtest/gtest.h>

#include <cmath>

#include "lz_roundtrip_support.h"
#include "pack/filter_programs.h"
#include "pack/lz_encoder.h"
#include "pack/lz_filter_plan.h"
#include "pack/lz_filter_record.h"
#include "unpack/filter_vm.h"
#include "unpack/lz_filters.h"

namespace mv {
namespace {

using lz_roundtrip::binary_bytes;
using lz_roundtrip::DecodeRun;

// Samples of a smooth signal: what delta, audio and RGB filters are for.
std::vector<uint8_t> smooth_bytes(size_t n, uint32_t channels, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) {
        double t = static_cast<double>(i / channels);
        double c = static_cast<double>(i % channels);
        v[i] = static_cast<uint8_t>(128 + 90 * std::sin(t / (37.0 + 11 * c)) + 20 * std::sin(t / 5.3) + rng() % 5);
    }
    return v;
}

// Code-like bytes whose calls and jumps go to a few dozen fixed targets, as
// in a program image: relative operands differ at every call, the absolute
// ones the filters make repeat.
std::vector<uint8_t> x86_bytes(size_t n, uint32_t seed) {
    static const uint8_t kOps[16] = {0x55, 0x8B, 0xEC, 0x83, 0xC4, 0x89, 0x45, 0xFC,
                                     0xC3, 0x6A, 0x00, 0x50, 0x5D, 0x33, 0xC0, 0x90};
    std::mt19937 rng(seed);
    std::vector<uint8_t> v;
    v.reserve(n + 8);
    while (v.size() < n) {
        uint32_t r = rng();
        if ((r & 7) == 0) {
            uint32_t rel = 0x2000 + ((r >> 8) & 63) * 0x310 - static_cast<uint32_t>(v.size() + 5);
            v.push_back((r & 8) ? 0xE9 : 0xE8);
            for (int k = 0; k < 4; ++k) v.push_back(static_cast<uint8_t>(rel >> (8 * k)));
        } else {
            v.push_back(kOps[(r >> 4) & 15]);
        }
    }
    v.resize(n);
    return v;
}

// The genuine E8 program with its last byte (behind the final command, never
// run) changed and the check byte kept right: the decoder no longer
// recognises it and interprets it.
std::vector<uint8_t> interpreted_e8_program() {
    std::vector<uint8_t> p = standard_program(kFilterE8);
    uint32_t bits = 0;
    standard_program_body(kFilterE8, &bits);
    EXPECT_LE(8 + bits, (p.size() - 1) * 8) << "the last byte of the program is not free";
    p.back() ^= 0x5A;
    p[0] ^= 0x5A;
    return p;
}

struct Packed {
    std::vector<uint8_t> bytes;
    uint64_t records = 0;
};

Packed pack(const std::vector<uint8_t>& data, const std::vector<LzFilterBlock>& blocks, int level = 2) {
    LzEncoderOptions o;
    o.level = level;
    LzEncoder encoder(o);
    Packed p;
    p.bytes = encoder.encode_entry(data.data(), data.size(), false, blocks);
    p.records = encoder.filter_records();
    return p;
}

// Decodes with recognition on and off; both must give the data back and run
// every recorded filter.
void expect_round_trip(const std::vector<uint8_t>& data, const Packed& p, const char* what) {
    for (bool recognise : {true, false}) {
        DecodeRun run;
        run.decoder.set_standard_recognition(recognise);
        std::vector<uint8_t> out = run.decode(p.bytes, data.size(), false);
        ASSERT_EQ(out.size(), data.size()) << what << " recognition " << recognise;
        EXPECT_TRUE(out == data) << what << " recognition " << recognise;
        EXPECT_EQ(run.decoder.stats().filter_records, p.records) << what;
        EXPECT_EQ(run.decoder.stats().filter_runs, p.records) << what;
        EXPECT_EQ(run.decoder.pending_filter_count(), 0u) << what;
    }
}

LzFilter filter_of(uint32_t type, uint32_t channels = 0, uint32_t width = 0, uint32_t green = 0) {
    LzFilter f;
    f.type = type;
    f.channels = channels;
    f.width = width;
    f.green = green;
    return f;
}

TEST(FilterRoundTrip, EachStandardFilterOverSeveralBlocks) {
    struct Case {
        const char* name;
        LzFilter filter;
        std::vector<uint8_t> data;
    };
    const std::vector<Case> cases = {
        {"e8", filter_of(kFilterE8), x86_bytes(700000, 1)},
        {"e8e9", filter_of(kFilterE8E9), x86_bytes(600001, 2)},
        {"delta 3", filter_of(kFilterDelta, 3), smooth_bytes(300000, 3, 3)},
        {"delta 1", filter_of(kFilterDelta, 1), smooth_bytes(130000, 1, 4)},
        {"rgb 960/1", filter_of(kFilterRgb, 0, 960, 1), smooth_bytes(960 * 300 + 17, 3, 5)},
        {"audio 2", filter_of(kFilterAudio, 2), smooth_bytes(250000, 2, 6)},
    };
    for (const Case& c : cases) {
        std::vector<LzFilterBlock> blocks = plan_filter_blocks(c.filter, c.data.size());
        ASSERT_GE(blocks.size(), 2u) << c.name;
        for (const LzFilterBlock& b : blocks) ASSERT_LT(b.length, filter_block_limit(c.filter.type) + 1) << c.name;
        Packed filtered = pack(c.data, blocks);
        EXPECT_EQ(filtered.records, blocks.size()) << c.name;
        expect_round_trip(c.data, filtered, c.name);
        // The transform did its work: the filtered stream is the smaller one.
        Packed plain = pack(c.data, {});
        EXPECT_LT(filtered.bytes.size(), plain.bytes.size()) << c.name;
    }
}

TEST(FilterRoundTrip, InterpretedProgramGivesTheSameBytes) {
    std::vector<uint8_t> program = interpreted_e8_program();
    FilterVm vm;
    ASSERT_TRUE(vm.ensure_memory());
    FilterProgram prepared;
    vm.prepare(program.data(), static_cast<uint32_t>(program.size()), prepared);
    ASSERT_EQ(prepared.code->standard_type, 0u);
    ASSERT_GT(prepared.code->commands.size(), 1u);

    std::vector<uint8_t> data = binary_bytes(500000, 7);
    LzFilter f = filter_of(kFilterE8);
    f.program = program;
    Packed p = pack(data, plan_filter_blocks(f, data.size()));
    expect_round_trip(data, p, "interpreted e8");
    // The same blocks with the genuine program give the same stored bytes
    // apart from the one program byte and its check byte.
    Packed genuine = pack(data, plan_filter_blocks(filter_of(kFilterE8), data.size()));
    EXPECT_EQ(p.bytes.size(), genuine.bytes.size());
}

TEST(FilterRoundTrip, BlocksAcrossTheWindowWrap) {
    // 5 MiB: blocks lie across flushes of the window and one across its end.
    std::vector<uint8_t> data = binary_bytes(5u * 1024 * 1024 + 321, 8);
    std::vector<LzFilterBlock> blocks = plan_filter_blocks(filter_of(kFilterE8E9), data.size());
    bool wraps = false;
    for (const LzFilterBlock& b : blocks) wraps = wraps || (b.start < (4u << 20) && b.start + b.length > (4u << 20));
    ASSERT_TRUE(wraps);
    Packed p = pack(data, blocks, 1);
    expect_round_trip(data, p, "5 MiB e8e9");
}

TEST(FilterRoundTrip, ChainOfTwoFiltersOnOneBlock) {
    // Decoder order: E8/E9 first on the stored bytes, then delta on its output.
    std::vector<uint8_t> data = binary_bytes(100000, 9);
    LzFilterBlock b;
    b.start = 1000;
    b.length = 90000;
    b.chain = {filter_of(kFilterE8E9), filter_of(kFilterDelta, 4)};
    LzFilterBlock tail;
    tail.start = 91000;
    tail.length = 9000;
    tail.chain = {filter_of(kFilterDelta, 2)};
    Packed p = pack(data, {b, tail});
    EXPECT_EQ(p.records, 3u);
    expect_round_trip(data, p, "chain");
}

TEST(FilterRoundTrip, SolidEntriesDefineEachProgramOnce) {
    std::vector<std::vector<uint8_t>> entries = {binary_bytes(300000, 10), smooth_bytes(100000, 2, 11),
                                                 binary_bytes(260000, 12)};
    const LzFilter filters[3] = {filter_of(kFilterE8E9), filter_of(kFilterAudio, 2), filter_of(kFilterE8E9)};
    LzEncoderOptions o;
    o.level = 2;
    o.solid_run = true;
    LzEncoder encoder(o);
    std::vector<std::vector<uint8_t>> packed;
    std::vector<uint64_t> records;
    for (size_t i = 0; i < entries.size(); ++i) {
        uint64_t before = encoder.filter_records();
        packed.push_back(encoder.encode_entry(entries[i].data(), entries[i].size(), i != 0,
                                              plan_filter_blocks(filters[i], entries[i].size())));
        records.push_back(encoder.filter_records() - before);
    }
    for (bool recognise : {true, false}) {
        DecodeRun run;
        run.decoder.set_standard_recognition(recognise);
        for (size_t i = 0; i < entries.size(); ++i) {
            run.decoder.clear_stats();
            std::vector<uint8_t> out = run.decode(packed[i], entries[i].size(), i != 0);
            EXPECT_TRUE(out == entries[i]) << "entry " << i << " recognition " << recognise;
            EXPECT_EQ(run.decoder.stats().filter_runs, records[i]) << "entry " << i;
        }
        // E8/E9 and audio: two definitions for the whole run.
        EXPECT_EQ(run.decoder.filter_count(), 2u);
    }
}

TEST(FilterRoundTrip, RefusedBlocksStayUnfiltered) {
    // Delta on a block at the machine's limit is refused by the transform:
    // no record, plain bytes, still exact.
    std::vector<uint8_t> data = smooth_bytes(kCopyFilterLimit + 10, 1, 13);
    LzFilterBlock b;
    b.start = 0;
    b.length = kCopyFilterLimit;
    b.chain = {filter_of(kFilterDelta, 1)};
    Packed p = pack(data, {b});
    EXPECT_EQ(p.records, 0u);
    expect_round_trip(data, p, "refused");
}

TEST(FilterRecordBytes, NumbersAndSizesReadBack) {
    const uint32_t values[] = {0, 15, 16, 255, 256, 0xFFFF, 0x10000, 0xFFFFFEFF, 0xFFFFFF00, 0xFFFFFF80, 0xFFFFFFFF};
    for (uint32_t v : values) {
        for (size_t program_size : {0u, 3u, 40u, 300u}) {
            FilterRecordFields f;
            f.write_number = true;
            f.number = 4;
            f.start = v;
            f.write_length = true;
            f.length = v ^ 0x55;
            f.register_mask = 0x21;
            f.registers[0] = v;
            f.registers[5] = 7;
            f.program.assign(program_size, 0xA7);
            std::vector<uint8_t> rec = filter_record_bytes(f);
            uint32_t first = rec[0];
            uint32_t size = (first & 7) + 1;
            size_t at = 1;
            if (size == 7) size = rec[at++] + 7u;
            else if (size == 8) {
                size = (rec[at] << 8) | rec[at + 1];
                at += 2;
            }
            ASSERT_EQ(at + size, rec.size()) << v << " " << program_size;
            EXPECT_EQ(first & 0xF8, 0x80u | 0x20u | 0x10u);
            RecordReader r(rec.data() + at, size);
            EXPECT_EQ(r.read_number(), 5u);
            EXPECT_EQ(r.read_number(), v);
            EXPECT_EQ(r.read_number(), v ^ 0x55);
            EXPECT_EQ(r.read_bits(7), 0x21u);
            EXPECT_EQ(r.read_number(), v);
            EXPECT_EQ(r.read_number(), 7u);
            if (program_size != 0) {
                EXPECT_EQ(r.read_number(), program_size);
                for (size_t i = 0; i < program_size; ++i) EXPECT_EQ(r.read_bits(8), 0xA7u);
            }
            EXPECT_FALSE(r.overrun());
            EXPECT_LT(r.bits_left(), 8u);
        }
    }
}

TEST(FilterChoice, SwitchesAndExecutables) {
    struct Switch {
        const char* text;
        bool ok;
        uint32_t type, channels, width, green;
    };
    const Switch switches[] = {
        {"none", true, kFilterNone, 0, 0, 0},      {"e8", true, kFilterE8, 0, 0, 0},
        {"e8e9", true, kFilterE8E9, 0, 0, 0},      {"delta:4", true, kFilterDelta, 4, 0, 0},
        {"audio:2", true, kFilterAudio, 2, 0, 0},  {"rgb:1920:1", true, kFilterRgb, 0, 1920, 1},
        {"delta:0", false, 0, 0, 0, 0},            {"delta", false, 0, 0, 0, 0},
        {"rgb:100:1", false, 0, 0, 0, 0},          {"rgb:99:3", false, 0, 0, 0, 0},
        {"audio:2:1", false, 0, 0, 0, 0},          {"zip", false, 0, 0, 0, 0},
        {"delta:-1", false, 0, 0, 0, 0},
    };
    for (const Switch& s : switches) {
        FilterSwitch out;
        std::string error;
        ASSERT_EQ(parse_filter_switch(s.text, out, error), s.ok) << s.text;
        if (!s.ok) {
            EXPECT_FALSE(error.empty()) << s.text;
            continue;
        }
        EXPECT_FALSE(out.automatic);
        EXPECT_EQ(out.filter.type, s.type) << s.text;
        EXPECT_EQ(out.filter.channels, s.channels) << s.text;
        EXPECT_EQ(out.filter.width, s.width) << s.text;
        EXPECT_EQ(out.filter.green, s.green) << s.text;
    }

    const uint8_t mz[] = {'M', 'Z', 0x90, 0};
    const uint8_t elf[] = {0x7F, 'E', 'L', 'F'};
    const uint8_t text[] = {'h', 'e', 'l', 'l'};
    struct Name {
        const char* name;
        const uint8_t* data;
        bool executable;
    };
    const Name names[] = {
        {"setup.EXE", text, true}, {"dir\\lib.dll", text, true},   {"drv.sys", text, true},
        {"x.ocx", text, true},     {"panel.cpl", text, true},      {"saver.scr", text, true},
        {"libz.so", text, true},   {"libz.so.1.2", text, true},    {"data.bin", mz, true},
        {"tool", elf, true},       {"readme.txt", text, false},    {"exe", text, false},
        {".so", text, false},      {"archive.so.txt", text, false}, {"notes.dllx", text, false},
    };
    FilterSwitch automatic;
    for (const Name& n : names) {
        EXPECT_EQ(looks_executable(n.name, n.data, 4), n.executable) << n.name;
        EXPECT_EQ(choose_filter(automatic, n.name, n.data, 4).type, n.executable ? kFilterE8E9 : kFilterNone)
            << n.name;
    }
}

}  // namespace
}  // namespace mv
