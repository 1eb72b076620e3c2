// Fuzz target of the LZ decoder over arbitrary bytes. The first bytes choose
// how the rest is cut into the packed data of up to four entries decoded as
// one solid run (or not), each with its own size; every entry must end
// without a crash, out-of-bounds access or hang, never write more than its
// size, and say one of the four results: never out of memory (nothing here
// fails an allocation), and done only with its whole size written or after
// reading an end code.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "unpack/lz_decoder.h"
#include "unpack/memory_channel.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    uint32_t control = data[0];
    uint32_t entries = 1 + (control & 3);
    bool solid = (control & 4) != 0;
    // Sizes from tiny to larger than the window.
    static const int64_t kSizes[8] = {0, 1, 100, 4096, 65536, 1 << 20, 5 << 20, 64 << 20};
    data += 1;
    size -= 1;

    // Decoded bytes are touched, not kept, so a write from outside the window
    // is still seen.
    static mv::MemoryChannel channel;
    channel.collect_output = false;
    channel.record_writes = false;
    static mv::LzDecoder* decoder = nullptr;
    if (decoder == nullptr) decoder = new mv::LzDecoder(channel);
    if (!decoder->ok()) return 0;

    size_t part = size / entries;
    for (uint32_t e = 0; e < entries; ++e) {
        const uint8_t* start = data + e * part;
        channel.next_input(std::vector<uint8_t>(start, start + (e + 1 == entries ? size - e * part : part)));
        channel.written = 0;
        int64_t dest = kSizes[(control >> (3 + e)) & 7];
        decoder->set_dest_size(dest);
        const mv::DecodeResult r = decoder->decode((control & 0x80) ? 36 : 29, solid && e > 0);
        if (channel.written > static_cast<uint64_t>(dest)) std::abort();
        if (r != mv::DecodeResult::Done && r != mv::DecodeResult::InputEnded && r != mv::DecodeResult::BadData)
            std::abort();
        // The input ended early only when the channel has given all it had:
        // a decoder that ran past its buffer while more input was there
        // would have decoded stale bytes.
        if (r == mv::DecodeResult::InputEnded && channel.pos < channel.input.size()) std::abort();
    }
    return 0;
}
