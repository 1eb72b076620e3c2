// The extraction driver: walks the archive block by block and turns every
// entry into a folder or file below the current folder.
#pragma once
#include <cstdint>
#include <memory>

#include "archive/extraction_request.h"
#include "extract/unpack_channel.h"

namespace mv {

class ArchiveReader;
class LzRun;

class Extractor {
public:
    explicit Extractor(ExtractionRequest& request);
    ~Extractor();

    void run_extraction();
    void extract_archive(const char* name, const char16_t* wide_name);
    bool process_block(ArchiveReader& reader, uint32_t header_size);

    UnpackChannel channel;
    char archive_name[1024] = {};
    char destination_name[1024] = {};
    char16_t wide_destination[1024] = {};
    bool last_entry_written = false;
    uint32_t extracted_count = 0;

private:
    bool process_entry(ArchiveReader& reader);
    bool test_entry(ArchiveReader& reader, const char* entry_name, bool extract);
    ExtractionRequest& request_;
    std::unique_ptr<LzRun> decoder_;
};

// Extracts every entry of the archive at path into the current folder.
void extract_all(const char* path);

// Service blocks that follow a written entry (security, streams); installed
// by the layer that restores them. Null: they are skipped.
using ServiceBlockHandler = void (*)(ExtractionRequest& request, ArchiveReader& reader, const char* name,
                                     const char16_t* wide_name);
void set_service_block_handler(ServiceBlockHandler handler);

}  // namespace mv
