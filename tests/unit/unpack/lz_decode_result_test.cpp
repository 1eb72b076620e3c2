// What the LZ decoder says when an entry stops: a stream that ends by its end
// code or fills its size is done; one cut short, or whose input fails, ended
// early; one that breaks a rule of the coding (tables, filter records, a
// text block without a model, a filter that refuses its block) is bad data;
// a window, buffer or text-model heap that cannot be had is out of memory.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "pack/filter_programs.h"
#include "platform/os_faults.h"
#include "tests/unit/unpack/lz_stream_builder.h"
#include "unpack/lz_decoder.h"

namespace mv {
namespace {

using test::BitWriter;
using test::LzStreamBuilder;
using test::MemoryChannel;
using test::put_number;

std::vector<uint8_t> noise(size_t n, uint32_t seed) {
    std::vector<uint8_t> v(n);
    for (auto& b : v) {
        seed = seed * 1103515245u + 12345u;
        b = static_cast<uint8_t>(seed >> 16);
    }
    return v;
}

// Literals and matches over about 300 KB, several refills of the input.
LzStreamBuilder history(bool end_code) {
    LzStreamBuilder b;
    b.tables();
    b.literals(noise(4096, 1));
    while (b.out.size() < 300000) {
        b.long_match(258, 4096 - 37);
        b.literal(static_cast<uint8_t>(b.out.size()));
    }
    if (end_code) b.end_of_block(false);
    return b;
}

// A record defining filter 0 with the given program over length bytes at
// the current position.
void define_filter(LzStreamBuilder& b, const std::vector<uint8_t>& program, uint32_t length) {
    BitWriter p;
    put_number(p, 1);  // filter 0, a new one
    put_number(p, 0);  // starts here
    put_number(p, length);
    put_number(p, static_cast<uint32_t>(program.size()));
    for (uint8_t byte : program) p.put(byte, 8);
    p.align();
    std::vector<uint8_t> bytes = p.bytes();
    b.filter_record(0x80 | 0x20 | 7, bytes);  // number, length; a 16-bit size
}

struct Case {
    const char* what;
    std::function<std::vector<uint8_t>(int64_t& size)> stream;  // sets the entry's size
    DecodeResult expected;
    int version = 29;
    int fail_after = -1;         // reads before the channel fails
    uint32_t fail_allocation = 0;  // which allocation of the decode fails (0: none)
};

TEST(LzDecodeResult, SaysWhyTheEntryStopped) {
    const Case cases[] = {
        {"ends by its end code", [](int64_t& size) {
             LzStreamBuilder b = history(true);
             size = static_cast<int64_t>(b.out.size());
             return b.bytes();
         }, DecodeResult::Done},
        {"fills its size without an end code", [](int64_t& size) {
             LzStreamBuilder b = history(false);
             size = static_cast<int64_t>(b.out.size());
             return b.bytes();
         }, DecodeResult::Done},
        {"the size is reached before the stream's end", [](int64_t& size) {
             size = 1000;
             return history(true).bytes();
         }, DecodeResult::Done},
        {"cut in half", [](int64_t& size) {
             LzStreamBuilder b = history(true);
             size = static_cast<int64_t>(b.out.size());
             std::vector<uint8_t> whole = b.bytes(0);
             whole.resize(whole.size() / 2);
             return whole;
         }, DecodeResult::InputEnded},
        {"cut inside its tables", [](int64_t& size) {
             size = 100;
             std::vector<uint8_t> whole = history(true).bytes(0);
             whole.resize(12);
             return whole;
         }, DecodeResult::InputEnded},
        {"no input at all", [](int64_t& size) {
             size = 100;
             return std::vector<uint8_t>{};
         }, DecodeResult::InputEnded},
        {"the input fails after the first read", [](int64_t& size) {
             LzStreamBuilder b = history(true);
             size = static_cast<int64_t>(b.out.size());
             return b.bytes();
         }, DecodeResult::InputEnded, 29, 1},
        {"a repeat code as the first length", [](int64_t& size) {
             size = 100;
             BitWriter w;
             w.put(0, 2);
             for (int i = 0; i < 20; ++i) w.put(5, 4);  // pre-code: all 5 bits; code of 16 is 10000
             w.put(16, 5);
             w.put(0, 3);
             for (int i = 0; i < 200; ++i) w.put(0, 8);
             return w.bytes();
         }, DecodeResult::BadData},
        {"a record for a filter never defined", [](int64_t& size) {
             LzStreamBuilder b;
             b.tables();
             b.literals(noise(500, 2));
             BitWriter p;
             put_number(p, 5);  // filter 4 of none
             put_number(p, 0);
             p.align();
             b.filter_record(0x80 | static_cast<uint8_t>(p.bytes().size() - 1), p.bytes());
             b.literals(noise(500, 3));
             b.end_of_block(false);
             size = 1000;
             return b.bytes();
         }, DecodeResult::BadData},
        {"the built-in filter refuses a block beyond its limit", [](int64_t& size) {
             LzStreamBuilder b;
             b.tables();
             define_filter(b, standard_program(kFilterE8), kInPlaceFilterLimit);
             b.literals(noise(4096, 4));
             while (b.out.size() < kInPlaceFilterLimit + 100) b.long_match(258, 4096);
             b.end_of_block(false);
             size = static_cast<int64_t>(b.out.size());
             return b.bytes();
         }, DecodeResult::BadData},
        {"a text block with no model to keep", [](int64_t& size) {
             size = 100;
             return std::vector<uint8_t>{0x80, 0, 0, 0, 0, 0, 0, 0};
         }, DecodeResult::BadData},
        {"an unpack version it does not know", [](int64_t& size) {
             size = 100;
             return history(true).bytes();
         }, DecodeResult::BadData, 20},
        {"the text model's heap cannot be had", [](int64_t& size) {
             size = 100;
             return std::vector<uint8_t>{0xA5, 0x00, 0, 0, 0, 0, 0, 0};  // order 6, 1 MiB
         }, DecodeResult::OutOfMemory, 29, -1, 1},
        {"the memory for a filter record cannot be had", [](int64_t& size) {
             LzStreamBuilder b;
             b.tables();
             define_filter(b, standard_program(kFilterE8), 1000);
             b.literals(noise(2000, 5));
             b.end_of_block(false);
             size = 2000;
             return b.bytes();
         }, DecodeResult::OutOfMemory, 29, -1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        int64_t size = 0;
        MemoryChannel channel(c.stream(size));
        channel.fail_after = c.fail_after;
        LzDecoder decoder(channel);
        ASSERT_TRUE(decoder.ok());
        decoder.set_dest_size(size);
        os::fail_nth(os::Fault::Allocation, c.fail_allocation);
        EXPECT_EQ(decoder.decode(c.version, false), c.expected);
        os::fail_nth(os::Fault::Allocation, 0);
        EXPECT_LE(channel.output.size(), static_cast<size_t>(size));
    }
}

// A decoder whose window or input buffer could not be had decodes nothing
// and says so every time it is asked.
TEST(LzDecodeResult, MissingWindowOrBufferIsOutOfMemory) {
    for (uint32_t nth : {1u, 2u}) {
        SCOPED_TRACE(nth);
        MemoryChannel channel(history(true).bytes());
        os::fail_nth(os::Fault::Allocation, nth);
        LzDecoder decoder(channel);
        os::fail_nth(os::Fault::Allocation, 0);
        EXPECT_FALSE(decoder.ok());
        decoder.set_dest_size(1000);
        EXPECT_EQ(decoder.decode(29, false), DecodeResult::OutOfMemory);
        EXPECT_EQ(decoder.decode(29, true), DecodeResult::OutOfMemory);
        EXPECT_TRUE(channel.output.empty());
        EXPECT_EQ(channel.reads, 0);
    }
}

}  // namespace
}  // namespace mv
