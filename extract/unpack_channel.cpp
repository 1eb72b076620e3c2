#include "extract/unpack_channel.h"

#include <cstdlib>
#include <cstring>

#include "archive/archive_reader.h"
#include "archive/format.h"
#include "common/crc32.h"
#include "extract/error_report.h"
#include "extract/keep_responsive.h"
#include "extract/volume_switch.h"
#include "platform/disk_file.h"
#include "platform/os_faults.h"

namespace mv {

UnpackChannel::UnpackChannel() { reset(); }

UnpackChannel::~UnpackChannel() = default;

void UnpackChannel::reset() {
    memory_output = false;
    memory_room = 0;
    memory_next = nullptr;
    memory_array = nullptr;
    memory_limit = 0;
    memory_overflow = false;
    remaining_packed = 0;
    progress_enabled = true;
    test_mode = skip_unpacked_crc = packed_continues = next_volume_missing = false;
    volume_command = 0;
    source = nullptr;
    destination = nullptr;
    header_override = nullptr;
    decrypt_method = 0;
    archive_size = packed_read = unpacked_written = 0;
    unpacked_crc = packed_crc = 0xFFFFFFFFu;
}

void UnpackChannel::begin_entry(ArchiveReader& src, const EntryRecord& header, DiskFile* output,
                                const char* password) {
    packed_read = 0;
    unpacked_written = 0;
    unpacked_crc = packed_crc = 0xFFFFFFFFu;
    // Where the bytes go is the entry's own: no earlier entry's memory output.
    memory_output = false;
    memory_next = nullptr;
    memory_room = 0;
    memory_array = nullptr;
    memory_limit = 0;
    memory_overflow = false;
    remaining_packed = header.full_packed_size;
    packed_continues = (header.block_flags & format::kEntryContinuedInNext) != 0;
    next_volume_missing = false;
    bool encrypted = (header.block_flags & format::kEntryEncrypted) != 0;
    set_encryption(encrypted ? header.unpack_version : 0, password,
                   (header.block_flags & format::kEntrySalt) ? header.salt : nullptr, header.unpack_version >= 36);
    source = &src;
    destination = output;
    test_mode = output == nullptr;
    skip_unpacked_crc = false;
}

void UnpackChannel::set_files(ArchiveReader* src, DiskFile* dest) {
    if (src) source = src;
    if (dest) destination = dest;
}

void UnpackChannel::set_encryption(uint32_t method, const char* password, const uint8_t* salt, bool hash_flag) {
    bool has_password = password && password[0];
    decrypt_method = has_password ? method : 0;
    // Methods below 29 are not encrypted with this cipher: no key is set.
    set_key(decryptor, password, salt, hash_flag, method < 29);
}

void UnpackChannel::set_memory_output(uint8_t* address, uint32_t size) {
    memory_output = true;
    memory_array = nullptr;
    memory_next = address;
    memory_room = size;
}

void UnpackChannel::set_memory_output(ByteArray* array, uint32_t limit) {
    memory_output = true;
    array->size = 0;
    memory_array = array;
    memory_limit = limit;
    memory_overflow = false;
}

int32_t UnpackChannel::read_packed(uint8_t* buffer, uint32_t count) {
    int64_t total = 0;
    uint8_t* at = buffer;
    int32_t last = 0;
    if (run_stopped()) return -1;
    while (count > 0) {
        int64_t ask = static_cast<int64_t>(count);
        if (ask > remaining_packed) ask = remaining_packed;
        if (!source || !source->is_open()) return -1;
        if (ask < 0) ask = 0;
        last = ask > 0 ? source->read_data(at, static_cast<uint32_t>(ask)) : 0;
        if (last < 0) {
            report_stop_reason(kMsgReadFailed, source->name());
            stop_run(kExitFatal);
            return -1;
        }
        // A part of an entry that continues in the next volume carries the
        // CRC of its packed bytes.
        const BlockPrefix* governing = header_override ? header_override : &source->entry;
        if ((governing->block_flags & format::kEntryContinuedInNext) && last > 0)
            packed_crc = crc32_update(packed_crc, at, static_cast<size_t>(last));
        packed_read += static_cast<uint64_t>(static_cast<int64_t>(last));
        total += last;
        at += last;
        count -= static_cast<uint32_t>(last);
        remaining_packed -= last;
        if (remaining_packed != 0 || !packed_continues) break;
        if (!switch_to_next_volume(*source, *this, volume_command)) {
            next_volume_missing = true;
            return -1;
        }
        if (count == 0) break;
    }
    if (progress_enabled && source)
        report_progress(static_cast<uint64_t>(source->block_start) + packed_read);
    if (decrypt_method != 0 && total > 0) decrypt(decryptor, buffer, (total + 15) & ~int64_t{15});
    if (!keep_responsive()) return -1;
    return static_cast<int32_t>(total);
}

// Progress counts the archive alone, not the module in front of it, so a
// small archive does not start near the end of the bar.
void UnpackChannel::report_progress(uint64_t file_position) {
    uint64_t start = source ? static_cast<uint64_t>(source->archive_offset) : 0;
    uint64_t position = file_position > start ? file_position - start : 0;
    uint64_t total = archive_size > start ? archive_size - start : 0;
    run_reporter().set_progress(position < total ? position : total, total);
}

void UnpackChannel::write_unpacked(const uint8_t* buffer, uint32_t count) {
    if (run_stopped()) return;
    if (memory_output && memory_array) {
        uint32_t room = memory_limit - memory_array->size;
        uint32_t take = count < room ? count : room;
        if (take < count) memory_overflow = true;
        if (take && !memory_array->append(buffer, take)) {
            report_out_of_memory();
            return;
        }
    } else if (memory_output) {
        if (count <= memory_room) {
            if (count) std::memcpy(memory_next, buffer, count);
            memory_next += count;
            memory_room -= count;
        }
    } else if (!test_mode && destination) {
        // A failed write is retried whole as long as the user asks for it.
        while (!destination->write(buffer, count)) {
            if (!run_reporter().ask_retry_write(destination->name)) {
                report_stop_reason(kMsgWriteFailed, destination->name);
                stop_run(kExitWrite);
                return;
            }
        }
    }
    unpacked_written += count;
    if (!skip_unpacked_crc) unpacked_crc = crc32_update(unpacked_crc, buffer, count);
    keep_responsive();
}

bool UnpackChannel::copy_stored(int64_t unpacked_size) {
    constexpr uint32_t kStep = 65536;
    uint8_t* buffer = static_cast<uint8_t*>(os::allocate(kStep));
    if (!buffer) {
        report_out_of_memory();
        return false;
    }
    int64_t left = unpacked_size;
    for (;;) {
        int32_t n = read_packed(buffer, kStep);
        if (n <= 0) break;
        int64_t take = n;
        if (take > left) take = left < 0 ? 0 : left;
        write_unpacked(buffer, static_cast<uint32_t>(take));
        if (left >= 0) left -= take;
    }
    std::free(buffer);
    return true;
}

bool ByteArray::resize(uint32_t n) {
    if (n > capacity) {
        uint8_t* grown = static_cast<uint8_t*>(os::reallocate(data, n));
        if (!grown) return false;
        data = grown;
        capacity = n;
    }
    size = n;
    return true;
}

bool ByteArray::append(const uint8_t* bytes, uint32_t count) {
    if (count > UINT32_MAX - size) return false;
    uint32_t need = size + count;
    if (need > capacity) {
        uint32_t grown = capacity < 4096 ? 4096 : capacity;
        while (grown < need) grown = grown > UINT32_MAX / 2 ? need : grown * 2;
        uint8_t* p = static_cast<uint8_t*>(os::reallocate(data, grown));
        if (!p) return false;
        data = p;
        capacity = grown;
    }
    std::memcpy(data + size, bytes, count);
    size = need;
    return true;
}

void ByteArray::clear() {
    std::free(data);
    data = nullptr;
    size = capacity = 0;
}

}  // namespace mv
