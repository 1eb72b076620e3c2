/*
 * Fetches an archive's comment as narrow text for a caller that holds only a path.
 * read_archive_comment opens a temporary reader, has read_comment collect the bytes in a vector,
 * then hands out a zero-terminated copy. That copy stays the caller's until it goes back through
 * release_archive_comment.
 */
#include "extract/archive_comment.h"

#include <cstdlib>
#include <cstring>

#include "archive/archive_reader.h"
#include "archive/format.h"
#include "common/allocation_hook.h"
#include "extract/error_report.h"
#include "extract/reader_reports.h"
#include "extract/sub_block_data.h"
#include "extract/unpack_channel.h"
#include "crypt/secure_wipe.h"
#include "platform/encodings.h"

namespace mv {

bool read_comment(ArchiveReader& reader, const char* password, std::vector<uint8_t>& out) {
    out.clear();
    if (!reader.has_comment) return false;
    int64_t saved = reader.position();
    bool found = false;
    ByteArray data;
    if (reader.archive.block_flags & format::kArcOldComment) {
        // Old-style comments are not shown.
        reader.return_to(reader.archive_offset + format::kFirstBlockOffset);
        reader.read_header();
    } else {
        reader.seek_to_first_block();
        found = reader.find_service(format::kServiceComment) != 0 &&
                read_sub_block_data(reader, password, &data, nullptr);
    }
    // Runs on both branches, found or not, so the caller's reader is back where it stood before
    // the search.
    reader.return_to(saved);
    if (!found) return false;
    if (reader.service.attributes & format::kCommentUnicode) {
        // UTF-16LE text.
        uint32_t units = data.size / 2;
        std::vector<char16_t> wide(units + 1);
        bytes_to_wide(data.data, wide.data(), units);
        wide[units] = 0;
        // Four bytes per unit plus a terminator, so 5 units get 21 bytes; a failed conversion
        // becomes an empty string and so counts as no comment.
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
    // The password of encrypted headers also decrypts an encrypted comment.
    char password[128] = {};
    ArchiveReader reader;
    attach_reader(reader, password, sizeof password);
    reader.open_archive(path);
    report_reader_issues(reader);
    std::vector<uint8_t> comment;
    bool found = reader.is_open() && read_comment(reader, password, comment);
    report_reader_issues(reader);
    // Placed before the early return so that the password is cleared on success and failure alike.
    secure_wipe(password, sizeof password);
    if (!found || run_stopped()) return 0;
    char* copy = static_cast<char*>(allocate(comment.size() + 1, MemoryPurpose::Script));
    if (!copy) {
        report_out_of_memory();
        return 0;
    }
    std::memcpy(copy, comment.data(), comment.size());
    copy[comment.size()] = 0;
    *text = copy;
    return static_cast<int32_t>(comment.size());
}

void release_archive_comment(char* text, int32_t length) {
    // length must be the value read_archive_comment returned: adding 1 for the terminator restores
    // the allocated size.
    if (text != nullptr) release(text, static_cast<size_t>(length) + 1, MemoryPurpose::Script);
}

}  // namespace mv
