// ArchiveReader: an archive (in the module file, a volume, or memory) read
// block by block. Finds the signature, reads and checks block headers one at
// a time, decodes entry names and times, and positions the source at an
// entry's packed data or at the next block. It reads headers only; packed
// data is read through the extraction layer's data channel.
//
// The reader shows nothing and ends nothing. What it finds wrong comes back
// as notices (damage it read past, in order) and as the status of the read
// that stopped it; the layer above turns both into reports and exit codes.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "archive/archive_source.h"
#include "archive/block_records.h"
#include "archive/header_buffer.h"
#include "crypt/aes_decryptor.h"

namespace mv {

// Why no further block was read (or why opening failed).
enum class ReadStatus : uint8_t {
    Ok,            // a block was read, or the archive simply ended
    OpenFailed,    // the file could not be opened
    NotAnArchive,  // no signature, or no usable archive block
    ReadFailed,    // the source failed to deliver bytes
    SeekFailed,    // the source could not be positioned
    Cancelled,     // the password of encrypted headers was not given
    OutOfMemory,
};

// Damage the reader met, for the layer above to report (and to weigh: the
// reader knows neither message texts nor exit codes).
struct ReaderNotice {
    enum class Kind : uint8_t {
        UnexpectedEnd,         // the archive ends inside a block
        CorruptHeader,         // an entry's header fails its check; the walk may go on
        BrokenHeader,          // a block header that cannot be used (name "???"); the walk ends
        ArchiveHeaderCorrupt,  // the archive block fails its check
        EncryptedHeaderCrc,    // an encrypted header fails: damage or a wrong password
        NewerEncryption,       // headers encrypted by a newer method than we know
    };
    Kind kind;
    char name[1024];  // the name as it is shown
};

// What the reader asks of the layer that runs it.
class ReaderHost {
public:
    virtual ~ReaderHost() = default;
    // The password of encrypted headers into out; false when none is given.
    virtual bool header_password(const char* archive_name, char* out, int32_t capacity) = 0;
    // Called now and then during long searches; false when the user stopped.
    virtual bool keep_responsive() = 0;
};

class ArchiveReader {
public:
    ArchiveReader();
    ~ArchiveReader();
    ArchiveReader(const ArchiveReader&) = delete;
    ArchiveReader& operator=(const ArchiveReader&) = delete;

    // The password buffer shared with the entries' decryption (kept by the
    // caller), and the host that fills it for encrypted headers.
    void set_password(char* buffer, int32_t capacity) {
        password_ = buffer;
        password_capacity_ = capacity;
    }
    void set_host(ReaderHost* host) { host_ = host; }

    // Opens a file (status OpenFailed when it cannot be opened).
    bool open(const char* path, const char16_t* wide_path = nullptr);
    // Reads from memory the caller keeps alive while the reader is open.
    bool open_memory(const uint8_t* data, size_t size, const char* name);
    // open + check_archive(false): status NotAnArchive when the format is not
    // ours (a wrong header password is a notice of its own instead).
    bool open_archive(const char* path, const char16_t* wide_path = nullptr);
    bool open_archive_memory(const uint8_t* data, size_t size, const char* name);
    bool check_archive(bool tolerate_damaged_main);
    // Header bytes taken (> 0), or 0 when no further usable block exists
    // (status() tells a plain end from a failure).
    uint32_t read_header();
    // Positioning: at the next block, at the current entry's packed data, at
    // the first block behind the archive block.
    void skip_to_next();
    void seek_to_data();
    void seek_to_first_block();
    uint32_t find_block(uint8_t type);
    uint32_t find_service(const char* service_name);
    void normalise_attributes();

    // Packed data of the current entry, for the data channel: -1 on failure
    // (the status is then ReadFailed).
    int32_t read_data(void* buffer, uint32_t count);
    int64_t position();
    void return_to(int64_t position);  // nothing when closed
    int64_t length();
    bool is_open() const { return source_ && source_->is_open(); }
    void close();
    const char* name() const { return source_ ? source_->name() : ""; }

    ReadStatus status() const { return status_; }
    // Takes the oldest notice not yet taken; false when none is left.
    bool take_notice(ReaderNotice& out);

    int64_t archive_offset = 0;
    int64_t block_start = 0;
    int64_t next_block = 0;
    uint8_t current_type = 0;
    uint16_t computed_crc = 0;
    bool broken_header = false;

    // Flags taken from the archive block.
    bool is_volume = false;
    bool is_solid = false;
    bool has_comment = false;
    bool encrypted_headers = false;
    bool first_volume = false;
    bool new_naming = false;

    ArchiveRecord archive;
    EntryRecord entry;    // the current EntryBlock
    EntryRecord service;  // the current ServiceBlock
    EndRecord end;

private:
    bool find_signature();
    void parse_entry(EntryRecord& r, HeaderBuffer& h, bool is_service);
    void decode_unicode_name(EntryRecord& r, const uint8_t* field, uint32_t field_size);
    void post_process_name(EntryRecord& r);
    void read_ext_time(EntryRecord& r, HeaderBuffer& h);
    void notice(ReaderNotice::Kind kind, const char* name = "");
    // The archive ends inside the block at block_start: said once for that
    // block, though the pre-scan and the walk may both meet it.
    uint32_t unexpected_end();
    uint32_t fail(ReadStatus status);
    bool seek(int64_t position);

    std::unique_ptr<ArchiveSource> source_;
    ReadStatus status_ = ReadStatus::Ok;
    std::vector<ReaderNotice> notices_;
    size_t next_notice_ = 0;
    int64_t end_reported_at_ = -1;
    bool password_proven_ = false;  // an encrypted header of this archive passed its check
    ReaderHost* host_ = nullptr;
    char* password_ = nullptr;
    int32_t password_capacity_ = 0;
    AesDecryptor header_decryptor_;  // one CBC chain per encrypted header
    HeaderBuffer header_;
};

}  // namespace mv
