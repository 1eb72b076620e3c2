// UnpackChannel: the one path by which packed bytes reach the decoders and
// decoded bytes leave them. Reads never pass the entry's packed size, go on
// into the next volume when the entry continues there, and are decrypted in
// whole cipher blocks; writes go to the output file, a memory buffer, or
// nowhere, with a running CRC-32 and progress. A read or write failure and a
// cancel stop the run (run_state.h): from then on reads give -1 and writes
// are dropped, so the decoder ends and the walk unwinds.
//
// The channel's state has two lifetimes, and each is set as a whole:
// - the run's (begin_run): the archive being read, the command letter the
//   volume switch needs, the volume's size;
// - one entry's or sub-block's (begin_entry): where its bytes go, its
//   packed size and the part of it in this volume, its key, its counts and
//   CRCs. Nothing of one entry's state survives into the next: a link's
//   target buffer, an encryption key or a missing volume ends with its entry.
#pragma once
#include <cstdint>

#include "archive/reader_volume_switch.h"
#include "crypt/aes_decryptor.h"
#include "unpack/data_channel.h"

namespace mv {

class ArchiveReader;
class DiskFile;
struct BlockPrefix;
struct ByteArray;
struct EntryRecord;

// Where one entry's decoded bytes go.
struct EntryOutput {
    enum class Kind : uint8_t {
        Discard,  // counted and checksummed only (a test, a solid run passed through)
        File,     // the output file
        Buffer,   // a fixed buffer: a write larger than the room left is dropped whole
        Array,    // a byte array that grows with the bytes written, up to a limit
    };
    Kind kind = Kind::Discard;
    DiskFile* file = nullptr;
    uint8_t* buffer = nullptr;
    uint32_t room = 0;
    ByteArray* array = nullptr;
    uint32_t limit = 0;

    static EntryOutput discard() { return EntryOutput{}; }
    // A null file discards.
    static EntryOutput to_file(DiskFile* f);
    static EntryOutput to_buffer(uint8_t* address, uint32_t size);
    // Bytes beyond limit are dropped and counted as an overflow; a claimed
    // size only bounds the array, so a claim the data does not back costs
    // no memory. The array is emptied at begin_entry.
    static EntryOutput to_array(ByteArray* a, uint32_t limit);
};

// What is being read: an entry (progress shown) or a sub-block (a comment,
// a security descriptor, a stream: no progress).
enum class ChannelUse : uint8_t { Entry, SubBlock };

class UnpackChannel : public DataChannel {
public:
    UnpackChannel();
    ~UnpackChannel() override;
    UnpackChannel(const UnpackChannel&) = delete;
    UnpackChannel& operator=(const UnpackChannel&) = delete;

    // A new archive walk: nothing of an earlier one is kept.
    void begin_run(ArchiveReader& source, char volume_command);
    // Ready for one entry's (or sub-block's) data, read from source under
    // header (whose flags also govern the packed CRC of a split part).
    // Every piece of per-entry state is set here, none is left over.
    void begin_entry(ArchiveReader& source, const EntryRecord& header, const EntryOutput& output,
                     const char* password, ChannelUse use = ChannelUse::Entry);

    int32_t read_packed(uint8_t* buffer, uint32_t count) override;
    void write_unpacked(const uint8_t* buffer, uint32_t count) override;
    // The progress bar at this position of the archive file.
    void report_progress(uint64_t file_position);
    // Copies stored data; false when its buffer could not be had (reported).
    bool copy_stored(int64_t unpacked_size);

    // The entry's data CRC as the archive stores it (complemented).
    uint32_t data_crc() const { return ~entry_.unpacked_crc; }
    uint64_t unpacked_written() const { return entry_.unpacked_written; }
    uint64_t packed_read() const { return part_.packed_read; }
    // The entry's data goes on in a volume that could not be had.
    bool next_volume_missing() const { return entry_.next_volume_missing; }
    // The part being read continues in the next volume.
    bool packed_continues() const { return part_.packed_continues; }
    // An array output received more than its limit.
    bool memory_overflow() const { return entry_.memory_overflow; }
    uint64_t archive_size() const { return part_.archive_size; }
    // The volume switch moves the entry's part to the next volume here.
    VolumePart& volume_part() { return part_; }

private:
    struct EntryState {
        EntryOutput output;
        const BlockPrefix* governing = nullptr;  // whose flags say the part carries a packed CRC
        bool progress = true;
        bool memory_overflow = false;
        bool next_volume_missing = false;
        uint64_t unpacked_written = 0;
        uint32_t unpacked_crc = 0xFFFFFFFFu;
        uint32_t decrypt_method = 0;  // 0: in clear; else the version of the cipher
    };
    void write_to_buffer(const uint8_t* buffer, uint32_t count);
    void write_to_array(const uint8_t* buffer, uint32_t count);
    void write_to_file(const uint8_t* buffer, uint32_t count);

    ArchiveReader* source_ = nullptr;
    char volume_command_ = 0;
    VolumePart part_;
    EntryState entry_;
    AesDecryptor decryptor_;
    // The stored copy's step buffer, kept for the run: one allocation, not
    // one per entry.
    static constexpr uint32_t kCopyStep = 65536;
    uint8_t* copy_buffer_ = nullptr;
};

// A caller-owned resizable byte array.
struct ByteArray {
    uint8_t* data = nullptr;
    uint32_t size = 0;
    uint32_t capacity = 0;
    ~ByteArray() { clear(); }
    bool resize(uint32_t n);
    // Appends count bytes, growing the capacity by doubling; false (nothing
    // appended) when memory cannot be had.
    bool append(const uint8_t* bytes, uint32_t count);
    void clear();
};

}  // namespace mv
