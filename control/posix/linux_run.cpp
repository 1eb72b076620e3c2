/*
 * Produces the reports of the runs that install nothing: the description of the installer, the
 * list of its entries and the outcome of testing them. The info run surveys the archive and walks
 * the script twice, the list run reads headers itself across volumes, and the check run drives the
 * ordinary Extractor in test mode with a CheckReporter put in front of the flow's reporter. All
 * three start by resetting the shared error code and read the password from sfx(). Each report
 * ends with stdout_written, whose failure takes precedence over the other exit codes.
 */
#include "control/linux_run.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "archive/archive_reader.h"
#include "archive/format.h"
#include "control/archive_survey.h"
#include "control/linux_listing.h"
#include "control/signature_check.h"
#include "control/linux_options.h"
#include "control/script_commands.h"
#include "control/script_lines.h"
#include "extract/archive_comment.h"
#include "extract/unpack_channel.h"
#include "extract/channel_volume_switch.h"
#include "platform/control_escape.h"
#include "control/sfx_context.h"
#include "extract/extraction_request.h"
#include "extract/extractor.h"
#include "extract/reader_reports.h"
#include "extract/run_reporter.h"
#include "extract/run_state.h"
#include "platform/encodings.h"
#include "platform/link_target.h"
#include "platform/names.h"
#include "ui/message_ids.h"

namespace mv {
namespace {

// Write errors are not looked at here: the stream remembers them, and stdout_written asks once at
// the end.
void print_line(const std::string& line) {
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
}

// True when everything printed reached standard output; otherwise says so
// (a full disk, a closed pipe) for the write-error exit code.
bool stdout_written() {
    // Both tests are needed: fflush pushes out what is still buffered, while ferror remembers a
    // write that failed earlier in the run.
    if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return true;
    std::fprintf(stderr, "mossvik-sfx: cannot write to standard output: %s\n", std::strerror(errno));
    return false;
}

// The entry's name as the system shows it.
void shown_name(const EntryRecord& e, char* out, size_t capacity) {
    oem_to_ansi(e.name, out, capacity);
    // Runs second so that the wide name, where the entry has one, replaces the result of the line
    // above.
    if (e.wide_name[0]) wide_to_ansi(e.wide_name, out, capacity);
    to_native_separators(out);
}

// Stands between the extraction and the flow's reporter while --check runs:
// each "Extracting" line starts an entry, an error line marks it failed, and
// the outcome of every entry goes to standard output. Errors still reach the
// terminal; progress and other lines do not.
class CheckReporter final : public RunReporter {
public:
    explicit CheckReporter(RunReporter& next) : next_(next) {}

    // An entry's outcome is known only when the next one starts or the run ends. For "Extracting
    // a", "Extracting b", an error, then the end, a is written as good at the second line and b as
    // failed by the final flush. An error before the first entry reaches the terminal but marks no
    // entry, since failed_ is cleared when one starts.
    bool write_line(int id, const char* a, const char* b, LineKind kind) override {
        if (kind == LineKind::Error) {
            failed_ = true;
            return next_.write_line(id, a, b, kind);
        }
        if (id == kMsgExtracting && a) {
            // Must come before the assignments below, because it prints the previous entry from
            // current_ and failed_.
            flush();
            current_ = a;
            failed_ = false;
            open_ = true;
        }
        return true;
    }
    void set_progress(uint64_t, uint64_t) override {}
    void pump_one_message() override { next_.pump_one_message(); }
    bool ask_password(const char* shown_name, char* out, int32_t capacity) override {
        return next_.ask_password(shown_name, out, capacity);
    }
    // Replace and retry questions get fixed answers without reaching the user; those for a
    // password or the next volume are passed on, as the test cannot continue without them.
    ReplaceAnswer ask_replace(char*, int32_t, int64_t, uint32_t) override { return ReplaceAnswer::Skip; }
    bool ask_retry_write(const char*) override { return false; }
    bool ask_next_volume(char* name, int32_t capacity) override { return next_.ask_next_volume(name, capacity); }

    // Clearing open_ makes a second call harmless, so an entry is printed once.
    void flush() {
        if (!open_) return;
        print_line(check_line(!failed_, current_.c_str(), EntryKind::File));
        open_ = false;
    }

private:
    RunReporter& next_;
    std::string current_;
    bool failed_ = false, open_ = false;
};

// Script values are shown as written: no variable is expanded.
bool no_variables(const char*, char*, uint32_t, void*) { return false; }

// The static buffer has four output bytes for each byte of a script line. It is overwritten by the
// next call, so the text is printed at once.
void put_escaped(const char* text) {
    static char out[kScriptLineSize * 4];
    escape_controls(text, out, sizeof out, true);
    std::fputs(out, stdout);
}

// Walks the script's commands: with print, one line each as written
// (indented, a block as its line count); always returns the last Title's
// value in title (kScriptLineSize bytes).
void walk_script(const char* script, size_t length, bool print, char* title) {
    // Set first so that the caller has a valid, empty title even when the allocation fails or the
    // script has no Title.
    title[0] = 0;
    ScriptReader reader{script, length, 0};
    ScriptCommand* command = static_cast<ScriptCommand*>(std::malloc(sizeof(ScriptCommand)));
    if (!command) return;
    bool in_block = false;
    unsigned block_lines = 0;
    while (read_script_command(reader, *command, no_variables, nullptr)) {
        const char* k = command->keyword;
        // Lines inside a block are counted, not looked up, so a text line that begins with "Title"
        // does not change the title. "Text", "{", two lines and "}" print as "  Text (2 lines)".
        if (in_block) {
            if (k[0] == '}') {
                in_block = false;
                if (print) std::printf(" (%u lines)\n", block_lines);
            } else if (k[0] != '{') {
                ++block_lines;
            }
            continue;
        }
        ScriptKeyword word = find_script_keyword(k);
        if (word == ScriptKeyword::None) continue;
        if (word == ScriptKeyword::Title) std::memcpy(title, command->value, kScriptLineSize);
        // License opens a block in either form, Text only without an equals sign. This is decided
        // before the print test because the silent walk must step over blocks as well.
        in_block = word == ScriptKeyword::License || (word == ScriptKeyword::Text && !command->had_equals);
        block_lines = 0;
        if (!print) continue;
        std::fputs("  ", stdout);
        put_escaped(k);
        if (command->had_equals) {
            std::fputc('=', stdout);
            put_escaped(command->value);
        }
        if (!in_block) std::fputc('\n', stdout);
    }
    // A script that ends inside a block still gets its count and line end.
    if (in_block && print) std::printf(" (%u lines)\n", block_lines);
    std::free(command);
}

}  // namespace

int32_t show_module_info(const char* module_path) {
    reset_error();
    char* script = nullptr;
    int32_t length = read_archive_comment(module_path, &script);
    if (run_stopped()) return run_state().stop_code;
    ArchiveSurvey s = survey_archive(module_path, sfx().password, sizeof sfx().password);
    if (s.verdict == SurveyVerdict::Unreadable) {
        std::free(script);
        // The code already recorded says more than the general one, which serves only when nothing
        // was recorded.
        return error_code() ? error_code() : kExitOpen;
    }
    static char title[kScriptLineSize];
    // The title is printed first but the last Title in the script counts, so a silent walk finds
    // it before the printing walk below. A missing or empty script is passed as "" with length 0.
    walk_script(script ? script : "", length > 0 ? static_cast<size_t>(length) : 0, false, title);
    std::fputs("Title:     ", stdout);
    if (title[0]) put_escaped(title);
    else std::fputs("(none)", stdout);
    std::printf("\nSize:      %" PRIu64 " bytes unpacked, the archive %" PRId64 " bytes%s\n", s.unpacked_bytes,
                s.archive_bytes, s.volume ? " (this volume)" : "");
    std::printf("Entries:   %u (%u files, %u folders)\n", s.files + s.folders, s.files, s.folders);
    // Unreadable has already returned, so the last branch stands for encrypted headers.
    const char* state = s.verdict == SurveyVerdict::Whole       ? "whole"
                        : s.verdict == SurveyVerdict::CutShort  ? "cut short: download a fresh copy"
                        : s.verdict == SurveyVerdict::Damaged   ? "damaged headers"
                                                                : "headers encrypted, not read";
    std::printf("Archive:   %s\nModule:    %s", state, linux_version_text());
    // The signature state line (signed or not, and the key id) goes here,
    // after the module's version.
    std::puts(length > 0 ? "Script:" : "Script:    (none)");
    if (length > 0) walk_script(script, static_cast<size_t>(length), true, title);
    std::free(script);
    if (!stdout_written()) return kExitWrite;
    // A cut or damaged archive outranks the recorded error code; encrypted headers alone do not
    // make the run fail.
    return s.verdict == SurveyVerdict::CutShort || s.verdict == SurveyVerdict::Damaged ? kExitCrc : error_code();
}

int32_t list_module_entries(const char* module_path) {
    reset_error();
    ExtractionRequest request;
    std::memcpy(request.password, sfx().password, sizeof request.password);
    ArchiveReader reader;
    // The reader is given the request's own password buffer, so request is declared first and
    // outlives it.
    attach_reader(reader, request.password, sizeof request.password);
    bool opened = reader.open_archive(module_path);
    // Comes before the test of opened so that the reasons for a failed opening are reported too.
    report_reader_issues(reader);
    if (!opened) return error_code() ? error_code() : kExitOpen;
    reader.seek_to_first_block();
    // The walk goes on into every volume of a split set, as an install does.
    UnpackChannel volumes;
    volumes.begin_run(reader, 'L');
    while (reader.read_header() > 0 && report_reader_issues(reader)) {
        if (reader.current_type == format::kEndBlock) {
            if (!(reader.end.block_flags & format::kEndNextVolume)) break;
            if (!switch_between_blocks(reader, volumes)) {
                // The entries already printed stay valid, so a volume that cannot be reached ends
                // the list with a warning code.
                set_error(kExitWarning);
                break;
            }
            // After a switch the loop reads a header again from block_start; continue bypasses
            // skip_to_next, which would move past that block.
            reader.return_to(reader.block_start);
            continue;
        }
        // A part of an entry begun in an earlier volume was listed there.
        if (reader.current_type == format::kEntryBlock && !(reader.entry.block_flags & format::kEntryContinuedFromPrev)) {
            const EntryRecord& e = reader.entry;
            char name[1024];
            shown_name(e, name, sizeof name);
            // The attributes are tested for a link only when the entry comes from a Unix host.
            bool link = e.host_system == format::kHostUnix && is_unix_link(e.attributes) && !e.is_folder();
            EntryKind kind = e.is_folder() ? EntryKind::Folder : link ? EntryKind::Link : EntryKind::File;
            // A stored link's target is its data; a packed one is shown as a name only.
            char target[1024] = {};
            // The strict bound allows at most 1023 bytes, leaving one for the terminator. A failed
            // read gives an empty target, and the link is then listed by name only.
            if (link && e.method == format::kMethodStore && e.full_packed_size < static_cast<int64_t>(sizeof target) &&
                !(e.block_flags & format::kEntryEncrypted)) {
                reader.seek_to_data();
                int32_t n = reader.read_data(target, static_cast<uint32_t>(e.full_packed_size));
                target[n > 0 ? n : 0] = 0;
            }
            print_line(list_line(static_cast<uint64_t>(e.full_unpacked_size), e.mtime, name, kind,
                                 target[0] ? target : nullptr));
        }
        reader.skip_to_next();
    }
    // When read_header returns 0 or less, the && in the loop condition skips the report, so the
    // issues of that last read are reported here.
    report_reader_issues(reader);
    return stdout_written() ? error_code() : kExitWrite;
}

int32_t check_module_entries(const char* module_path) {
    reset_error();
    RunReporter& flow = run_reporter();
    CheckReporter check(flow);
    // check lives on this stack frame, so the flow's reporter has to be put back before the
    // function returns.
    set_run_reporter(&check);
    ExtractionRequest request;
    std::memcpy(request.password, sfx().password, sizeof request.password);
    request.masks.add("*");
    request.archive_names.add(module_path);
    request.test_only = true;
    Extractor extractor(request);
    int stop = extractor.run_extraction();
    // No further "Extracting" line follows the last entry, so its outcome is written here, ahead
    // of the signature line.
    check.flush();
    char signature[256];
    signature_state_line(module_path, signature, sizeof signature);
    print_line(signature);
    set_run_reporter(&flow);
    if (!stdout_written()) return kExitWrite;
    // The extractor's stop code comes before the recorded error code, which covers runs that went
    // through to the end with errors.
    return stop ? stop : error_code();
}

}  // namespace mv
