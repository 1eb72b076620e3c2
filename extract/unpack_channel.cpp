#include "extract/unpack_channel.h"

#include <cstdlib>
#include <cstring>

#include "archive/archive_reader.h"
#include "extract/error_report.h"
#include "extract/keep_responsive.h"
#include "platform/crc32.h"
#include "ui/sfx_ui.h"

namespace mv {
namespace {
UnpackChannel::VolumeSwitch g_volume_switch = nullptr;
}  // namespace

void UnpackChannel::set_volume_switch(VolumeSwitch s) { g_volume_switch = s; }

UnpackChannel::UnpackChannel() { reset(); }

UnpackChannel::~UnpackChannel() = default;

void UnpackChannel::reset() {
    memory_output = false;
    memory_room = 0;
    memory_next = nullptr;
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
    memory_next = address;
    memory_room = size;
}

int32_t UnpackChannel::read_packed(uint8_t* buffer, uint32_t count) {
    int64_t total = 0;
    uint8_t* at = buffer;
    int32_t last = 0;
    while (count > 0) {
        int64_t ask = static_cast<int64_t>(count);
        if (ask > remaining_packed) ask = remaining_packed;
        if (!source || !source->is_open()) return -1;
        if (ask < 0) ask = 0;
        last = ask > 0 ? source->read(at, static_cast<uint32_t>(ask)) : 0;
        const BlockPrefix* governing = header_override ? header_override : &source->entry;
        if ((governing->block_flags & 0x02) && last > 0) packed_crc = crc32_update(packed_crc, at, static_cast<size_t>(last));
        packed_read += static_cast<uint64_t>(static_cast<int64_t>(last));
        total += last;
        at += last;
        count -= static_cast<uint32_t>(last);
        remaining_packed -= last;
        if (remaining_packed != 0 || !packed_continues) break;
        if (!g_volume_switch || !g_volume_switch(*source, *this, volume_command)) {
            next_volume_missing = true;
            return -1;
        }
        if (count == 0) break;
    }
    if (progress_enabled && source) the_ui().set_progress(static_cast<uint32_t>(source->block_start + packed_read),
                                                          static_cast<uint32_t>(archive_size));
    if (last == -1) {
        keep_responsive();
        return -1;
    }
    if (decrypt_method != 0 && total > 0) decrypt(decryptor, buffer, (total + 15) & ~int64_t{15});
    keep_responsive();
    return static_cast<int32_t>(total);
}

void UnpackChannel::write_unpacked(const uint8_t* buffer, uint32_t count) {
    if (memory_output) {
        if (count <= memory_room) {
            if (count) std::memcpy(memory_next, buffer, count);
            memory_next += count;
            memory_room -= count;
        }
    } else if (!test_mode && destination) {
        destination->write(buffer, count);
    }
    unpacked_written += count;
    if (!skip_unpacked_crc) unpacked_crc = crc32_update(unpacked_crc, buffer, count);
    keep_responsive();
}

void UnpackChannel::copy_stored(int64_t unpacked_size) {
    constexpr uint32_t kStep = 65536;
    uint8_t* buffer = static_cast<uint8_t*>(std::malloc(kStep));
    if (!buffer) out_of_memory();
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
}

bool ByteArray::resize(uint32_t n) {
    if (n > capacity) {
        uint8_t* grown = static_cast<uint8_t*>(std::realloc(data, n));
        if (!grown) return false;
        data = grown;
        capacity = n;
    }
    size = n;
    return true;
}

void ByteArray::clear() {
    std::free(data);
    data = nullptr;
    size = capacity = 0;
}

}  // namespace mv
