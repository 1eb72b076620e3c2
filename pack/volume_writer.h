// A split archive for our packer: the same blocks as one ArchiveWriter
// takes, spread over volumes of at most a given size. Every volume is a
// whole archive of its own (signature, archive block flagged as a volume,
// its blocks, an end block that says whether a next volume follows). An
// entry or service block whose data does not fit the room left is cut: each
// part repeats the header with the size of its own data, "continued from the
// previous volume" on every part but the first, "continued in the next
// volume" on every part but the last, and, on those, the CRC-32 of the
// part's packed bytes in place of the data CRC, which the last part keeps.
// Encrypted data is cut as it is: one cipher chain runs through all parts.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/unpack_versions.h"
#include "pack/archive_writer.h"

namespace mv::pack {

class VolumeSetWriter {
public:
    // volume_size: the largest size of each volume file; first_offset: the
    // bytes that will stand in front of the first volume (the module), which
    // count against its size. new_naming sets the archive flag of the new
    // naming scheme, which tells the module how to name the next volume.
    VolumeSetWriter(uint64_t volume_size, uint64_t first_offset, bool new_naming);
    ~VolumeSetWriter();
    VolumeSetWriter(const VolumeSetWriter&) = delete;
    VolumeSetWriter& operator=(const VolumeSetWriter&) = delete;

    // As ArchiveWriter::encrypt_headers, for every volume (each draws its own
    // header salt). Call before begin().
    bool encrypt_headers(const char* password, uint8_t version = kUnpackVersionProtectedKey,
                         SaltSource salt_source = random_salt);

    // The archive flags every volume carries (solid ...); volume, naming and
    // first-volume flags are added here.
    void begin(uint16_t archive_flags = 0);
    void entry(const EntrySpec& e);
    void service(const EntrySpec& s);
    // Ends the last volume (flags other than the next-volume one are kept).
    void end(uint16_t flags = 0);

    // A block that could not be placed (a volume too small for one header
    // and a byte of data) or a header encryption failure.
    bool failed() const { return failed_; }
    const std::string& error() const { return error_; }

    // The volumes, in order; valid after end().
    std::vector<std::vector<uint8_t>>& volumes() { return volumes_; }

private:
    void open_volume();
    void close_volume(bool more, uint16_t flags);
    uint64_t room() const;
    size_t header_bytes(uint8_t type, const EntrySpec& e) const;
    size_t end_bytes() const;
    void add(uint8_t type, const EntrySpec& e);

    uint64_t volume_size_;
    uint64_t first_offset_;
    bool new_naming_;
    uint16_t archive_flags_ = 0;
    std::unique_ptr<ArchiveWriter> current_;
    size_t opened_size_ = 0;  // the current volume's size before its first block
    std::vector<std::vector<uint8_t>> volumes_;
    char header_password_[128] = {};
    uint8_t header_version_ = kUnpackVersionProtectedKey;
    SaltSource salt_source_ = random_salt;
    bool failed_ = false;
    std::string error_;
};

// Parses a volume size: a number of bytes, optionally followed by k, M or G
// (binary multiples, either letter case). False for anything else, for 0 and
// for sizes beyond 2^53.
bool parse_volume_size(const char* text, uint64_t& size);

// The file names of a set of count volumes whose first one is `first`. In
// the new scheme a first name without a digit in its file-name part gets
// ".part1" before its extension (setup.exe -> setup.part1.exe), so that the
// names after it can be counted. Empty when a name would pass 1023 bytes.
std::vector<std::string> volume_file_names(const std::string& first, size_t count, bool old_names);

}  // namespace mv::pack
