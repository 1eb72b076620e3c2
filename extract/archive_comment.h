// The archive comment: the installer script of a self-extracting file.
#pragma once
#include <cstdint>
#include <vector>

namespace mv {

class ArchiveReader;

// The comment's bytes; true when it is not empty.
bool read_comment(ArchiveReader& reader, const char* password, std::vector<uint8_t>& out);

// Opens path as an archive and returns the comment's length with a newly
// allocated NUL-terminated copy (give it back with release_archive_comment),
// or 0 and nothing. What went wrong is reported; a fatal condition stops the
// run.
int32_t read_archive_comment(const char* path, char** text);
// Gives back a copy read_archive_comment returned with that length.
void release_archive_comment(char* text, int32_t length);

}  // namespace mv
