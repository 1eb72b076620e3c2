// Reading a sub-block's data (comment, security descriptor, stream) into
// memory or a file, with its header, method and data checks.
#include "archive/archive_reader.h"
#include "archive/format.h"
#include "extract/error_report.h"
#include "extract/lz_run.h"
#include "extract/unpack_channel.h"

namespace mv {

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
    // A sub-block larger than memory output can hold is refused.
    if (!file) {
        if (h.full_unpacked_size < 0 || h.full_unpacked_size > 0x7FFFFFFF) return false;
        if (!array->resize(static_cast<uint32_t>(h.full_unpacked_size))) {
            report_out_of_memory();
            return false;
        }
        channel.set_memory_output(array->data, array->size);
    }
    bool encrypted = (h.block_flags & format::kEntryEncrypted) != 0;
    if (encrypted && !(password && password[0])) return false;
    channel.begin_entry(reader, h, file, encrypted ? password : nullptr);
    channel.test_mode = false;
    channel.progress_enabled = false;
    channel.header_override = &h;
    bool decoded = h.method == format::kMethodStore
                       ? channel.copy_stored(h.full_unpacked_size)
                       : run_lz_decoder(channel, h.full_unpacked_size, h.unpack_version, false);
    if (!decoded || run_stopped()) {
        if (array) array->clear();
        return false;
    }
    if (~channel.unpacked_crc != h.data_crc) {
        report_error(kMsgSubBlockCrc, reader.name(), h.name);
        set_error(kExitCrc);
        if (array) array->clear();
        return false;
    }
    return true;
}

}  // namespace mv
