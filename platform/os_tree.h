// The OS seam for the packer's inputs: what a path names (kind, mode, size,
// time, identity), the names in a folder, a link's target, and the shell
// patterns of --exclude. Paths are used as given, links are followed only
// where asked: the module's guard against links under the destination
// (os::is_link and the file calls) is not wanted when a tree is read.
//
// Failures come back as the system's error code (errno on POSIX), which
// os::error_reason turns into words. The POSIX backend implements these
// (platform/posix/os_tree_posix.cpp); the Windows module does not pack and has none.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace mv::os {

enum class NodeKind : uint8_t { file, folder, link, other };

struct NodeStatus {
    NodeKind kind = NodeKind::other;  // other: a device, socket or pipe
    uint32_t mode = 0;                // Unix st_mode: file-type bits and permissions
    int64_t size = 0;
    int64_t mtime_sec = 0;
    uint32_t mtime_nsec = 0;
    uint64_t device = 0, inode = 0;  // which file it is
};

// The status of path; with follow_links, of what a link points to. 0, or the
// system's error code.
int node_status(const char* path, bool follow_links, NodeStatus& out);

// The names in a folder, in the system's order, without "." and "..". 0, or
// the system's error code; names then holds what was read before the fault
// (nothing when the folder cannot be opened).
int folder_names(const char* path, std::vector<std::string>& names);

// Reads a link's target into out (not terminated): its length, which equals
// capacity when the target may be longer, or -1 with error set.
int64_t read_link(const char* path, char* out, uint32_t capacity, int& error);

// True when a shell pattern (*, ?, [...]) matches the name; with
// whole_path, '*' and '?' do not match '/' (the pattern names a path).
bool shell_pattern_match(const char* pattern, const char* name, bool whole_path);

}  // namespace mv::os
