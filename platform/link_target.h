// Which symbolic links the extraction recreates: a link whose target is
// relative and can never lead out of the destination. Pure: works on the
// names alone.
#pragma once
#include <cstdint>

namespace mv {

// File type bits of a Unix mode as archives made on Unix hosts store it.
inline constexpr uint32_t kUnixTypeMask = 0170000, kUnixLink = 0120000, kUnixFolder = 0040000,
                          kUnixFile = 0100000;
inline constexpr bool is_unix_link(uint32_t mode) { return (mode & kUnixTypeMask) == kUnixLink; }
inline constexpr bool is_unix_folder(uint32_t mode) { return (mode & kUnixTypeMask) == kUnixFolder; }

// link_name: the link's path inside the destination, '/'-separated, without
// ".." (the safe local name). target: the link's content. True when target is
// relative, not empty, climbs with ".." only at its start (at most as far as
// the link's own folder lies below the destination) and after that only
// descends. A ".." after a name could climb out through another link, so it
// is refused even where the names alone would stay inside.
bool link_target_stays_inside(const char* link_name, const char* target);

}  // namespace mv
