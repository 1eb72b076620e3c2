#include "extract/output_policy.h"

#include <cstdio>
#include <cstring>

#include "common/text_format.h"
#include "extract/error_report.h"
#include "extract/extraction_request.h"
#include "platform/disk_file.h"
#include "platform/file_system.h"
#include "platform/name_match.h"
#include "platform/names.h"
#include "platform/os_modes.h"
#include "platform/set_aside.h"
#include "platform/text_copy.h"

namespace mv {

// The rename prompt returns at most this many characters.
constexpr int kRenameLength = 79;

ReplaceChoice ask_replace(ExtractionRequest& request, char* name, int32_t capacity, uint32_t dos_time, int64_t size,
                          bool) {
    // Tested before skip_all, so replacing wins if both flags are set.
    if (request.overwrite_all) {
        clear_attributes(name, nullptr);
        return ReplaceChoice::Yes;
    }
    if (request.skip_all) return ReplaceChoice::No;
    // The prompt is preceded by a note when the existing name is a link.
    if (os::is_link(name, nullptr)) info_line(kMsgExistingIsLink, name);
    char edited[1024];
    shown_name(name, edited, sizeof edited);
    ReplaceAnswer a = run_reporter().ask_replace(edited, sizeof edited, size, dos_time);
    switch (a) {
        case ReplaceAnswer::ReplaceAll:
            request.overwrite_all = true;
            [[fallthrough]];
        case ReplaceAnswer::Replace:
            clear_attributes(name, nullptr);
            return ReplaceChoice::Yes;
        case ReplaceAnswer::SkipAll:
            request.skip_all = true;
            [[fallthrough]];
        case ReplaceAnswer::Skip:
            return ReplaceChoice::No;
        case ReplaceAnswer::Rename:
            // Rename is the only answer that changes the caller's name.
            edited[kRenameLength] = 0;
            copy_text(name, static_cast<size_t>(capacity), edited);
            return ReplaceChoice::Rename;
        case ReplaceAnswer::Cancel:
        default:
            run_state().state = kStateStopRequested;
            return ReplaceChoice::Cancel;
    }
}

// Handles a name that hits an existing file only through its short alias, as when LONGFI~1.TXT is
// wanted and longfilename.txt owns that alias. The long-named file steps aside, a placeholder
// takes the wanted name, and the file moves back, so the system must give it another alias. True
// asks the caller to test the name again; it does not promise that it is free.
bool free_short_name(const char* name, const char16_t* wide_name) {
    FoundFile found;
    if (!find_one(name, wide_name, found)) return false;
    const char* long_name = name_part(found.name);
    const char* short_name = found.short_name;
    if (!*long_name || !*short_name) return false;
    if (compare_nocase(long_name, short_name) == 0) return false;
    if (compare_nocase(name_part(name), short_name) != 0) return false;

    char folder[1024];
    folder_part(name, folder);
    char temp[1100];
    bool chosen = false;
    // Tries rtmp0, rtmp123, rtmp246 and so on up to rtmp9963: 82 candidates.
    for (int n = 0; n < 10000; n += 123) {
        char number[16] = "rtmp";
        format_decimal(n, number + 4);
        format_text(temp, sizeof temp, "%s%s", folder, number);
        if (!file_exists(temp, nullptr)) {
            chosen = true;
            break;
        }
    }
    if (!chosen) return false;
    char old_long[1100];
    format_text(old_long, sizeof old_long, "%s%s", folder, long_name);
    if (!os::move_file(old_long, temp)) return false;
    DiskFile placeholder;
    bool made = false;
    if (!file_exists(name, nullptr)) made = placeholder.create(name, nullptr);
    os::move_file(temp, old_long);
    // Deleted only after the move back; released earlier, the alias could return to the same file.
    if (made) placeholder.close_and_delete();
    return true;
}

bool prepare_output(ExtractionRequest& request, DiskFile* file, char* name, char16_t* wide_name, uint32_t dos_time,
                    int64_t size, bool& skipped) {
    skipped = false;
    // A free name is made at once: nothing stands there to be replaced or
    // asked about. Anything else (a file, a link, a missing folder, a
    // refusal) takes the way below, which gives each its answer and reason;
    // the reason of this first try is not kept.
    if (file) {
        const bool had_error = os::last_error() != 0;
        if (file->create_new(name, wide_name)) return true;
        if (!had_error) os::clear_last_error();
    }
    bool first = true;
    while (file_exists(name, wide_name)) {
        // The self-extracting file is never replaced (its archive would be
        // lost in the middle of the run): a file that cannot be created.
        os::FileIdentity existing;
        if (request.own_file_known && os::file_identity(name, wide_name, &existing) &&
            os::same_identity(existing, request.own_file))
            return false;
        if (first) {
            first = false;
            if (free_short_name(name, wide_name)) continue;
        }
        char edited[1024];
        copy_text(edited, sizeof edited, name);
        ReplaceChoice choice = ask_replace(request, edited, sizeof edited, dos_time, size, file == nullptr);
        if (choice == ReplaceChoice::Yes) break;
        if (choice == ReplaceChoice::No) {
            skipped = true;
            return false;
        }
        if (choice == ReplaceChoice::Cancel) {
            stop_run(kExitUserBreak);
            return false;
        }
        // Rename: a bare name keeps the entry's folder.
        char renamed[1024];
        if (name_part(edited) != edited) {
            copy_text(renamed, sizeof renamed, edited);
        } else {
            char folder[1024];
            folder_part(name, folder);
            format_text(renamed, sizeof renamed, "%s%s", folder, edited);
        }
        copy_text(name, 1024, renamed);
        if (wide_name) wide_name[0] = 0;
    }
    if (file) {
        // During an install the old file waits aside until the install is
        // finished, so a stop can bring it back; the new one is then made new.
        if (set_aside(name, wide_name)) {
            if (file->create_new(name, wide_name)) return true;
            create_folder_path(name, wide_name, true);
            return file->create_new(name, wide_name);
        }
        if (file->create(name, wide_name)) return true;
        clear_attributes(name, wide_name);
        create_folder_path(name, wide_name, true);
        // In a folder made just now the name is free: made new, so that the
        // install's journal knows to take it away on a stop.
        if (file->create_new(name, wide_name)) return true;
        return file->create(name, wide_name);
    }
    if (set_aside(name, wide_name)) return true;
    clear_attributes(name, wide_name);
    create_folder_path(name, wide_name, true);
    return delete_file(name, wide_name);
}

}  // namespace mv
