// Service blocks our packer writes behind a file or folder entry: "STM" for
// each alternate data stream and "ACL" for a security descriptor. On Linux a
// stream is kept as the extended attribute user.DosStream.<name>:$DATA of
// the file; the module writes it back the same way, and on Windows as the
// stream <file>:<name>:$DATA.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "pack/archive_writer.h"

namespace mv::pack {

// A service block named `name` (ACL, STM) holding data, packed with our LZ
// encoder at `level` when that makes it smaller, stored otherwise; always
// packed on its own, outside any solid stream.
EntrySpec packed_service(const char* name, const std::vector<uint8_t>& data, int level);

// The "STM" blocks of a file's streams: one per extended attribute named
// user.DosStream.<name>, whose stored stream name is ":<name>" with ":$DATA"
// added when <name> does not end in it. False with a message when the
// attributes cannot be read (a file system without them gives no blocks and
// true). Names that do not make a stream of the file itself are left out.
bool stream_blocks(const std::string& path, int level, std::vector<EntrySpec>& out, std::string& error);

}  // namespace mv::pack
