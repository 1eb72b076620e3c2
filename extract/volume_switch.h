// Going on with an entry whose packed data continues in the next volume of a
// split archive.
#pragma once

namespace mv {

class ArchiveReader;
class UnpackChannel;

// Opens the next volume in place of the current one and positions the reader
// at the continuation of the entry; false when there is none (the entry then
// ends as a missing volume).
bool switch_to_next_volume(ArchiveReader& reader, UnpackChannel& channel, char command);

}  // namespace mv
