// Fuzz target of the LZ decoder over arbitrary bytes. The first bytes choose
// how the rest is cut into the packed data of up to four entries decoded as
// one solid run (or not), each with its own size; every entry must end
// without a crash, out-of-bounds access or hang, and never write more than
// its size.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "unpack/lz_decoder.h"

namespace {

class FuzzChannel : public mv::DataChannel {
public:
    const uint8_t* data = nullptr;
    size_t size = 0;
    size_t pos = 0;
    uint64_t written = 0;
    int32_t read_packed(uint8_t* buffer, uint32_t count) override {
        size_t n = size - pos;
        if (n > count) n = count;
        std::memcpy(buffer, data + pos, n);
        pos += n;
        return static_cast<int32_t>(n);
    }
    void write_unpacked(const uint8_t* buffer, uint32_t count) override {
        // Touch the bytes so that a write from outside the window is seen.
        volatile uint8_t sink = 0;
        for (uint32_t i = 0; i < count; i += 4096) sink = sink ^ buffer[i];
        if (count) sink = sink ^ buffer[count - 1];
        written += count;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    uint32_t control = data[0];
    uint32_t entries = 1 + (control & 3);
    bool solid = (control & 4) != 0;
    // Sizes from tiny to larger than the window.
    static const int64_t kSizes[8] = {0, 1, 100, 4096, 65536, 1 << 20, 5 << 20, 64 << 20};
    data += 1;
    size -= 1;

    static FuzzChannel channel;
    static mv::LzDecoder* decoder = nullptr;
    if (decoder == nullptr) decoder = new mv::LzDecoder(channel);
    if (!decoder->ok()) return 0;

    size_t part = size / entries;
    for (uint32_t e = 0; e < entries; ++e) {
        channel.data = data + e * part;
        channel.size = e + 1 == entries ? size - e * part : part;
        channel.pos = 0;
        channel.written = 0;
        int64_t dest = kSizes[(control >> (3 + e)) & 7];
        decoder->set_dest_size(dest);
        decoder->decode((control & 0x80) ? 36 : 29, solid && e > 0);
        if (channel.written > static_cast<uint64_t>(dest)) std::abort();
    }
    return 0;
}
