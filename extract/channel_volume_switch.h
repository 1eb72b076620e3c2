// Going on with an entry whose packed data continues in the next volume of a
// split archive, and moving on to the next volume between blocks: the lines
// the extraction writes, the next-volume prompt, and what a failed switch
// means for the run.
#pragma once

namespace mv {

class ArchiveReader;
class UnpackChannel;

// Opens the next volume in place of the current one and positions the reader
// at the continuation of the entry; false when there is none (the entry then
// ends as a missing volume).
bool switch_to_next_volume(ArchiveReader& reader, UnpackChannel& channel, char command);

// The driver's switch at an end block that says a next volume follows, or
// when no header can be read while an entry goes on. True when the reader is
// in the next volume; false when the volume is absent (reported, the
// previous volume is open again) or the next file is no archive (reported,
// the run stopped with code 2).
bool switch_between_blocks(ArchiveReader& reader, UnpackChannel& channel);

}  // namespace mv
