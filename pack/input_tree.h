// The inputs of a packing run as the user named them: every file, folder and
// symbolic link below the given paths, with the archive name each gets, its
// Unix mode and times, and the inputs that cannot be packed (each with its
// reason) so the run can report them, pack the rest and end non-zero.
//
// Name rule (as tar and zip do): a path is kept as given, relative to the
// base folder ("a/b/c.txt" is stored as a/b/c.txt, a folder "dir" as dir and
// dir/...); a folder given with a trailing slash ("dir/") or as "." stands
// for its contents, which are stored without its name. A leading "/" and
// "./" parts are dropped; a path with a ".." part is refused.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace mv::pack {

enum class InputKind : uint8_t { File, Folder, Link };

struct InputItem {
    std::string path;  // to open, relative to the base folder or absolute
    std::string name;  // archive name: bytes as on disk, '/' separators
    InputKind kind = InputKind::File;
    uint32_t mode = 0;  // st_mode: file-type bits and permissions
    int64_t size = 0;
    int64_t mtime_sec = 0;
    uint32_t mtime_nsec = 0;
    bool utc_wall_clock = false;  // store the time as UTC, not local (reproducible runs)
    std::string link_target;  // links: what the link points to
    uint64_t device = 0, inode = 0;  // which file it is (to tell the archive being written)
};

struct InputProblem {
    std::string path;
    std::string reason;
};

struct InputOptions {
    std::string base_dir;               // -C: paths are relative to it (empty: the current folder)
    std::vector<std::string> excludes;  // shell patterns (see is_excluded)
    bool follow_links = false;          // store what links point to instead of the links
};

// True when a pattern excludes the archive name: a pattern with a '/' is
// matched against the whole name, one without against every part of it.
bool is_excluded(const std::vector<std::string>& patterns, const std::string& name);

// Reads patterns from a file, one a line; empty lines and lines starting
// with '#' are skipped. False with the system's reason.
bool read_pattern_file(const std::string& path, std::vector<std::string>& out, std::string& reason);

// True when the bytes are valid UTF-8 (no overlong forms, no surrogates).
bool valid_utf8(const std::string& s);

// Walks the paths in order; a folder's contents are sorted by name. Inputs
// that cannot be read, names that are not UTF-8 or that hold a backslash go
// to problems and are left out. False (error set) for a fault in the request
// itself: a ".." path, or two inputs that give one name (the message names
// both; two folders of one name are merged into one entry).
bool collect_inputs(const std::vector<std::string>& paths, const InputOptions& options,
                    std::vector<InputItem>& out, std::vector<InputProblem>& problems, std::string& error);

// The order of a solid stream: folders first (as walked), then the other
// entries grouped by extension, by name within a group, so that similar
// files follow each other in the stream and find each other's matches.
void order_for_solid(std::vector<InputItem>& items);

// A name as it can be shown on a terminal: bytes that are not printable
// UTF-8 appear as \xHH.
std::string shown_name(const std::string& name);

}  // namespace mv::pack
