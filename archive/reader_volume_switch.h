// Moving an ArchiveReader from one volume of a split archive to the next:
// between blocks (the archive continues at an end block, or no further
// header can be read while an entry goes on) and in the middle of an entry's
// packed data. The reader reports nothing itself: what the user must see or
// answer goes through VolumeEvents, implemented by the layer above.
#pragma once
#include <cstddef>
#include <cstdint>

namespace mv {

class ArchiveReader;

// What the volume switch tells and asks.
class VolumeEvents {
public:
    virtual ~VolumeEvents() = default;
    // The packed bytes of the part just left do not match their CRC
    // (`name`: the entry's name as the caller keeps it). Extraction goes on.
    virtual void packed_crc_failed(const char* name) = 0;
    // The next volume cannot be found: the user may type or browse another
    // name (in place, capacity bytes) and say OK (true) or Cancel (false).
    virtual bool ask_next_volume(char* name, size_t capacity) = 0;
    // The next volume is open: its file name without folders.
    virtual void extracting_from(const char* file_name) = 0;
};

// The data channel's view of the entry being read, kept across a switch.
struct VolumePart {
    uint32_t packed_crc = 0xFFFFFFFFu;  // running CRC of this part's packed bytes
    bool packed_continues = false;      // the part being read goes on in the next volume
    int64_t remaining_packed = 0;       // packed bytes of the new part
    uint64_t archive_size = 0;          // size of the volume file
    uint64_t packed_read = 0;           // packed bytes read from this volume
};

enum class VolumeSwitch {
    switched,     // the reader is in the next volume
    absent,       // not found and the prompt cancelled: the previous volume is open again where it was
    not_archive,  // the next file is no valid archive (the caller ends the run, code 2)
};

// Switches the reader to the next volume. With `part` (an extraction is
// reading data), the part just left is checked against its packed-part CRC
// first, and afterwards `part` describes the continuation: at an end block
// nothing continues; otherwise the new part's size and whether it goes on.
// The next name follows the archive's naming scheme; a new-scheme name that
// cannot be found is tried once in the old scheme, then the user is asked.
VolumeSwitch switch_volume(ArchiveReader& reader, VolumePart* part, VolumeEvents& events);

}  // namespace mv
