#include "extract/filter_probe.h"

#include <memory>

#include "unpack/data_channel.h"
#include "unpack/lz_decoder.h"

namespace mv {
namespace {

// The entry's packed bytes in, nothing kept of what is decoded.
class FilterProbeChannel final : public DataChannel {
public:
    void begin(ArchiveReader& reader, int64_t packed) {
        reader_ = &reader;
        left_ = packed;
    }
    int32_t read_packed(uint8_t* buffer, uint32_t count) override {
        if (left_ <= 0) return 0;
        if (count > left_) count = static_cast<uint32_t>(left_);
        int32_t n = reader_->read_data(buffer, count);
        if (n > 0) left_ -= n;
        return n;
    }
    void write_unpacked(const uint8_t*, uint32_t) override {}

private:
    ArchiveReader* reader_ = nullptr;
    int64_t left_ = 0;
};

}  // namespace

bool lz_stream_has_filters(ArchiveReader& reader, const EntryRecord& e) {
    // One decoder (and its window) for the whole listing.
    static FilterProbeChannel channel;
    static std::unique_ptr<LzDecoder> decoder;
    if (!decoder) decoder.reset(new LzDecoder(channel));
    reader.seek_to_data();
    channel.begin(reader, e.full_packed_size);
    decoder->clear_stats();
    decoder->decode(e.unpack_version, false);
    return decoder->stats().filter_records > 0;
}

}  // namespace mv
