/*
 * Spreads a sequence of archive blocks over volumes of a fixed size, held in memory. Header
 * encryption, if wanted, is set up before the first volume is opened; blocks are then added one
 * after another, and ending the set closes the last volume. Each addition measures the block's
 * header, compares it with the space left after reserving an end block, and writes the block
 * whole, splits it, or moves on to a new volume. The first failure sets a sticky flag that makes
 * later additions do nothing. Two helpers parse a size argument and produce the volume file names.
 */
#include "pack/volume_writer.h"

#include <cstring>

#include "archive/format.h"
#include "archive/volume_names.h"
#include "crypt/secure_wipe.h"
#include "pack/aes_encryptor.h"
#include "common/crc32.h"
#include "platform/names.h"

namespace mv::pack {

using namespace mv::format;

VolumeSetWriter::VolumeSetWriter(uint64_t volume_size, uint64_t first_offset, bool new_naming)
    : volume_size_(volume_size), first_offset_(first_offset), new_naming_(new_naming) {}

VolumeSetWriter::~VolumeSetWriter() { secure_wipe(header_password_, sizeof header_password_); }

bool VolumeSetWriter::encrypt_headers(const char* password, uint8_t version, SaltSource salt_source) {
    // A trial writer checks the password, version and salt source once.
    ArchiveWriter trial;
    // On failure nothing is stored, so headers stay as they were configured before the call.
    if (!trial.encrypt_headers(password, version, salt_source)) return false;
    std::memcpy(header_password_, password, std::strlen(password) + 1);
    header_version_ = version;
    salt_source_ = salt_source;
    return true;
}

void VolumeSetWriter::begin(uint16_t archive_flags) {
    archive_flags_ = archive_flags;
    open_volume();
}

// Each volume is a separate ArchiveWriter, so header encryption has to be set up again for each
// one, before begin() writes the first blocks.
void VolumeSetWriter::open_volume() {
    current_.reset(new ArchiveWriter);
    if (header_password_[0] && !current_->encrypt_headers(header_password_, header_version_, salt_source_)) {
        failed_ = true;
        error_ = "cannot encrypt the headers (no random salt)";
    }
    uint16_t flags = static_cast<uint16_t>(archive_flags_ | kArcVolume);
    if (new_naming_) flags |= kArcNewNaming;
    if (volumes_.empty()) flags |= kArcFirstVolume;
    current_->begin(flags);
    // The size with nothing but the volume's own blocks; add() compares against it to recognise a
    // volume that has taken no entry yet.
    opened_size_ = current_->size();
}

void VolumeSetWriter::close_volume(bool more, uint16_t flags) {
    if (more) flags |= kEndNextVolume;
    // The volume is not in volumes_ yet, so the count is its zero-based number: 0 for the first, 1
    // for the second.
    current_->end(static_cast<uint16_t>(flags | kEndVolumeNumber), 0, static_cast<uint16_t>(volumes_.size()));
    if (current_->failed()) failed_ = true;
    // Blocks are placed with room kept for the end block, so only a volume
    // whose own archive block did not fit (a module as large as the volume
    // size) can end too large.
    if (!failed_ && current_->size() + (volumes_.empty() ? first_offset_ : 0) > volume_size_) {
        failed_ = true;
        error_ = std::string("a volume of ") + std::to_string(volume_size_) +
                 " bytes cannot hold an archive's own blocks behind the " + std::to_string(first_offset_) +
                 " bytes in front of it";
    }
    volumes_.push_back(std::move(current_->bytes()));
    current_.reset();
}

// Only the first volume loses first_offset_ bytes. The result stops at 0, as the unsigned
// subtraction would otherwise wrap to a huge value.
uint64_t VolumeSetWriter::room() const {
    uint64_t used = current_->size() + (volumes_.empty() ? first_offset_ : 0);
    return used >= volume_size_ ? 0 : volume_size_ - used;
}

// A header as it is stored: in clear, or behind its salt padded to whole
// cipher blocks.
static size_t stored_size(size_t clear, bool encrypted) { return encrypted ? format::kSaltSize + cipher_size(clear) : clear; }

// Measures the header by writing the block without its data into a scratch writer, with the packed
// size claimed instead. The scratch writer is unencrypted; salt and padding are added by
// calculation.
size_t VolumeSetWriter::header_bytes(uint8_t type, const EntrySpec& e) const {
    EntrySpec h = e;
    h.packed.clear();
    h.claimed_packed_size = e.packed.size();
    ArchiveWriter scratch;
    if (type == kServiceBlock)
        scratch.service(h);
    else
        scratch.entry(h);
    return stored_size(scratch.size(), header_password_[0] != 0);
}

size_t VolumeSetWriter::end_bytes() const {
    // Prefix and volume number; encrypted headers add the 7 reserved bytes.
    const bool encrypted = header_password_[0] != 0;
    return stored_size(kPrefixSize + 2 + (encrypted ? 7 : 0), encrypted);
}

void VolumeSetWriter::entry(const EntrySpec& e) { add(kEntryBlock, e); }
void VolumeSetWriter::service(const EntrySpec& s) { add(kServiceBlock, s); }

// Takes as much as fits on each pass until the rest fits whole. With 1000 bytes available, a
// header of 60 and 2500 bytes of data, the first part takes 940 and 1560 remain for the next
// volume.
void VolumeSetWriter::add(uint8_t type, const EntrySpec& e) {
    if (failed_ || !current_) return;
    // Service blocks move whole: the module reads the comment of the first
    // volume alone, and security and stream data go with the file they
    // follow in the same volume or at the start of the next.
    const bool splittable = type == kEntryBlock && !e.folder;
    const size_t header = header_bytes(type, e);
    const size_t total = e.packed.size();
    size_t offset = 0;
    for (int part = 0;;) {
        const uint64_t free_bytes = room();
        // The end block's bytes are held back on every pass, so closing the volume after a part
        // still fits.
        const uint64_t avail = free_bytes > end_bytes() ? free_bytes - end_bytes() : 0;
        const size_t rest = total - offset;
        const bool whole = avail >= header + static_cast<uint64_t>(rest);
        // The comparison with header is strict: a split part carries at least one data byte, so
        // each split makes progress.
        if (whole || (splittable && avail > header)) {
            const size_t take = whole ? rest : static_cast<size_t>(avail - header);
            EntrySpec p = e;
            if (part > 0 || !whole) {
                p.packed.assign(e.packed.begin() + static_cast<std::ptrdiff_t>(offset),
                                e.packed.begin() + static_cast<std::ptrdiff_t>(offset + take));
                p.claimed_packed_size = 0;
                // A middle part gets both continuation flags, the first part only the one for the
                // next volume, the last only the one for the previous. The last part keeps the CRC
                // given in the entry.
                if (part > 0) p.extra_flags |= kEntryContinuedFromPrev;
                if (!whole) {
                    p.extra_flags |= kEntryContinuedInNext;
                    // Parts before the last carry the CRC of their packed bytes.
                    p.data_crc = crc32_of(p.packed.data(), p.packed.size());
                }
            }
            if (type == kServiceBlock)
                current_->service(p);
            else
                current_->entry(p);
            offset += take;
            ++part;
            if (whole) return;
        } else if (current_->size() == opened_size_) {
            // The block did not fit although this volume holds no entry yet. Giving up here keeps
            // the loop from opening empty volumes without end.
            failed_ = true;
            error_ = volumes_.empty() && first_offset_ > 0
                         ? std::string("the first volume of ") + std::to_string(volume_size_) +
                               " bytes has no room for the block of " + e.name + " behind the " +
                               std::to_string(first_offset_) + " bytes in front of it"
                         : std::string("a volume of ") + std::to_string(volume_size_) +
                               " bytes cannot hold the block of " + e.name;
            return;
        }
        // Reached after a partial write, or when the block has to wait for an emptier volume.
        close_volume(true, 0);
        open_volume();
    }
}

void VolumeSetWriter::end(uint16_t flags) {
    // current_ is null before begin() and after a close, so a second end() does nothing.
    if (!current_) return;
    // The caller's flags are stripped of the next-volume bit, since no volume follows this one.
    close_volume(false, static_cast<uint16_t>(flags & ~kEndNextVolume));
}

// Accepts decimal digits and at most one unit letter, in powers of 1024: "10m" gives 10485760.
// Signs, spaces, zero and trailing text are refused, and size is written only on success.
bool parse_volume_size(const char* text, uint64_t& size) {
    uint64_t n = 0;
    const char* p = text;
    if (*p < '0' || *p > '9') return false;
    for (; *p >= '0' && *p <= '9'; ++p) {
        n = n * 10 + static_cast<uint64_t>(*p - '0');
        // Checked after every digit, so n is at most 2^53 before the next multiplication and
        // cannot overflow 64 bits.
        if (n > (1ull << 53)) return false;
    }
    int shift = 0;
    switch (*p) {
        case 0: break;
        case 'k': case 'K': shift = 10; break;
        case 'm': case 'M': shift = 20; break;
        case 'g': case 'G': shift = 30; break;
        default: return false;
    }
    if (*p && p[1]) return false;
    // The limit is shifted down rather than n up, so the test itself cannot overflow; with "k" the
    // largest n is 2^43.
    if (n == 0 || n > ((1ull << 53) >> shift)) return false;
    size = n << shift;
    return true;
}

// Returns at least the first name, even for a count of 0. An empty list means that a name did not
// fit the buffer or that no next name could be formed.
std::vector<std::string> volume_file_names(const std::string& first, size_t count, bool old_names) {
    std::vector<std::string> names;
    char name[1024];
    if (first.size() >= sizeof name) return names;
    std::memcpy(name, first.c_str(), first.size() + 1);
    if (!old_names) {
        bool digit = false;
        // Only the file name is searched, so digits in a directory name do not count.
        for (const char* p = name_part(name); *p; ++p) digit = digit || (*p >= '0' && *p <= '9');
        if (!digit) {
            const char* dot = extension(name);
            std::string s = first;
            // Without a digit there is no number to count up: "data.bin" becomes "data.part1.bin",
            // and a name without an extension gets the suffix at its end.
            s.insert(dot ? static_cast<size_t>(dot - name) : s.size(), ".part1");
            if (s.size() >= sizeof name) return names;
            std::memcpy(name, s.c_str(), s.size() + 1);
        }
    }
    names.push_back(name);
    while (names.size() < count) {
        // The buffer is advanced in place, each name being derived from the one before it.
        if (!next_volume_name(name, sizeof name, old_names)) return {};
        names.push_back(name);
    }
    return names;
}

}  // namespace mv::pack
