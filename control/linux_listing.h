// The lines --list and --check write on standard output: one per entry,
// size, local modification time and the name with '/' separators (a folder
// ends in '/', a link shows its target), and for --check the outcome first.
#pragma once
#include <cstdint>
#include <string>

#include "platform/archive_time.h"

namespace mv {

enum class EntryKind { File, Folder, Link };

// "       12345  2021-06-15 10:20  top/sub/deep.txt"
std::string list_line(uint64_t size, const ArchiveTime& modification, const char* name, EntryKind kind,
                      const char* link_target = nullptr);

// "ok      top/sub/deep.txt" or "FAILED  bad.txt".
std::string check_line(bool passed, const char* name, EntryKind kind);

}  // namespace mv
