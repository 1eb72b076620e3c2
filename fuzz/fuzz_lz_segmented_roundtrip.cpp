// Round trip of arbitrary bytes through our LZ encoder with the entry parsed
// in segments. The first bytes choose the level, the allowed and forced
// symbol kinds, the segment size (1 KiB upwards) and the history kept before
// each segment, and how many threads parse; the stream must decode to
// exactly the bytes, never make the decoder flush early, and be the same as
// the stream made by one thread.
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
    if (size < 5) return 0;
    mv::LzEncoderOptions o;
    o.level = 1 + data[0] % 5;
    const uint8_t f = data[1];
    set_symbol_switches(o, f);
    o.segment_size = 1024u << (data[2] % 4);
    o.segment_history = data[3] < 128 ? (data[3] % 8) * 512u : 4u << 20;
    const int threads = 2 + data[4] % 3;
    data += 5;
    size -= 5;

    std::vector<std::vector<uint8_t>> packed;
    for (int t : {1, threads}) {
        o.threads = t;
        mv::LzEncoder encoder(o);
        packed.push_back(encoder.encode_entry(data, size, false));
    }
    if (packed[0] != packed[1]) abort();

    static mv::MemoryChannel channel;
    static mv::LzDecoder decoder(channel);
    channel.next_input(std::move(packed[0]));
    decoder.clear_stats();
    decoder.set_dest_size(static_cast<int64_t>(size));
    if (decoder.decode(29, false) != mv::DecodeResult::Done) abort();
    if (channel.output.size() != size || (size != 0 && std::memcmp(channel.output.data(), data, size) != 0)) abort();
    if (decoder.stats().early_flushes != 0) abort();
    return 0;
}
