/*
 * Moves the bytes of one entry at a time from the archive to a decoder and from there to the
 * chosen output. begin_entry fixes the source, the output, the sizes and the key; the decoder, or
 * copy_stored for uncompressed data, then pulls with read_packed and pushes with write_unpacked,
 * which counts and checksums. Both look at the run's stop state first, so a failure on one side
 * also ends the other. ByteArray is the growing memory behind the array output.
 */
#include "extract/unpack_channel.h"

#include <cstdlib>
#include <cstring>

#include "archive/archive_reader.h"
#include "archive/format.h"
#include "common/allocation_hook.h"
#include "common/crc32.h"
#include "common/unpack_versions.h"
#include "extract/error_report.h"
#include "extract/keep_responsive.h"
#include "extract/channel_volume_switch.h"
#include "platform/disk_file.h"

namespace mv {

// An output holds bare pointers and owns nothing, so the file, buffer or array must outlive the
// entry it is used for.
EntryOutput EntryOutput::to_file(DiskFile* f) {
    return f ? EntryOutput{Kind::File, f, nullptr, 0, nullptr, 0} : discard();
}

EntryOutput EntryOutput::to_buffer(uint8_t* address, uint32_t size) {
    return EntryOutput{Kind::Buffer, nullptr, address, size, nullptr, 0};
}

EntryOutput EntryOutput::to_array(ByteArray* a, uint32_t limit) {
    return EntryOutput{Kind::Array, nullptr, nullptr, 0, a, limit};
}

UnpackChannel::UnpackChannel() = default;

UnpackChannel::~UnpackChannel() { release(copy_buffer_, kCopyStep, MemoryPurpose::Channel); }

void UnpackChannel::begin_run(ArchiveReader& src, char command) {
    source_ = &src;
    volume_command_ = command;
    part_ = VolumePart{};
    part_.archive_size = static_cast<uint64_t>(src.length());
    entry_ = EntryState{};
}

void UnpackChannel::begin_entry(ArchiveReader& src, const EntryRecord& header, const EntryOutput& output,
                                const char* password, ChannelUse use) {
    source_ = &src;
    entry_ = EntryState{};
    entry_.output = output;
    // Only the size goes back to zero; the capacity stays, so a reused array needs no new memory
    // until it outgrows it. write_to_array relies on this start when it subtracts the size from
    // the limit.
    if (output.kind == EntryOutput::Kind::Array) output.array->size = 0;
    // Only the address is kept, and read_packed looks at the flags on later reads, so the header
    // must stay in place until the entry's data has been read.
    entry_.governing = &header;
    entry_.progress = use == ChannelUse::Entry;

    // The part in this volume; the volume's size stays the run's.
    const uint64_t volume_size = part_.archive_size;
    part_ = VolumePart{};
    part_.archive_size = volume_size;
    part_.remaining_packed = header.full_packed_size;
    part_.packed_continues = (header.block_flags & format::kEntryContinuedInNext) != 0;

    // The key is the entry's own: a method below the LZ version is not this
    // cipher, and without a password nothing is decrypted.
    const bool encrypted = (header.block_flags & format::kEntryEncrypted) != 0;
    const uint32_t method = encrypted ? header.unpack_version : 0;
    // Zero makes read_packed hand over the bytes as they are: for a clear entry even when a
    // password is given, and for an encrypted one without a password.
    entry_.decrypt_method = password && password[0] ? method : 0;
    set_key(decryptor_, password, (header.block_flags & format::kEntrySalt) ? header.salt : nullptr,
            protects_key_input(header.unpack_version), method < kUnpackVersionLz);
}

// Returns the number of bytes gathered, which may be less than count, 0 when no more can be had,
// and -1 after a stop, with a closed source or when the next volume is missing.
int32_t UnpackChannel::read_packed(uint8_t* buffer, uint32_t count) {
    int64_t total = 0;
    uint8_t* at = buffer;
    int32_t last = 0;
    if (run_stopped()) return -1;
    while (count > 0) {
        int64_t ask = static_cast<int64_t>(count);
        if (ask > part_.remaining_packed) ask = part_.remaining_packed;
        if (!source_ || !source_->is_open()) return -1;
        // A negative packed size becomes an empty read: remaining_packed is then not 0, so the
        // loop ends and the caller gets 0 bytes.
        if (ask < 0) ask = 0;
        last = ask > 0 ? source_->read_data(at, static_cast<uint32_t>(ask)) : 0;
        if (last < 0) {
            report_stop_reason(kMsgReadFailed, source_->name());
            stop_run(kExitFatal);
            return -1;
        }
        // A part of an entry that continues in the next volume carries the
        // CRC of its packed bytes.
        const BlockPrefix* governing = entry_.governing ? entry_.governing : &source_->entry;
        // Done before the switch below and before decryption, so the CRC covers this part's bytes
        // as they are stored.
        if ((governing->block_flags & format::kEntryContinuedInNext) && last > 0)
            part_.packed_crc = crc32_update(part_.packed_crc, at, static_cast<size_t>(last));
        part_.packed_read += static_cast<uint64_t>(static_cast<int64_t>(last));
        total += last;
        at += last;
        count -= static_cast<uint32_t>(last);
        part_.remaining_packed -= last;
        // Only a used-up part that continues goes on to the switch. With 100 bytes asked for and
        // 60 left here, the first pass reads 60 and the next asks the new volume for the other 40,
        // placed right behind them.
        if (part_.remaining_packed != 0 || !part_.packed_continues) break;
        if (!switch_to_next_volume(*source_, *this, volume_command_)) {
            // The run is not stopped here; the flag tells this end from a read failure. Bytes
            // already gathered in this call are given up with the -1.
            entry_.next_volume_missing = true;
            return -1;
        }
        if (count == 0) break;
    }
    if (entry_.progress && source_)
        report_progress(static_cast<uint64_t>(source_->block_start) + part_.packed_read);
    // Decryption waits for the loop to finish because a cipher block may begin in one volume and
    // end in the next. The length is rounded up to 16, so 20 bytes are decrypted as 32: the
    // caller's buffer needs room for count rounded up the same way.
    if (entry_.decrypt_method != 0 && total > 0) decrypt(decryptor_, buffer, (total + 15) & ~int64_t{15});
    if (!keep_responsive()) return -1;
    return static_cast<int32_t>(total);
}

// Progress counts the archive alone, not the module in front of it, so a
// small archive does not start near the end of the bar.
void UnpackChannel::report_progress(uint64_t file_position) {
    uint64_t start = source_ ? static_cast<uint64_t>(source_->archive_offset) : 0;
    // The values are unsigned, so both subtractions are guarded against wrapping. With the archive
    // at offset 300 in a file of 1000 bytes, position 650 shows as 350 of 700.
    uint64_t position = file_position > start ? file_position - start : 0;
    uint64_t total = part_.archive_size > start ? part_.archive_size - start : 0;
    run_reporter().set_progress(position < total ? position : total, total);
}

void UnpackChannel::write_unpacked(const uint8_t* buffer, uint32_t count) {
    if (run_stopped()) return;
    switch (entry_.output.kind) {
        case EntryOutput::Kind::Discard:
            break;
        case EntryOutput::Kind::File:
            write_to_file(buffer, count);
            // When the user gives up on a failed write, its bytes stay out of the count and the
            // CRC.
            if (run_stopped()) return;
            break;
        case EntryOutput::Kind::Buffer:
            write_to_buffer(buffer, count);
            break;
        case EntryOutput::Kind::Array:
            write_to_array(buffer, count);
            if (run_stopped()) return;
            break;
    }
    // The full count goes in even when a buffer or array took less: these figures describe what
    // was decoded, not what was kept.
    entry_.unpacked_written += count;
    entry_.unpacked_crc = crc32_update(entry_.unpacked_crc, buffer, count);
    keep_responsive();
}

// A write larger than the room left is dropped whole; it is still counted,
// so the CRC verdict tells.
void UnpackChannel::write_to_buffer(const uint8_t* buffer, uint32_t count) {
    EntryOutput& o = entry_.output;
    if (count > o.room) return;
    if (count) std::memcpy(o.buffer, buffer, count);
    o.buffer += count;
    o.room -= count;
}

void UnpackChannel::write_to_array(const uint8_t* buffer, uint32_t count) {
    EntryOutput& o = entry_.output;
    // With a limit of 100 and 90 bytes held, a write of 25 keeps 10 and sets the overflow flag, on
    // which read_sub_block_data clears the array and fails.
    uint32_t room = o.limit - o.array->size;
    uint32_t take = count < room ? count : room;
    if (take < count) entry_.memory_overflow = true;
    if (take && !o.array->append(buffer, take)) report_out_of_memory();
}

// A failed write is retried whole as long as the user asks for it.
void UnpackChannel::write_to_file(const uint8_t* buffer, uint32_t count) {
    DiskFile* f = entry_.output.file;
    while (!f->write(buffer, count)) {
        if (!run_reporter().ask_retry_write(f->name)) {
            report_stop_reason(kMsgWriteFailed, f->name);
            stop_run(kExitWrite);
            return;
        }
    }
}

// True says only that the buffer was there. A failed read or a missing volume also ends the loop
// with true, so the caller must check the stop state and the CRC, as read_sub_block_data does.
bool UnpackChannel::copy_stored(int64_t unpacked_size) {
    constexpr uint32_t kStep = kCopyStep;
    if (!copy_buffer_) copy_buffer_ = static_cast<uint8_t*>(allocate(kStep, MemoryPurpose::Channel));
    uint8_t* buffer = copy_buffer_;
    if (!buffer) {
        report_out_of_memory();
        return false;
    }
    int64_t left = unpacked_size;
    for (;;) {
        int32_t n = read_packed(buffer, kStep);
        if (n <= 0) break;
        int64_t take = n;
        // Packed data can be longer than the entry, as with padding to whole cipher blocks: for a
        // size of 65540 the second read may bring 16 bytes, of which 4 are written. A negative
        // size writes nothing.
        if (take > left) take = left < 0 ? 0 : left;
        write_unpacked(buffer, static_cast<uint32_t>(take));
        if (left >= 0) left -= take;
    }
    return true;
}

// Grows to exactly n; shrinking keeps the memory. On failure data, size and capacity stay as they
// were.
bool ByteArray::resize(uint32_t n) {
    if (n > capacity) {
        uint8_t* grown = static_cast<uint8_t*>(reallocate(data, capacity, n, MemoryPurpose::Channel));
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
        // Doubling keeps reallocations few over many small writes: from empty, a need of 10000
        // goes 4096, 8192, 16384. Past half the 32-bit range it takes the need itself, as doubling
        // would wrap.
        uint32_t grown = capacity < 4096 ? 4096 : capacity;
        while (grown < need) grown = grown > UINT32_MAX / 2 ? need : grown * 2;
        uint8_t* p = static_cast<uint8_t*>(reallocate(data, capacity, grown, MemoryPurpose::Channel));
        if (!p) return false;
        data = p;
        capacity = grown;
    }
    std::memcpy(data + size, bytes, count);
    size = need;
    return true;
}

void ByteArray::clear() {
    // The release needs the old capacity, so it comes before the reset, which leaves the array
    // ready for use again.
    release(data, capacity, MemoryPurpose::Channel);
    data = nullptr;
    size = capacity = 0;
}

}  // namespace mv
