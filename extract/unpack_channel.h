// UnpackChannel: the one path by which packed bytes reach the decoders and
// decoded bytes leave them. Reads never pass the entry's packed size, go on
// into the next volume when the entry continues there, and are decrypted in
// whole cipher blocks; writes go to the output file or a memory buffer (or
// nowhere in test mode) with a running CRC-32 and progress. A read or write
// failure and a cancel stop the run (run_state.h): from then on reads give -1
// and writes are dropped, so the decoder ends and the walk unwinds.
#pragma once
#include <cstdint>
#include <memory>

#include "crypt/aes_decryptor.h"
#include "unpack/data_channel.h"

namespace mv {

class ArchiveReader;
class DiskFile;
struct BlockPrefix;
struct EntryRecord;

class UnpackChannel : public DataChannel {
public:
    UnpackChannel();
    ~UnpackChannel() override;

    void reset();
    // Ready for one entry's (or sub-block's) data: counters and CRCs renewed,
    // the packed size, the source and the output (null: none), the key.
    void begin_entry(ArchiveReader& source, const EntryRecord& header, DiskFile* output, const char* password);
    void set_files(ArchiveReader* source, DiskFile* destination);
    void set_encryption(uint32_t method, const char* password, const uint8_t* salt, bool hash_flag);
    void set_memory_output(uint8_t* address, uint32_t size);
    // Memory output that grows with the bytes actually written, up to limit
    // bytes (a claimed size only bounds it); bytes beyond the limit are
    // dropped and memory_overflow is set. The array is emptied first.
    void set_memory_output(struct ByteArray* array, uint32_t limit);
    int32_t read_packed(uint8_t* buffer, uint32_t count) override;
    void write_unpacked(const uint8_t* buffer, uint32_t count) override;
    // The progress bar at this position of the archive file.
    void report_progress(uint64_t file_position);
    // Copies stored data; false when its buffer could not be had (reported).
    bool copy_stored(int64_t unpacked_size);

    bool memory_output = false;
    uint32_t memory_room = 0;
    uint8_t* memory_next = nullptr;
    struct ByteArray* memory_array = nullptr;
    uint32_t memory_limit = 0;
    bool memory_overflow = false;
    int64_t remaining_packed = 0;
    bool progress_enabled = true;
    bool test_mode = false;
    bool skip_unpacked_crc = false;
    ArchiveReader* source = nullptr;
    DiskFile* destination = nullptr;
    const BlockPrefix* header_override = nullptr;
    AesDecryptor decryptor;
    char volume_command = 0;
    bool packed_continues = false;
    bool next_volume_missing = false;
    uint64_t archive_size = 0;
    uint64_t packed_read = 0;
    uint64_t unpacked_written = 0;
    uint32_t unpacked_crc = 0xFFFFFFFFu;
    uint32_t packed_crc = 0xFFFFFFFFu;
    uint32_t decrypt_method = 0;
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

// Reads the data of the sub-block whose header the reader has just read
// into memory (array) or into a file; an encrypted one needs the password.
bool read_sub_block_data(ArchiveReader& reader, const char* password, ByteArray* array, DiskFile* file);

}  // namespace mv
