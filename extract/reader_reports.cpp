/*
 * Connects an archive reader to the run's reporter and turns what it met into error lines, exit
 * codes and a verdict on going on. attach_reader hands over the password buffer and the shared
 * host, through which the reader asks for a header password and keeps the window responsive.
 * report_reader_issues first drains the notices, which do not decide its result, then judges the
 * reader's status.
 */
#include "extract/reader_reports.h"

#include "archive/archive_reader.h"
#include "extract/error_report.h"
#include "extract/keep_responsive.h"

namespace mv {
namespace {

class ReporterHost final : public ReaderHost {
public:
    bool header_password(const char* archive_name, char* out, int32_t capacity) override {
        return run_reporter().ask_password(archive_name, out, capacity);
    }
    // The qualifier reaches the free function; without it the method would call itself without
    // end.
    bool keep_responsive() override { return mv::keep_responsive(); }
};

ReporterHost g_host;  // stateless

struct NoticeReport {
    int message;  // 0: no line
    int exit_code;
};

// What each kind of damage shows and the code it raises: damage the walk
// reads past is a warning, damage that ends it is damaged data.
NoticeReport report_of(ReaderNotice::Kind kind) {
    switch (kind) {
        case ReaderNotice::Kind::UnexpectedEnd: return {kMsgUnexpectedEnd, kExitWarning};
        case ReaderNotice::Kind::CorruptHeader: return {kMsgHeaderCorrupt, kExitWarning};
        case ReaderNotice::Kind::BrokenHeader: return {kMsgHeaderCorrupt, kExitCrc};
        case ReaderNotice::Kind::ArchiveHeaderCorrupt: return {kMsgArchiveHeaderCorrupt, kExitSuccess};
        case ReaderNotice::Kind::EncryptedHeaderCrc: return {kMsgEncryptedCrc, kExitCrc};
        case ReaderNotice::Kind::NewerEncryption: return {0, kExitWarning};
    }
    return {0, kExitSuccess};
}

}  // namespace

void attach_reader(ArchiveReader& reader, char* password, int32_t capacity) {
    reader.set_password(password, capacity);
    reader.set_host(&g_host);
}

bool report_reader_issues(ArchiveReader& reader) {
    ReaderNotice n;
    while (reader.take_notice(n)) {
        NoticeReport r = report_of(n.kind);
        if (r.message) report_error(r.message, n.name[0] ? n.name : nullptr);
        // set_error stores 0 over whatever is there, so passing success on would erase an earlier
        // error.
        if (r.exit_code != kExitSuccess) set_error(r.exit_code);
    }
    switch (reader.status()) {
        case ReadStatus::Ok:
            return true;
        // Unlike a failed read or seek, an archive that cannot be opened or recognised does not
        // call stop_run here.
        case ReadStatus::OpenFailed:
            report_error(kMsgOpenFailed, reader.name());
            return false;
        case ReadStatus::NotAnArchive:
            report_error(kMsgUnknownFormat);
            return false;
        case ReadStatus::ReadFailed:
            // The reason is shown before stop_run, because reports are silent once a stop is
            // recorded.
            report_stop_reason(kMsgReadFailed, reader.name());
            stop_run(kExitFatal);
            return false;
        case ReadStatus::SeekFailed:
            // A failed seek has no text of its own.
            report_stop_reason(kMsgSeekError, reader.name());
            stop_run(kExitFatal);
            return false;
        case ReadStatus::Cancelled:
            stop_run(kExitUserBreak);
            return false;
        case ReadStatus::OutOfMemory:
            report_out_of_memory();
            return false;
    }
    return false;
}

}  // namespace mv
