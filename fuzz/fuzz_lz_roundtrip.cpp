// Round trip of arbitrary bytes through our LZ encoder and decoder. The first
// bytes choose the options (level, allowed and forced symbol kinds, chunk
// size, table policy and coding, match cap, end-of-entry form, complete
// tables for solid runs) and how the rest splits into entries of a solid
// run; every entry must decode to exactly its bytes, and no stream may make
// the decoder flush early.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz/lz_symbol_switches.h"
#include "pack/lz_encoder.h"
#include "unpack/data_channel.h"
#include "unpack/lz_decoder.h"
#include "unpack/memory_channel.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 6) return 0;
    mv::LzEncoderOptions o;
    o.level = 1 + data[0] % 5;
    uint8_t f = data[1];
    set_symbol_switches(o, f);
    o.renew_tables_after_entry = f & 128;
    o.chunk_symbols = data[2] < 128 ? 0 : 16u << (data[2] % 8);
    o.table_policy = static_cast<mv::LzTablePolicy>(data[3] % 3);
    o.table_coding = static_cast<mv::LzTableCoding>((data[3] / 3) % 3);
    o.max_match_length = data[4] < 200 ? 257 : 2 + (data[4] - 200) * 5;
    uint32_t entries = 1 + data[5] % 3;
    o.solid_run = data[5] & 0x80;
    data += 6;
    size -= 6;

    static mv::MemoryChannel channel;
    static mv::LzDecoder decoder(channel);
    mv::LzEncoder encoder(o);
    size_t offset = 0;
    for (uint32_t e = 0; e < entries; ++e) {
        size_t n = e + 1 == entries ? size - offset : (size - offset) / 2;
        const bool solid = e > 0;
        std::vector<uint8_t> packed = encoder.encode_entry(data + offset, n, solid);
        channel.next_input(std::move(packed));
        decoder.clear_stats();
        decoder.set_dest_size(static_cast<int64_t>(n));
        if (decoder.decode(29, solid) != mv::DecodeResult::Done) abort();
        if (channel.output.size() != n || (n != 0 && std::memcmp(channel.output.data(), data + offset, n) != 0)) abort();
        if (decoder.stats().early_flushes != 0) abort();
        offset += n;
    }
    return 0;
}
