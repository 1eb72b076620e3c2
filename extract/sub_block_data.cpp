// Reading a sub-block's data (comment, security descriptor, stream) into
// memory or a file, with its header, method and data checks.
#include <cstring>

#include "archive/archive_reader.h"
#include "archive/format.h"
#include "control/messages.h"
#include "extract/error_report.h"
#include "extract/lz_run.h"
#include "extract/unpack_channel.h"

namespace mv {

bool read_sub_block_data(ArchiveReader& reader, ByteArray* array, DiskFile* file) {
    EntryRecord& h = reader.service;
    if (reader.computed_crc != h.header_crc) {
        report_error(message_text(kMsgSubBlockHeader), reader.name);
        set_error(kExitCrc);
        return false;
    }
    if (h.method < format::kMethodStore || h.method > format::kMethodBest ||
        h.unpack_version > format::kMaxUnpackVersion) {
        report_error(message_text(kMsgSubBlockMethod), reader.name);
        return false;
    }
    if (h.full_packed_size == 0 && !(h.block_flags & format::kEntryContinuedInNext)) return true;

    UnpackChannel channel;
    // A sub-block larger than memory output can hold is refused.
    if (!file) {
        if (h.full_unpacked_size < 0 || h.full_unpacked_size > 0x7FFFFFFF) return false;
        if (!array->resize(static_cast<uint32_t>(h.full_unpacked_size))) out_of_memory();
        channel.set_memory_output(array->data, array->size);
    }
    if (h.block_flags & format::kEntryEncrypted) {
        const char* password = reader.request().password;
        if (!password[0]) return false;
        channel.set_encryption(h.unpack_version, password,
                               (h.block_flags & format::kEntrySalt) ? h.salt : nullptr, h.unpack_version >= 36);
    }
    channel.remaining_packed = h.full_packed_size;
    channel.progress_enabled = false;
    channel.set_files(&reader, file);
    channel.packed_continues = (h.block_flags & format::kEntryContinuedInNext) != 0;
    channel.header_override = &h;
    if (h.method == format::kMethodStore) {
        channel.copy_stored(h.full_unpacked_size);
    } else {
        run_lz_decoder(channel, h.full_unpacked_size, h.unpack_version, false);
    }
    if (~channel.unpacked_crc != h.data_crc) {
        report_error(message_text(kMsgSubBlockCrc), reader.name, h.name);
        set_error(kExitCrc);
        if (array) array->clear();
        return false;
    }
    return true;
}

}  // namespace mv
