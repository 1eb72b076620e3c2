// The extraction driver: walks the archive block by block and turns every
// entry into a folder or file below the current folder.
#pragma once
#include <cstdint>
#include <memory>

#include "extract/decode_ahead.h"
#include "extract/extraction_request.h"
#include "extract/unpack_channel.h"
#include "platform/finishing_steps.h"

namespace mv {

class ArchiveReader;
class DiskFile;
class LzRun;
struct EntryRecord;

// What the walk does with one entry's data.
enum class EntryAction : uint8_t {
    Skip,     // pass over its data
    Decode,   // decode it without output (a solid run must pass through it; a test)
    Extract,  // decode it into its file
};

class Extractor {
public:
    explicit Extractor(ExtractionRequest& request);
    ~Extractor();

    // Every archive of the request. The stop code of a fatal condition, or 0.
    int run_extraction();
    void extract_archive(const char* name, const char16_t* wide_name);
    // An archive already opened and checked (a file or memory).
    void extract_from(ArchiveReader& reader);
    bool process_block(ArchiveReader& reader, uint32_t header_size);

    UnpackChannel channel;
    char archive_name[1024] = {};
    char destination_name[1024] = {};
    char16_t wide_destination[1024] = {};
    bool last_entry_written = false;
    uint32_t extracted_count = 0;

private:
    bool password_checked_ = false;  // an encrypted entry was written and checked
    bool process_entry(ArchiveReader& reader);
    bool test_entry(ArchiveReader& reader, const char* entry_name, bool wanted);
    void make_folder(const EntryRecord& e, char16_t* wide_dest);
    // entry_name: the name its "Extracting" line shows, written once the
    // replace policy has decided.
    bool open_output(const EntryRecord& e, DiskFile& output, char16_t* wide_dest, const char* entry_name);
    // Sets the channel up for the entry and runs its decoder; false when the
    // run was stopped.
    bool decode_entry(ArchiveReader& reader, const EntryRecord& e, const EntryOutput& output);
    // Writes the bytes workers decoded for the entry through the channel (or
    // passes them by for an output that keeps nothing); false when they could
    // not decode it whole (the entry is then decoded here).
    bool write_decoded_ahead(ArchiveReader& reader, const AheadTake& ahead, const EntryOutput& output);
    // Decodes the first count entries of the job's run again with this
    // thread's decoder, their bytes dropped, so that it can go on with the
    // run's next entry; the reader is put back at the current entry's data.
    // False when the run was stopped.
    bool catch_up(ArchiveReader& reader, const AheadTake& ahead);
    bool check_crc(const EntryRecord& e, const char* entry_name);
    // A symbolic link of a Unix host: its target is read now, the link made
    // at the end of the run.
    bool take_link(ArchiveReader& reader, const EntryRecord& e, const char* entry_name, bool wanted);
    // After an encrypted entry failed its check: a new password from the
    // person running it, and the entry decoded once more. False when none
    // was given (or the entry cannot be read again).
    bool retry_password(ArchiveReader& reader, const EntryRecord& e, const char* entry_name, DiskFile& output,
                        int32_t tries_left);
    // Links and folder times and modes, after every file.
    FinishingSteps finishing_;
    // The entry's "Extracting" line waits for the replace decision.
    bool announce_after_decision_ = false;
    ExtractionRequest& request_;
    std::unique_ptr<LzRun> decoder_;
    // Entries decoded on worker threads while this one writes.
    DecodeAhead ahead_;
};

// Extracts every entry of the archive at path into the current folder with
// the request's policy. The stop code of a fatal condition, or 0.
int extract_all(const char* path, ExtractionRequest& request);

}  // namespace mv
