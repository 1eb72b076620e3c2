// A cheap look at the whole archive before anything is written: the headers
// are walked with every entry's data passed over (seeks, no decoding), so a
// copy cut short or a header that cannot be read is found before the first
// file is made, and the totals (entries, unpacked size) are known for --info
// and the free-space check. Nothing is reported here: the caller says what
// the survey found, once.
#pragma once
#include <cstdint>

namespace mv {

enum class SurveyVerdict : int32_t {
    Whole,         // every header read, every entry's data inside the file
    CutShort,      // the file ends inside a block or an entry's data
    Damaged,       // a block that cannot be used ends the walk before the end block
    Unreadable,    // not opened, not an archive, or a read failed
    NotSurveyed,   // encrypted headers not read (no password, or a wrong one)
};

struct ArchiveSurvey {
    SurveyVerdict verdict = SurveyVerdict::Unreadable;
    int64_t archive_bytes = 0;      // from the archive's signature to the end of the file
    uint64_t unpacked_bytes = 0;    // the files' sizes (parts continued from a volume before not again)
    uint32_t files = 0, folders = 0;
    bool volume = false;            // one volume of a set: the totals are this volume's
    bool continues = false;         // the last entry goes on in the next volume
};

// Walks the archive in path; password is the buffer encrypted headers are
// read with (asked for through the run's reporter when empty).
ArchiveSurvey survey_archive(const char* path, char* password, int32_t capacity);

}  // namespace mv
