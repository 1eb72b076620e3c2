#include "control/archive_survey.h"

#include "archive/archive_reader.h"
#include "archive/format.h"
#include "extract/reader_reports.h"

namespace mv {

ArchiveSurvey survey_archive(const char* path, char* password, int32_t capacity) {
    ArchiveSurvey s;
    ArchiveReader reader;
    attach_reader(reader, password, capacity);
    // As tolerant as the extraction: a damaged archive block is its to report.
    if (!reader.open(path) || !reader.check_archive(true)) {
        s.verdict = reader.status() == ReadStatus::Cancelled ? SurveyVerdict::NotSurveyed : SurveyVerdict::Unreadable;
        return s;
    }
    const int64_t length = reader.length();
    s.archive_bytes = length - reader.archive_offset;
    s.volume = reader.is_volume;
    bool end_seen = false, trust_ends = false;
    reader.seek_to_first_block();
    while (reader.read_header() > 0) {
        const BlockPrefix* prefix = reader.current_type == format::kEntryBlock     ? &reader.entry
                                    : reader.current_type == format::kServiceBlock ? &reader.service
                                                                                  : nullptr;
        // A header cut off by the end of the file is a cut, checked or not.
        if (prefix && reader.block_start + prefix->header_size > length) {
            s.verdict = SurveyVerdict::CutShort;
            return s;
        }
        if (reader.next_block > length) {
            // A header that fails its check may claim any size: the walk
            // cannot tell damage from a cut, and leaves it to the extraction.
            if (reader.broken_header) {
                trust_ends = true;
                break;
            }
            s.verdict = SurveyVerdict::CutShort;
            return s;
        }
        if (reader.current_type == format::kEndBlock) {
            end_seen = true;
            break;
        }
        if (reader.current_type == format::kEntryBlock) {
            const EntryRecord& e = reader.entry;
            s.continues = (e.block_flags & format::kEntryContinuedInNext) != 0;
            if (!(e.block_flags & format::kEntryContinuedFromPrev)) {
                if (e.is_folder()) {
                    ++s.folders;
                } else {
                    ++s.files;
                    if (e.full_unpacked_size > 0) s.unpacked_bytes += static_cast<uint64_t>(e.full_unpacked_size);
                }
            }
        }
        reader.skip_to_next();
    }
    bool cut = false, damaged = false, encrypted_failed = false;
    ReaderNotice n;
    while (reader.take_notice(n)) {
        if (n.kind == ReaderNotice::Kind::UnexpectedEnd) cut = true;
        if (n.kind == ReaderNotice::Kind::BrokenHeader) damaged = true;
        if (n.kind == ReaderNotice::Kind::EncryptedHeaderCrc) encrypted_failed = true;
    }
    if (reader.status() == ReadStatus::Cancelled || encrypted_failed) s.verdict = SurveyVerdict::NotSurveyed;
    else if (reader.status() != ReadStatus::Ok) s.verdict = SurveyVerdict::Unreadable;
    else if (trust_ends || end_seen) s.verdict = SurveyVerdict::Whole;
    else if (cut) s.verdict = SurveyVerdict::CutShort;
    else if (damaged) s.verdict = SurveyVerdict::Damaged;
    else s.verdict = SurveyVerdict::Whole;
    return s;
}

}  // namespace mv
