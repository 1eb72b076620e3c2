#include "pack/entry_packer.h"

#include "archive/format.h"
#include "common/unpack_versions.h"
#include "pack/lz_encoder.h"
#include "pack/ppm_stream.h"
#include "common/crc32.h"

namespace mv::pack {

namespace {

constexpr size_t kSampleSize = 64 * 1024;
// Entries of this size or more are parsed in segments on several threads.
constexpr size_t kSegmentedEntry = size_t{8} << 20;

bool text_like(const uint8_t* data, size_t size) {
    size_t printable = 0;
    for (size_t i = 0; i < size; ++i) {
        const uint8_t b = data[i];
        printable += (b >= 32 && b != 127) || b == 9 || b == 10 || b == 12 || b == 13;
    }
    // Integer form of the 95% test: of 100 bytes, 95 give 9500 >= 9500 and pass, 94 fail. Zero
    // bytes would pass, so choose_text_model turns an empty sample away first.
    return printable * 100 >= size * 95;
}

// The sample's text block with a fresh model, or empty when it fails.
std::vector<uint8_t> text_block(const uint8_t* data, size_t size, int level) {
    PpmStreamOptions o = ppm_options_for_level(level);
    // 64 KiB never fill more than a few MiB of model.
    if (o.memory_mib > 8) o.memory_mib = 8;
    PpmStream stream(o);
    std::vector<uint8_t> out;
    if (!stream.encode_entry(data, size, false, out)) out.clear();
    return out;
}

void store(EntrySpec& e, const std::vector<uint8_t>& data) {
    e.method = format::kMethodStore;
    // This is below 29, so encrypt_entry replaces it with its stored_version when the entry is
    // encrypted.
    e.unpack_version = 20;
    e.packed = data;
}

}  // namespace

bool choose_text_model(const uint8_t* data, size_t size, int level, int min_gain_percent) {
    const size_t n = size < kSampleSize ? size : kSampleSize;
    if (n == 0 || !text_like(data, n)) return false;
    std::vector<uint8_t> ppm = text_block(data, n, level);
    if (ppm.empty()) return false;
    const uint64_t lz = lz_encode(data, n, level).size();
    if (min_gain_percent <= 0) return ppm.size() < lz;
    // With a gain of 10 and 1000 LZ bytes, 900 text bytes pass (90000 <= 90000) and 901 do not.
    // The branch above wants a strict gain, so a tie goes to LZ.
    return static_cast<uint64_t>(ppm.size()) * 100 <= lz * static_cast<uint64_t>(100 - min_gain_percent);
}

EntryPacker::EntryPacker(const PackSettings& settings) : settings_(settings) {
    if (settings_.level > 5) settings_.level = 5;
    if (settings_.level > 0 && settings_.text != TextModel::never)
        ppm_.reset(new PpmStream(ppm_options_for_level(settings_.level)));
    // At level 0 encoder_ stays null even when solid is set, so archive_flags reports no solid
    // flag and pack stores.
    if (settings_.level > 0 && settings_.solid) {
        LzEncoderOptions options;
        options.level = settings_.level;
        options.solid_run = true;
        // A text entry may follow any LZ entry; it starts with its block
        // header, which the decoder reads only with its tables invalid.
        options.renew_tables_after_entry = settings_.text != TextModel::never;
        encoder_.reset(new LzEncoder(options));
    }
}

bool EntryPacker::use_text_model(const std::vector<uint8_t>& data) const {
    if (!ppm_) return false;
    if (settings_.text == TextModel::always) return true;
    return choose_text_model(data.data(), data.size(), settings_.level, settings_.text_min_gain_percent);
}

// Defined here because the header only forward-declares LzEncoder and PpmStream, and unique_ptr
// needs the full types to delete them.
EntryPacker::~EntryPacker() = default;

uint16_t EntryPacker::archive_flags() const { return encoder_ ? format::kArcSolid : 0; }

void EntryPacker::pack(EntrySpec& e, const std::vector<uint8_t>& data) {
    e.unpacked_size = data.size();
    e.data_crc = crc32_of(data.data(), data.size());
    if (settings_.level <= 0) {
        store(e, data);
        return;
    }
    const bool text = use_text_model(data);
    // Filters apply to LZ-coded entries; text entries are coded without.
    const std::vector<LzFilterBlock> blocks =
        text ? std::vector<LzFilterBlock>()
             : plan_filter_blocks(choose_filter(settings_.filters, e.name, data.data(), data.size()), data.size());
    if (encoder_) {
        const bool solid = !first_;
        if (!text || !ppm_->encode_entry(data.data(), data.size(), solid, e.packed)) {
            // After a text entry the LZ encoder starts afresh: it has not
            // seen the bytes the decoder's window now ends with.
            uint64_t before = encoder_->filter_records();
            e.packed = encoder_->encode_entry(data.data(), data.size(), solid && lz_stream_open_, blocks);
            filter_records_ += encoder_->filter_records() - before;
            lz_stream_open_ = true;
        } else {
            lz_stream_open_ = false;
        }
        if (solid) e.extra_flags |= format::kEntrySolid;
        first_ = false;
    } else {
        std::vector<uint8_t> packed;
        uint64_t records = 0;
        if (!text || !ppm_->encode_entry(data.data(), data.size(), false, packed)) {
            LzEncoderOptions options;
            options.level = settings_.level;
            // Entries below a few segments are packed whole: several are
            // packed at once anyway, and their parse stays one.
            if (data.size() >= kSegmentedEntry) options.segment_size = lz_segment_size(settings_.level);
            options.segment_history = lz_segment_history(settings_.level);
            options.threads = settings_.threads;
            options.parser_slots = settings_.parser_slots;
            options.cpu_tokens = settings_.cpu_tokens;
            LzEncoder encoder(options);
            packed = encoder.encode_entry(data.data(), data.size(), false, blocks);
            records = encoder.filter_records();
        }
        if (packed.size() >= data.size()) {
            store(e, data);
            return;
        }
        e.packed = std::move(packed);
        filter_records_ += records;
    }
    e.method = static_cast<uint8_t>(format::kMethodStore + settings_.level);
    e.unpack_version = kUnpackVersionLz;
}

EntrySpec packed_comment(const std::vector<uint8_t>& text, int level) {
    EntrySpec s = stored_file(format::kServiceComment, text);
    s.attributes = 0;
    if (level > 0 && !text.empty()) {
        std::vector<uint8_t> packed = lz_encode(text.data(), text.size(), level > 5 ? 5 : level);
        if (packed.size() < text.size()) {
            s.packed = std::move(packed);
            s.method = static_cast<uint8_t>(format::kMethodStore + (level > 5 ? 5 : level));
            s.unpack_version = kUnpackVersionLz;
        }
    }
    return s;
}

}  // namespace mv::pack
