// ArchiveReader: the module file (or a volume) opened as an archive. Finds
// the signature, reads and checks block headers one at a time, decodes entry
// names and times. It reads headers only; packed data is read through the
// extraction layer's data channel.
#pragma once
#include <cstdint>
#include <memory>

#include "archive/block_records.h"
#include "archive/extraction_request.h"
#include "archive/header_buffer.h"
#include "crypt/aes_decryptor.h"
#include "platform/disk_file.h"

namespace mv {

class ArchiveReader : public DiskFile {
public:
    explicit ArchiveReader(ExtractionRequest* request = nullptr);
    ~ArchiveReader() override;

    bool open_archive(const char* path, const char16_t* wide_path = nullptr);
    bool check_archive(bool tolerate_damaged_main);
    // Header bytes taken (> 0), or 0 when no further usable block exists.
    uint32_t read_header();
    void skip_to_next();
    uint32_t find_block(uint8_t type);
    uint32_t find_service(const char* service_name);
    void normalise_attributes();

    ExtractionRequest& request() { return *request_; }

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
    void report_corrupt(const char* name);

    ExtractionRequest* request_;
    std::unique_ptr<ExtractionRequest> own_request_;
    AesDecryptor header_decryptor_;  // one CBC chain per encrypted header
    HeaderBuffer header_;
};

}  // namespace mv
