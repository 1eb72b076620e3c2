#include "pack/entry_packer.h"

#include "archive/format.h"
#include "pack/lz_encoder.h"
#include "platform/crc32.h"

namespace mv::pack {

EntryPacker::EntryPacker(const PackSettings& settings) : settings_(settings) {
    if (settings_.level > 5) settings_.level = 5;
    if (settings_.level > 0 && settings_.solid) {
        LzEncoderOptions options;
        options.level = settings_.level;
        options.solid_run = true;
        encoder_.reset(new LzEncoder(options));
    }
}

EntryPacker::~EntryPacker() = default;

uint16_t EntryPacker::archive_flags() const { return encoder_ ? format::kArcSolid : 0; }

void EntryPacker::pack(EntrySpec& e, const std::vector<uint8_t>& data) {
    e.unpacked_size = data.size();
    e.data_crc = crc32_of(data.data(), data.size());
    if (settings_.level <= 0) {
        e.method = format::kMethodStore;
        e.unpack_version = 20;
        e.packed = data;
        return;
    }
    const std::vector<LzFilterBlock> blocks =
        plan_filter_blocks(choose_filter(settings_.filters, e.name, data.data(), data.size()), data.size());
    if (encoder_) {
        uint64_t before = encoder_->filter_records();
        e.packed = encoder_->encode_entry(data.data(), data.size(), !first_, blocks);
        filter_records_ += encoder_->filter_records() - before;
        if (!first_) e.extra_flags |= format::kEntrySolid;
        first_ = false;
    } else {
        LzEncoderOptions options;
        options.level = settings_.level;
        LzEncoder encoder(options);
        std::vector<uint8_t> packed = encoder.encode_entry(data.data(), data.size(), false, blocks);
        if (packed.size() >= data.size()) {
            e.method = format::kMethodStore;
            e.unpack_version = 20;
            e.packed = data;
            return;
        }
        e.packed = std::move(packed);
        filter_records_ += encoder.filter_records();
    }
    e.method = static_cast<uint8_t>(format::kMethodStore + settings_.level);
    e.unpack_version = 29;
}

EntrySpec packed_comment(const std::vector<uint8_t>& text, int level) {
    EntrySpec s = stored_file(format::kServiceComment, text);
    s.attributes = 0;
    if (level > 0 && !text.empty()) {
        std::vector<uint8_t> packed = lz_encode(text.data(), text.size(), level > 5 ? 5 : level);
        if (packed.size() < text.size()) {
            s.packed = std::move(packed);
            s.method = static_cast<uint8_t>(format::kMethodStore + (level > 5 ? 5 : level));
            s.unpack_version = 29;
        }
    }
    return s;
}

}  // namespace mv::pack
