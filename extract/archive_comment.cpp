#include "extract/archive_comment.h"

#include <cstdlib>
#include <cstring>

#include "archive/archive_reader.h"
#include "archive/format.h"
#include "extract/error_report.h"
#include "extract/unpack_channel.h"
#include "platform/encodings.h"

namespace mv {

bool read_comment(ArchiveReader& reader, std::vector<uint8_t>& out) {
    out.clear();
    if (!reader.has_comment) return false;
    PositionGuard guard(reader);
    if (reader.archive.block_flags & format::kArcOldComment) {
        // Old-style comments are not shown.
        reader.seek(reader.archive_offset + 20, SeekFrom::Begin);
        reader.read_header();
        return false;
    }
    reader.seek(reader.archive_offset + format::kSignatureSize + reader.archive.header_size, SeekFrom::Begin);
    if (reader.find_service(format::kServiceComment) == 0) return false;
    ByteArray data;
    if (!read_sub_block_data(reader, &data, nullptr)) return false;
    if (reader.service.attributes & 0x0001) {
        // UTF-16LE text.
        uint32_t units = data.size / 2;
        std::vector<char16_t> wide(units + 1);
        bytes_to_wide(data.data, wide.data(), units);
        wide[units] = 0;
        std::vector<char> ansi(static_cast<size_t>(units) * 4 + 1, 0);
        if (!wide_to_ansi(wide.data(), ansi.data(), static_cast<int32_t>(ansi.size()))) ansi[0] = 0;
        size_t n = std::strlen(ansi.data());
        out.assign(ansi.data(), ansi.data() + n);
    } else {
        out.assign(data.data, data.data + data.size);
    }
    return !out.empty();
}

int32_t read_archive_comment(const char* path, char** text) {
    reset_error();
    *text = nullptr;
    ArchiveReader reader;
    if (!reader.open_archive(path)) return 0;
    std::vector<uint8_t> comment;
    if (!read_comment(reader, comment)) return 0;
    char* copy = static_cast<char*>(std::malloc(comment.size() + 1));
    if (!copy) out_of_memory();
    std::memcpy(copy, comment.data(), comment.size());
    copy[comment.size()] = 0;
    *text = copy;
    return static_cast<int32_t>(comment.size());
}

}  // namespace mv
