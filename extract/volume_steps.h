// The extraction's side of a volume switch: the lines it writes, the
// next-volume prompt, and what a failed switch means for the run.
#pragma once

namespace mv {

class ArchiveReader;
class UnpackChannel;

// The channel's switch in the middle of an entry's data: true when the
// channel reads on in the next volume.
bool continue_in_next_volume(ArchiveReader& reader, UnpackChannel& channel, char command);

// The driver's switch between blocks (at an end block that says a next
// volume follows, or when no header can be read while an entry goes on).
// True when the reader is in the next volume; false when the volume is
// absent (reported; the previous volume is open again).
bool switch_between_blocks(ArchiveReader& reader, UnpackChannel& channel);

}  // namespace mv
