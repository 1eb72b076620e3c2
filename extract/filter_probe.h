// Whether an entry's LZ stream carries a filter, for listings: a filter
// record may stand anywhere in the stream, so the stream is decoded to its
// end (the output dropped), as a test of the entry would.
#pragma once
#include "archive/archive_reader.h"

namespace mv {

// The entry just read by reader: non-solid, in clear, its packed data whole
// in this volume. Leaves the reader inside the entry's data (the caller
// goes on with skip_to_next).
bool lz_stream_has_filters(ArchiveReader& reader, const EntryRecord& e);

}  // namespace mv
