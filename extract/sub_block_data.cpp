// Reading a sub-block's data (comment, security descriptor, stream) into
// memory or a file, with its header, method and data checks.
#include "archive/archive_reader.h"
#include "archive/format.h"
#include "extract/error_report.h"
#include "extract/lz_run.h"
#include "extract/sub_block_data.h"
#include "extract/unpack_channel.h"

namespace mv {
namespace {

// The most a sub-block (a comment, a security descriptor) may hold in
// memory, whatever it claims.
constexpr int64_t kSubBlockMemoryCeiling = 16 << 20;

}  // namespace

bool read_sub_block_data(ArchiveReader& reader, const char* password, ByteArray* array, DiskFile* file) {
    EntryRecord& h = reader.service;
    if (reader.computed_crc != h.header_crc) {
        report_error(kMsgSubBlockHeader, reader.name());
        set_error(kExitCrc);
        return false;
    }
    if (h.method < format::kMethodStore || h.method > format::kMethodBest ||
        h.unpack_version > format::kMaxUnpackVersion) {
        report_error(kMsgSubBlockMethod, reader.name());
        return false;
    }
    if (h.full_packed_size == 0 && !(h.block_flags & format::kEntryContinuedInNext)) return true;

    UnpackChannel channel;
    // In memory a sub-block takes what its data gives, up to its claim and
    // the ceiling: a claim the archive cannot back costs no memory, and data
    // beyond the ceiling refuses the sub-block.
    int64_t produce = h.full_unpacked_size;
    EntryOutput output = EntryOutput::to_file(file);
    if (!file) {
        if (h.full_unpacked_size < 0) return false;
        int64_t limit = h.full_unpacked_size < kSubBlockMemoryCeiling ? h.full_unpacked_size : kSubBlockMemoryCeiling;
        output = EntryOutput::to_array(array, static_cast<uint32_t>(limit));
        // The decoder stops one byte past the ceiling: enough to know.
        if (produce > kSubBlockMemoryCeiling) produce = kSubBlockMemoryCeiling + 1;
    }
    bool encrypted = (h.block_flags & format::kEntryEncrypted) != 0;
    if (encrypted && !(password && password[0])) return false;
    channel.begin_entry(reader, h, output, encrypted ? password : nullptr, ChannelUse::SubBlock);
    bool decoded = h.method == format::kMethodStore ? channel.copy_stored(produce)
                                                    : run_lz_decoder(channel, produce, h.unpack_version, false);
    if (!decoded || run_stopped() || channel.memory_overflow()) {
        if (array) array->clear();
        return false;
    }
    if (channel.data_crc() != h.data_crc) {
        report_error(kMsgSubBlockCrc, reader.name(), h.name);
        set_error(kExitCrc);
        if (array) array->clear();
        return false;
    }
    return true;
}

}  // namespace mv
