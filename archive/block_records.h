// In-memory records of the blocks the reader parses.
#pragma once
#include <cstdint>
#include <vector>

#include "archive/format.h"
#include "platform/archive_time.h"

namespace mv {

struct BlockPrefix {
    uint16_t header_crc = 0;
    uint8_t block_type = 0;
    uint16_t block_flags = 0;
    uint16_t header_size = 0;
};

// One EntryBlock or ServiceBlock.
struct EntryRecord : BlockPrefix {
    uint32_t packed_size = 0;    // low 32 bits as stored
    uint32_t unpacked_size = 0;  // low 32 bits as stored
    uint8_t host_system = 0;
    uint32_t data_crc = 0;
    uint32_t dos_time = 0;
    uint8_t unpack_version = 0;
    uint8_t method = 0;
    uint16_t name_length = 0;
    uint32_t attributes = 0;
    uint32_t high_packed_size = 0;
    uint32_t high_unpacked_size = 0;
    int64_t full_packed_size = 0;
    int64_t full_unpacked_size = 0;
    char name[1024] = {};           // OEM code page, at most 1023 bytes
    char16_t wide_name[1024] = {};  // UTF-16, empty without a Unicode name
    std::vector<uint8_t> service_data;
    uint8_t salt[8] = {};
    ArchiveTime mtime, ctime, atime, arctime;

    bool is_folder() const { return (block_flags & format::kEntryFolderMask) == format::kEntryFolderMask; }
};

struct ArchiveRecord : BlockPrefix {
    uint16_t reserved1 = 0;
    uint32_t reserved2 = 0;
    uint8_t encrypt_version = 0;
};

struct EndRecord : BlockPrefix {
    uint32_t archive_data_crc = 0;
    uint16_t volume_number = 0;
};

}  // namespace mv
