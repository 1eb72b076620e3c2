// Reading and checking block headers.
#include "archive/archive_reader.h"

#include <cstdlib>
#include <cstring>

#include "archive/format.h"
#include "common/crc32.h"
#include "common/unpack_versions.h"
#include "platform/archive_time.h"
#include "platform/encodings.h"
#include "platform/names.h"
#include "platform/text_copy.h"

namespace mv {
namespace {

// next_block + size without overflow: a hostile size saturates, and the walk
// then meets the end of the file.
int64_t add_offset(int64_t base, int64_t size) {
    int64_t sum;
    // A negative size that overflows goes to INT64_MIN, which the check at the end of read_header
    // rejects because next_block must lie beyond block_start. A positive one goes to INT64_MAX,
    // which skip_to_next cuts back to the file length.
    if (__builtin_add_overflow(base, size, &sum)) return size < 0 ? INT64_MIN : INT64_MAX;
    return sum;
}

// The first two bytes are the stored CRC itself, so the sum starts at offset 2 and keeps the low
// 16 bits of the inverted CRC-32. With end at 2 or less, end - 2 would be zero or wrap to a huge
// unsigned count, so a length of 0 is passed instead.
uint16_t header_crc_of(const uint8_t* data, uint32_t end) {
    if (end <= 2) return static_cast<uint16_t>(~crc32_update(0xFFFFFFFFu, data, 0));
    return static_cast<uint16_t>(~crc32_update(0xFFFFFFFFu, data + 2, end - 2));
}

}  // namespace

// The preset header size lets seek_to_first_block compute a position even when no archive block
// has been parsed into the record.
ArchiveReader::ArchiveReader() {
    archive.block_type = format::kArchiveBlock;
    archive.header_size = format::kArchiveHeaderSize;
}

ArchiveReader::~ArchiveReader() { close(); }

// Notices only queue up here and leave status_ alone, so damage can be noted while the walk goes
// on. A null name is stored as an empty one.
void ArchiveReader::notice(ReaderNotice::Kind kind, const char* name) {
    notices_.emplace_back();
    ReaderNotice& n = notices_.back();
    n.kind = kind;
    copy_text(n.name, sizeof n.name, name ? name : "");
}

// next_notice_ is a read cursor into the list, and the list is emptied only by the call that finds
// nothing left. Callers should therefore loop until false; opening another source does not drop
// notices still waiting.
bool ArchiveReader::take_notice(ReaderNotice& out) {
    if (next_notice_ >= notices_.size()) {
        notices_.clear();
        next_notice_ = 0;
        return false;
    }
    out = notices_[next_notice_++];
    return true;
}

// The 0 is passed straight on as read_header's result. status_ stays Ok, so an archive cut short
// shows up as a notice and not as a failed read.
uint32_t ArchiveReader::unexpected_end() {
    if (end_reported_at_ != block_start) notice(ReaderNotice::Kind::UnexpectedEnd);
    end_reported_at_ = block_start;
    return 0;
}

// A failure sticks: read_header refuses to work while status_ is not Ok, and only open or
// open_memory sets it back.
uint32_t ArchiveReader::fail(ReadStatus status) {
    status_ = status;
    return 0;
}

bool ArchiveReader::seek(int64_t position) {
    if (!source_) return false;
    if (source_->seek(position)) return true;
    status_ = ReadStatus::SeekFailed;
    return false;
}

// The source object is kept after closing, so name() can still ask it for the archive's name, as
// the encrypted-header notices need.
void ArchiveReader::close() {
    if (source_ && source_->is_open()) source_->close();
}

bool ArchiveReader::open(const char* path, const char16_t* wide_path) {
    status_ = ReadStatus::Ok;
    end_reported_at_ = -1;
    password_proven_ = false;
    std::unique_ptr<FileSource> file(new FileSource);
    bool opened = file->open(path, wide_path);
    // The new source replaces the old one even when opening failed, so no call can go on reading
    // the previous archive by mistake.
    source_ = std::move(file);
    if (!opened) status_ = ReadStatus::OpenFailed;
    return opened;
}

bool ArchiveReader::open_memory(const uint8_t* data, size_t size, const char* name) {
    status_ = ReadStatus::Ok;
    end_reported_at_ = -1;
    password_proven_ = false;
    source_.reset(new MemorySource(data, size, name));
    return true;
}

bool ArchiveReader::open_archive(const char* path, const char16_t* wide_path) {
    if (!open(path, wide_path)) return false;
    if (check_archive(false)) return true;
    // A closed source means the pre-scan met a wrong password for encrypted
    // headers, which has a notice of its own: the archive's format is fine.
    if (is_open() && status_ == ReadStatus::Ok) status_ = ReadStatus::NotAnArchive;
    // Closing leaves status_ as it is, so the caller can still read why opening failed.
    close();
    return false;
}

bool ArchiveReader::open_archive_memory(const uint8_t* data, size_t size, const char* name) {
    open_memory(data, size, name);
    if (check_archive(false)) return true;
    // Only an Ok status is replaced, so a more exact cause such as ReadFailed or OutOfMemory set
    // during the check survives.
    if (is_open() && status_ == ReadStatus::Ok) status_ = ReadStatus::NotAnArchive;
    close();
    return false;
}

// A short count is no failure here; callers that need every byte compare the result themselves. A
// closed reader gives -1 without changing status_.
int32_t ArchiveReader::read_data(void* buffer, uint32_t count) {
    if (!is_open()) return -1;
    int32_t n = source_->read(buffer, count);
    if (n < 0) status_ = ReadStatus::ReadFailed;
    return n;
}

int64_t ArchiveReader::position() { return is_open() ? source_->tell() : 0; }

void ArchiveReader::return_to(int64_t position) {
    // The pre-scan in check_archive may have closed the source over a wrong password. Seeking then
    // could set SeekFailed and hide that case from open_archive, which expects the status to be
    // still Ok.
    if (is_open()) seek(position);
}

int64_t ArchiveReader::length() { return source_ ? source_->length() : 0; }

bool ArchiveReader::find_signature() {
    // A flag left from an earlier archive must not make the coming headers be read as encrypted;
    // check_archive sets it again from the new archive block.
    encrypted_headers = false;
    uint8_t signature[format::kSignatureSize];
    format::fill_signature(signature);
    uint8_t first[format::kSignatureSize];
    if (read_data(first, sizeof first) < format::kSignatureSize) return false;
    if (std::memcmp(first, signature, sizeof first) == 0) {
        archive_offset = 0;
        return true;
    }
    uint8_t* buffer = static_cast<uint8_t*>(std::malloc(format::kSignatureScanBuffer));
    if (!buffer) {
        status_ = ReadStatus::OutOfMemory;
        return false;
    }
    // The scan goes on from where the first read stopped, so buffer[0] is the byte at file offset
    // kSignatureSize.
    int32_t n = read_data(buffer, format::kSignatureScanBuffer - 16);
    int64_t found = -1;
    // The test on n also covers a failed read (-1) and one too short for a signature. The last i
    // tried is the last place where a whole signature fits, so the memcmp stays within the bytes
    // read.
    for (int32_t i = 0; n >= format::kSignatureSize && i <= n - format::kSignatureSize; ++i) {
        if (buffer[i] == signature[0] && std::memcmp(buffer + i, signature, format::kSignatureSize) == 0) {
            found = i;
            break;
        }
    }
    std::free(buffer);
    if (found < 0) return false;
    // A match at buffer index 100 means the signature starts at file offset kSignatureSize + 100.
    // Reading it again leaves the source just behind it, the same position as when the signature
    // opens the file.
    archive_offset = format::kSignatureSize + found;
    return seek(archive_offset) && read_data(first, sizeof first) == format::kSignatureSize;
}

// Expects the source at the start of the file and leaves it at the block behind the archive block.
// Tolerating damage lets a wrong block type or CRC pass with a notice, and the flags are then
// taken from whatever the archive record holds.
bool ArchiveReader::check_archive(bool tolerate_damaged_main) {
    if (!find_signature()) return false;
    if (read_header() == 0) return false;
    // The move comes before the check so that a tolerated damaged block is already passed when the
    // pre-scan starts.
    skip_to_next();
    if (current_type != format::kArchiveBlock || computed_crc != archive.header_crc) {
        notice(ReaderNotice::Kind::ArchiveHeaderCorrupt);
        if (!tolerate_damaged_main) return false;
    }
    uint16_t f = archive.block_flags;
    is_volume = (f & format::kArcVolume) != 0;
    is_solid = (f & format::kArcSolid) != 0;
    has_comment = (f & format::kArcOldComment) != 0;
    // This must be set before the pre-scan below, because read_header uses it to decide whether a
    // salt and decryption come first.
    encrypted_headers = (f & format::kArcEncryptedHeaders) != 0;
    first_volume = (f & format::kArcFirstVolume) != 0;
    new_naming = (f & format::kArcNewNaming) != 0;
    // The version also steers the key setup in read_header, so an unknown one has to stop here,
    // before any encrypted header is read.
    if (archive.encrypt_version > format::kMaxUnpackVersion) {
        notice(ReaderNotice::Kind::NewerEncryption);
        return false;
    }

    // Pre-scan the service blocks that lead the archive: a "CMT" among them
    // means the archive has a comment.
    {
        // The pre-scan moves the source, block_start and next_block, so all three are put back for
        // the caller's own walk. current_type, computed_crc and the block records are not restored
        // and keep what the pre-scan read last.
        int64_t saved_position = position();
        int64_t saved_start = block_start, saved_next = next_block;
        while (read_header() > 0 && current_type == format::kServiceBlock) {
            if (std::strcmp(service.name, format::kServiceComment) == 0) has_comment = true;
            skip_to_next();
        }
        return_to(saved_position);
        block_start = saved_start;
        next_block = saved_next;
    }
    // A pre-scan that ran into the end of the file leaves the status Ok and the source open, so
    // such an archive still passes; a closed source or a failed read does not.
    return is_open() && status_ == ReadStatus::Ok;
}

// Fills the record that matches the block type and sets next_block, but leaves the source behind
// the bytes it read. Callers must use skip_to_next before asking for another header.
uint32_t ArchiveReader::read_header() {
    if (!is_open() || status_ != ReadStatus::Ok) return 0;
    block_start = source_->tell();
    if (block_start < 0) return fail(ReadStatus::SeekFailed);
    AesDecryptor* decryptor = nullptr;
    // Blocks before this offset are read in clear even when the flag is set.
    bool encrypted = encrypted_headers && block_start >= archive_offset + format::kFirstBlockOffset;
    if (encrypted) {
        // Archives with encrypted headers always close with an end block, and
        // the walk stops there: running out of bytes before it, even at a
        // block boundary, is an archive cut short.
        uint8_t salt[format::kSaltSize];
        // The salt stands in clear in front of each encrypted header, and block_start points at
        // it. That is why kSaltSize is added to next_block further down.
        int32_t n = read_data(salt, sizeof salt);
        if (n < 0) return 0;
        if (n < static_cast<int32_t>(sizeof salt)) return unexpected_end();
        // The host is asked only while the buffer is empty, so a password given once serves all
        // later headers. A host that answers true but leaves the buffer empty counts as giving
        // none.
        bool have = password_ && password_capacity_ > 0 &&
                    (password_[0] != 0 || (host_ && host_->header_password(name(), password_, password_capacity_)));
        if (!have || password_[0] == 0) {
            close();
            return fail(ReadStatus::Cancelled);
        }
        // Each header brings its own salt, so the key is set up anew every time and nothing
        // carries over from the header before.
        set_key(header_decryptor_, password_, salt, protects_key_input(archive.encrypt_version), false);
        decryptor = &header_decryptor_;
    }
    header_.reset(decryptor);

    uint32_t got = header_.take(*source_, format::kPrefixSize);
    if (header_.read_failed()) return fail(ReadStatus::ReadFailed);
    if (got == 0) {
        // No bytes at a block boundary is a plain end, unless the previous block claimed more than
        // the file holds. With a length of 1000 and next_block at 1200, skip_to_next stopped at
        // 1000, and only next_block still shows that data is missing.
        int64_t size = length();
        if (encrypted || block_start > size || next_block > size) return unexpected_end();
        return 0;
    }
    // A prefix cut off by the end of the file.
    if (got < static_cast<uint32_t>(format::kPrefixSize)) return unexpected_end();
    BlockPrefix prefix;
    prefix.header_crc = header_.get16();
    prefix.block_type = header_.get8();
    prefix.block_flags = header_.get16();
    prefix.header_size = header_.get16();
    // A size smaller than the prefix would make the subtraction below wrap to a huge unsigned
    // count.
    if (prefix.header_size < format::kPrefixSize) {
        notice(ReaderNotice::Kind::BrokenHeader, "???");
        broken_header = true;
        return 0;
    }

    // Where an old-style comment is embedded, only 6 bytes behind the prefix are read; for the
    // archive block they are its two reserved fields (2 + 4). The CRC then leaves the comment out,
    // while next_block still uses the full header size and passes over it.
    uint32_t rest;
    if (prefix.block_type == format::kOldCommentBlock ||
        (prefix.block_type == format::kArchiveBlock && (prefix.block_flags & format::kArcOldComment)))
        rest = 6;
    else
        rest = prefix.header_size - format::kPrefixSize;
    uint32_t rest_got = header_.take(*source_, rest);
    if (header_.read_failed()) return fail(ReadStatus::ReadFailed);
    // A header in clear cut off by the end of the file is no block: its
    // fields past the end would read as zeros and give another entry (a
    // shorter name, no folder flag), which the walk would then act on. An
    // encrypted one cut short cannot be checked: once a header has shown the
    // password right, it is the archive's end; before that a wrong password
    // reads as a header of any size, and the check below says so.
    if (rest_got < rest && (!encrypted || password_proven_)) return unexpected_end();
    // This is the end of the header alone; the cases below add the packed data, then the salt and
    // padding. A header of 50 bytes at 20 with 1000 bytes of data gives 1070.
    next_block = block_start + prefix.header_size;

    switch (prefix.block_type) {
        case format::kArchiveBlock:
            static_cast<BlockPrefix&>(archive) = prefix;
            archive.reserved1 = header_.get16();
            archive.reserved2 = header_.get32();
            archive.encrypt_version = (prefix.block_flags & format::kArcEncryptVersion) ? header_.get8() : 0;
            break;
        case format::kEntryBlock:
        case format::kServiceBlock: {
            bool is_service = prefix.block_type == format::kServiceBlock;
            EntryRecord& r = is_service ? service : entry;
            // The prefix goes in first because parse_entry relies on its flags and header size.
            // Service blocks have a record of their own, so reading one leaves the current entry
            // intact.
            static_cast<BlockPrefix&>(r) = prefix;
            parse_entry(r, header_, is_service);
            next_block = add_offset(next_block, r.full_packed_size);
            // With an embedded old comment the stored CRC covers just the fields parsed so far, so
            // the cursor marks its end. The clamp keeps the sum within the bytes really read.
            uint32_t covered = (prefix.block_flags & format::kEntryOldComment) ? header_.cursor() : header_.taken();
            if (covered > header_.taken()) covered = header_.taken();
            // An encrypted header is checked whole below, with its own report.
            if (!encrypted && header_crc_of(header_.data(), covered) != prefix.header_crc) {
                if (is_service) {
                    size_t n = std::strlen(r.name);
                    if (n + 5 < sizeof r.name) std::memcpy(r.name + n, "- ???", 6);
                }
                broken_header = true;
                notice(ReaderNotice::Kind::CorruptHeader, oem_to_ansi_shown(r.name));
            }
            break;
        }
        case format::kEndBlock:
            static_cast<BlockPrefix&>(end) = prefix;
            end.archive_data_crc = (prefix.block_flags & format::kEndDataCrc) ? header_.get32() : 0;
            end.volume_number = (prefix.block_flags & format::kEndVolumeNumber) ? header_.get16() : 0;
            break;
        default:
            // An unknown block type can still be passed over, as its data size is the first field
            // behind the prefix.
            if (prefix.block_flags & format::kBlockHasData) next_block += header_.get32();
            break;
    }

    computed_crc = header_crc_of(header_.data(), header_.taken());
    current_type = prefix.block_type;

    if (encrypted) {
        // On disk an encrypted header also takes up its salt and the padding to whole cipher
        // blocks: with 14 bytes of padding, a 50-byte header fills 64 bytes plus the salt.
        next_block += format::kSaltSize + header_.padding();
        if (prefix.header_crc == computed_crc) password_proven_ = true;
        if (prefix.header_crc != computed_crc) {
            bool accepted = false;
            if (prefix.block_type == format::kEndBlock && (prefix.block_flags & format::kEndReserved)) {
                // An end block with reserved space is accepted despite its CRC when the last 7
                // bytes read from the source are all zero. The probe calls the source directly so
                // that its own failure does not set status_, and then puts the position back.
                int64_t here = source_->tell();
                uint8_t tail[7];
                if (here >= 7 && source_->seek(here - 7) && source_->read(tail, 7) == 7) {
                    accepted = true;
                    for (uint8_t b : tail)
                        if (b) accepted = false;
                }
                if (here >= 0) source_->seek(here);
            }
            if (!accepted) {
                notice(ReaderNotice::Kind::EncryptedHeaderCrc, name());
                close();
                broken_header = true;
                return 0;
            }
        }
    }

    // Every header returned as good lies wholly before next_block, so the search loops always move
    // forward. A negative packed size ends here: 500 + 50 - 600 gives -50, which is not beyond
    // 500.
    if (next_block <= block_start) {
        notice(ReaderNotice::Kind::BrokenHeader, "???");
        broken_header = true;
        return 0;
    }
    return header_.taken();
}

// The fields are read in stored order, optional ones included, so moving any get call shifts
// everything behind it. The caller must already have copied the prefix into r.
void ArchiveReader::parse_entry(EntryRecord& r, HeaderBuffer& h, bool is_service) {
    r.packed_size = h.get32();
    r.unpacked_size = h.get32();
    r.host_system = h.get8();
    r.data_crc = h.get32();
    r.dos_time = h.get32();
    r.unpack_version = h.get8();
    r.method = h.get8();
    r.name_length = h.get16();
    r.attributes = h.get32();
    if (r.block_flags & format::kEntryHighSizes) {
        r.high_packed_size = h.get32();
        r.high_unpacked_size = h.get32();
    } else {
        r.high_packed_size = 0;
        // Without the high halves, a low half of all ones stands for an unknown size and becomes
        // 0x7FFFFFFF00000000. The high half must be set first, since the next line clears the
        // value it tests.
        r.high_unpacked_size = r.unpacked_size == 0xFFFFFFFFu ? 0x7FFFFFFFu : 0;
        if (r.unpacked_size == 0xFFFFFFFFu) r.unpacked_size = 0;
    }
    // A high half of 1 and a low half of 0x10 give 0x100000010. A high half with its top bit set
    // turns negative, and read_header copes with that when it forms next_block.
    r.full_packed_size = static_cast<int64_t>((static_cast<uint64_t>(r.high_packed_size) << 32) | r.packed_size);
    r.full_unpacked_size =
        static_cast<int64_t>((static_cast<uint64_t>(r.high_unpacked_size) << 32) | r.unpacked_size);

    // The name field: at most 4095 bytes are read, 1023 kept.
    uint32_t field_size = r.name_length < 4095 ? r.name_length : 4095;
    uint8_t field[4096];
    h.get_bytes(field, field_size);
    field[field_size] = 0;
    // The cursor must end behind the whole stored name for the later fields to line up: of 5000
    // bytes, 4095 are read and 905 skipped.
    h.skip(r.name_length - field_size);
    uint32_t oem_length = static_cast<uint32_t>(std::strlen(reinterpret_cast<char*>(field)));
    uint32_t keep = oem_length < 1023 ? oem_length : 1023;
    std::memcpy(r.name, field, keep);
    r.name[keep] = 0;
    // The record is reused from block to block, so the previous wide name and service data must
    // not show through.
    r.wide_name[0] = 0;

    r.service_data.clear();
    if (is_service) {
        int32_t data_size =
            static_cast<int32_t>(r.header_size) - format::kEntryFixedSize - static_cast<int32_t>(r.name_length);
        if (r.block_flags & format::kEntrySalt) data_size -= format::kSaltSize;
        // The header size is only a claim. The data is limited to the bytes really left in the
        // buffer, and a negative result counts as none.
        int32_t left = static_cast<int32_t>(h.taken()) - static_cast<int32_t>(h.cursor());
        if (data_size > left) data_size = left > 0 ? left : 0;
        if (data_size > 0) {
            if (std::strcmp(r.name, "RR") != 0) {
                r.service_data.resize(static_cast<size_t>(data_size));
                h.get_bytes(r.service_data.data(), static_cast<uint32_t>(data_size));
            } else {
                // The data is not kept, but the cursor still has to pass it to reach the salt.
                h.skip(static_cast<uint32_t>(data_size));
            }
        }
    } else {
        // Decoding comes first because post_process_name changes the separators in both forms of
        // the name.
        if (r.block_flags & format::kEntryUnicodeName) decode_unicode_name(r, field, field_size);
        post_process_name(r);
    }

    if (r.block_flags & format::kEntrySalt)
        h.get_bytes(r.salt, format::kSaltSize);
    else
        std::memset(r.salt, 0, sizeof r.salt);

    time_from_dos(r.mtime, r.dos_time);
    r.mtime.remainder = 0;
    // These times are set only when the extended field holds them, so they must not keep the
    // previous block's values.
    clear_time(r.ctime);
    clear_time(r.atime);
    clear_time(r.arctime);
    if (r.block_flags & format::kEntryExtTime) read_ext_time(r, h);
}

void ArchiveReader::decode_unicode_name(EntryRecord& r, const uint8_t* field, uint32_t field_size) {
    uint32_t oem_length = static_cast<uint32_t>(std::strlen(reinterpret_cast<const char*>(field)));
    if (oem_length == field_size) {
        // No zero byte: the whole field is UTF-8.
        utf8_to_wide(reinterpret_cast<const char*>(field), r.wide_name, 1024);
        // If this conversion fails, r.name keeps the raw bytes that parse_entry put there.
        char ansi[1024];
        if (wide_to_ansi(r.wide_name, ansi, sizeof ansi)) {
            ansi_to_oem(ansi, r.name, sizeof r.name);
        }
    } else {
        // OEM name, a zero, then the packed form against the OEM bytes.
        const uint8_t* p = field + oem_length + 1;
        uint32_t n = field_size - oem_length - 1;
        const uint8_t* oem = field;  // zero beyond the OEM name (field is terminated)
        // The run mode below indexes this by character position up to 1023, which may lie beyond
        // the OEM name; the padding makes it read zeros there.
        uint8_t oem_padded[1024] = {};
        std::memcpy(oem_padded, oem, oem_length < 1024 ? oem_length : 1023);
        uint32_t i = 0, j = 0;
        // The first packed byte is the high byte shared by the modes that store or derive only a
        // low byte.
        uint32_t high = n > 0 ? p[0] : 0;
        i = 1;
        uint32_t flags = 0;
        int flag_bits = 0;
        // Reading past the packed bytes gives 0, so a stream cut off in the middle of a code stays
        // within the field.
        auto at = [&](uint32_t k) -> uint32_t { return k < n ? p[k] : 0; };
        while (i < n && j < 1024) {
            // One flag byte carries four 2-bit modes, highest first: 0x1B is 00 01 10 11 and
            // selects modes 0, 1, 2 and 3 in turn.
            if (flag_bits == 0) {
                flags = at(i++);
                flag_bits = 8;
            }
            switch (flags >> 6) {
                case 0:
                    r.wide_name[j++] = static_cast<char16_t>(at(i++));
                    break;
                case 1:
                    // With a high byte of 0x04, a stored 0x10 gives 0x0410. Mode 2 stores both
                    // bytes, low one first, and ignores the shared high byte.
                    r.wide_name[j++] = static_cast<char16_t>(high * 256 + at(i++));
                    break;
                case 2:
                    r.wide_name[j++] = static_cast<char16_t>(at(i) + 256 * at(i + 1));
                    i += 2;
                    break;
                default: {
                    // A run copies length + 2 characters from the same positions of the OEM name.
                    // 0x03 copies 5 unchanged; 0x83 also makes 5, but adds the next byte to each,
                    // modulo 256, and puts the shared high byte on top.
                    uint32_t length = at(i++);
                    if (length & 0x80) {
                        uint32_t correction = at(i++);
                        for (length = (length & 0x7F) + 2; length > 0 && j < 1024; --length, ++j)
                            r.wide_name[j] = static_cast<char16_t>(high * 256 + ((oem_padded[j] + correction) & 0xFF));
                    } else {
                        for (length += 2; length > 0 && j < 1024; --length, ++j) r.wide_name[j] = oem_padded[j];
                    }
                    break;
                }
            }
            flags = (flags << 2) & 0xFF;
            flag_bits -= 2;
        }
        // A name that fills the whole buffer loses its last character to the terminator.
        r.wide_name[j < 1024 ? j : 1023] = 0;
    }
    // The flag stays set only when there really is a wide name.
    if (r.wide_name[0] == 0) r.block_flags &= static_cast<uint16_t>(~format::kEntryUnicodeName);
}

void ArchiveReader::post_process_name(EntryRecord& r) {
    // Older entries mark folders by attribute only. The bit must be carried into the flags before
    // the next line, which may overwrite the attributes.
    if (r.unpack_version < 20 && (r.attributes & format::kAttrFolder)) r.block_flags |= format::kEntryFolderMask;
    if (r.host_system >= 6) r.attributes = r.is_folder() ? format::kAttrFolder : format::kAttrArchive;
    for (char* p = r.name; *p; p = next_char(p))
        if (*p == '/') *p = '\\';
    for (char16_t* w = r.wide_name; *w; ++w)
        if (*w == u'/') *w = u'\\';
}

// The flag word holds four groups of 4 bits, with the modification time in the top one. In a
// group, 8 means present, 4 adds a second, and the low two bits count the extra bytes.
void ArchiveReader::read_ext_time(EntryRecord& r, HeaderBuffer& h) {
    uint16_t flags = h.get16();
    ArchiveTime* times[4] = {&r.mtime, &r.ctime, &r.atime, &r.arctime};
    for (int k = 0; k < 4; ++k) {
        uint32_t group = (flags >> (4 * (3 - k))) & 15;
        if (!(group & 8)) continue;
        ArchiveTime& t = *times[k];
        // The modification time already came from the fixed part of the header, so only the other
        // three bring a DOS time of their own.
        if (k > 0) time_from_dos(t, h.get32());
        // DOS times count in steps of two seconds, so this bit restores the odd one.
        if (group & 4) ++t.second;
        t.remainder = 0;
        uint32_t count = group & 3;
        // The bytes fill the remainder from the top of its 24 bits: a single byte is shifted by
        // 16, two by 8 and 16, three by 0, 8 and 16.
        for (uint32_t j = 0; j < count; ++j) t.remainder |= static_cast<uint32_t>(h.get8()) << (8 * (j + 3 - count));
    }
}

// A block that claims to end beyond the file leaves the reader at the file's
// end, where the next header read reports the unexpected end (a seek that
// far would fail and end the process instead).
void ArchiveReader::skip_to_next() {
    int64_t target = next_block;
    // A target within the bytes read so far is inside the file.
    if (!source_ || target > source_->reached()) {
        int64_t size = length();
        if (target > size) target = size;
    }
    seek(target < 0 ? 0 : target);
}

// The packed data ends at next_block; a hostile size cannot move the reader
// beyond either end of the file.
void ArchiveReader::seek_to_data() {
    // Counting back from the end makes salt and padding drop out: 1070 - 1000 gives 70. It holds
    // only while the entry is the last block read, since any other header moves next_block.
    int64_t start = next_block - entry.full_packed_size;
    if (!source_ || start > source_->reached()) {
        int64_t size = length();
        if (start > size) start = size;
    }
    seek(start < 0 ? 0 : start);
}

void ArchiveReader::seek_to_first_block() {
    seek(archive_offset + format::kSignatureSize + archive.header_size);
}

// On success the source stands right behind the header found, so call skip_to_next before
// searching on.
uint32_t ArchiveReader::find_block(uint8_t type) {
    for (uint32_t count = 1;; ++count) {
        // The host is asked on every 128th block, and a refusal leaves the reader Cancelled until
        // it is opened again.
        if ((count & 127) == 0 && host_ && !host_->keep_responsive()) return fail(ReadStatus::Cancelled);
        uint32_t n = read_header();
        if (n == 0) return 0;
        // The wanted type is tested before the end block, so a search for the end block itself can
        // succeed.
        if (current_type == type) return n;
        if (current_type == format::kEndBlock) return 0;
        skip_to_next();
    }
}

uint32_t ArchiveReader::find_service(const char* service_name) {
    for (;;) {
        uint32_t n = read_header();
        // A result of 0 does not tell a missing service block from a failed read; status() does.
        if (n == 0 || current_type == format::kEndBlock) return 0;
        if (current_type == format::kServiceBlock && std::strcmp(service.name, service_name) == 0) return n;
        skip_to_next();
    }
}

void ArchiveReader::normalise_attributes() {
    if (entry.host_system > format::kHostWin32)
        entry.attributes = entry.is_folder() ? format::kAttrFolder : format::kAttrArchive;
}

}  // namespace mv
