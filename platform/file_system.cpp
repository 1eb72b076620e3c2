#include "platform/file_system.h"

#include <cstdio>
#include <cstring>

#include "platform/creation_journal.h"
#include "platform/encodings.h"
#include "platform/names.h"
#include "platform/text_copy.h"

namespace mv {
namespace {

// Length in units without the terminator; a null pointer counts as empty.
size_t wlen(const char16_t* w) {
    size_t n = 0;
    while (w && w[n]) ++n;
    return n;
}

// Joins the folder of the search path with a found name (both forms).
void fill_found(const char* mask, const char16_t* wide_mask, const os::FoundEntry& e, FoundFile& f) {
    // Resetting the whole record first lets one FoundFile be reused across a search without
    // leftovers from the previous entry.
    f = FoundFile();
    const char* np = name_part(mask);
    // For mask "d\*.txt" and entry "a.txt" the folder is 2 bytes long, so the result is "d\a.txt".
    // Folder and name together are cut to 1023 bytes, which leaves room for the terminator.
    size_t folder = static_cast<size_t>(np - mask);
    if (folder > 1023) folder = 1023;
    std::memcpy(f.name, mask, folder);
    size_t room = 1023 - folder;
    size_t n = std::strlen(e.name);
    if (n > room) n = room;
    std::memcpy(f.name + folder, e.name, n);
    f.name[folder + n] = 0;

    if (wide_mask && wide_mask[0]) {
        const char16_t* wp = name_part(wide_mask);
        size_t wf = static_cast<size_t>(wp - wide_mask);
        if (wf > 1023) wf = 1023;
        std::memcpy(f.wide_name, wide_mask, wf * sizeof(char16_t));
        size_t wn = wlen(e.wide_name);
        if (wn > 1023 - wf) wn = 1023 - wf;
        std::memcpy(f.wide_name + wf, e.wide_name, wn * sizeof(char16_t));
        f.wide_name[wf + wn] = 0;
    } else {
        ansi_to_wide(f.name, f.wide_name, 1024);
    }
    // A plain ASCII name loses nothing in its narrow form, so the wide form is emptied; callers
    // must then use the narrow name.
    if (is_plain_ascii(f.wide_name)) f.wide_name[0] = 0;
    copy_text(f.short_name, sizeof f.short_name, e.short_name);
    f.size = e.size;
    f.attributes = e.attributes;
    f.is_folder = is_folder_attributes(e.attributes);
    f.creation_time = e.creation_time;
    f.access_time = e.access_time;
    f.write_time = e.write_time;
    time_from_filetime(f.mtime, e.write_time);
}

}  // namespace

int nt_version() { return os::nt_version(); }

int create_folder(const char* name, const char16_t* wide_name, uint32_t attributes) {
    int r = os::create_folder(name, wide_name);
    if (r == 0) note_created(name, wide_name, true);
    if (r == 0 && attributes != 0) os::set_attributes(name, wide_name, attributes);
    return r;
}

// Walks the narrow and wide paths side by side and creates the prefix in front of each separator,
// parents first: "a\b\c" gives "a", then "a\b", and the full path last unless skip_last is set.
// Results are ignored because a leading part often exists already.
void create_folder_path(const char* path, const char16_t* wide_path, bool skip_last) {
    bool wide = wide_path && wide_path[0];
    // The archive's separator is '\\'; where the system's own is another
    // (Linux: '/'), a typed path uses that one too.
    const char native = os::native_separator();
    char narrow_prefix[1024];
    char16_t wide_prefix[1024];
    const char* p = path;
    size_t wi = 0;
    // The step limit keeps the wide index below 1023, so a prefix and its terminator fit in
    // wide_prefix.
    for (int steps = 0; steps < 1023; ++steps) {
        bool at_end = wide ? wide_path[wi] == 0 : *p == 0;
        if (at_end) break;
        bool separator = wide ? wide_path[wi] == u'\\' || wide_path[wi] == static_cast<char16_t>(native)
                              : *p == '\\' || *p == native;
        if (separator) {
            if (wide) {
                std::memcpy(wide_prefix, wide_path, wi * sizeof(char16_t));
                wide_prefix[wi] = 0;
            }
            size_t nlen = static_cast<size_t>(p - path);
            // The narrow prefix comes straight from the path while that still has text. Once it
            // has run out before the wide path, the prefix is converted from the wide form
            // instead, or left empty if that fails.
            if (*p != 0 || !wide) {
                if (nlen > 1023) nlen = 1023;
                std::memcpy(narrow_prefix, path, nlen);
                narrow_prefix[nlen] = 0;
            } else if (!wide_to_ansi(wide_prefix, narrow_prefix, sizeof narrow_prefix)) {
                narrow_prefix[0] = 0;
            }
            create_folder(narrow_prefix, wide ? wide_prefix : nullptr, 0);
        }
        if (*p) p = next_char(p);
        ++wi;
    }
    if (!skip_last) {
        const char* last = last_char(path);
        // A path ending in a separator had its last folder created inside the loop already.
        if (*path && !is_separator(*last)) create_folder(path, wide_path, 0);
    }
}

void set_folder_times(const char* name, const ArchiveTime* modification, const ArchiveTime* creation,
                      const ArchiveTime* access) {
    if (nt_version() == 0) return;
    // A null time or one with year 0 is not set: the system call gets a null pointer for it.
    auto counted = [](const ArchiveTime* t) { return t && t->year != 0; };
    uint32_t attributes = os::get_attributes(name, nullptr);
    // A read-only folder has its attributes cleared while the times are written, and the saved
    // value is put back afterwards.
    bool cleared = attributes != os::kInvalidAttributes && (attributes & os::kAttrReadOnly);
    if (cleared) os::set_attributes(name, nullptr, 0);
    uint64_t m = 0, c = 0, a = 0;
    if (counted(modification) && !time_to_filetime(*modification, &m)) m = 0;
    if (counted(creation) && !time_to_filetime(*creation, &c)) c = 0;
    if (counted(access) && !time_to_filetime(*access, &a)) a = 0;
    os::set_folder_times(name, counted(modification) ? &m : nullptr, counted(creation) ? &c : nullptr,
                         counted(access) ? &a : nullptr);
    if (cleared) os::set_attributes(name, nullptr, attributes);
}

bool file_exists(const char* name, const char16_t* wide_name) {
    return os::get_attributes(name, wide_name) != os::kInvalidAttributes;
}

uint32_t get_attributes(const char* name, const char16_t* wide_name) { return os::get_attributes(name, wide_name); }

bool is_folder_attributes(uint32_t attributes) {
    // The failure value is ruled out first, since its bits could otherwise be read as a folder
    // flag.
    return attributes != os::kInvalidAttributes && (attributes & os::kAttrFolder) != 0;
}

bool set_attributes(const char* name, const char16_t* wide_name, uint32_t attributes) {
    return os::set_attributes(name, wide_name, attributes);
}

bool clear_attributes(const char* name, const char16_t* wide_name) { return set_attributes(name, wide_name, 0); }

bool delete_file(const char* name, const char16_t* wide_name) { return os::delete_file(name, wide_name); }

void full_path(const char* name, char* out) {
    // The result is built in a local buffer so that out may be the same array as name. The
    // caller's out must hold 1024 bytes; on failure it receives the name unchanged.
    char buffer[1024];
    if (os::full_path(name, buffer, sizeof buffer)) {
        std::memcpy(out, buffer, std::strlen(buffer) + 1);
    } else if (out != name) {
        copy_text(out, 1024, name);
    }
}

FileFinder::~FileFinder() { close_find(*this); }

void start_find(FileFinder& finder, const char* mask) {
    copy_text(finder.mask, sizeof finder.mask, mask);
    // A wide mask the caller has already stored is kept; only an empty one is derived from the
    // narrow mask.
    if (finder.wide_mask[0] == 0) ansi_to_wide(finder.mask, finder.wide_mask, 1024);
    finder.first = true;
}

// False means an empty mask, a failed open or the end of the entries; the handle stays open at the
// end until close_find. The "." and ".." entries are skipped, but they pass through found as well,
// so its content counts only when true is returned.
bool next_found(FileFinder& finder, FoundFile& found) {
    if (finder.mask[0] == 0) return false;
    for (;;) {
        os::FoundEntry e;
        if (finder.first) {
            finder.handle = os::find_first(finder.mask, finder.wide_mask, &e);
            if (finder.handle == os::kInvalidFind) return false;
        } else if (!os::find_next(finder.handle, &e)) {
            return false;
        }
        finder.first = false;
        fill_found(finder.mask, finder.wide_mask, e, found);
        const char* np = name_part(found.name);
        if (std::strcmp(np, ".") == 0 || std::strcmp(np, "..") == 0) continue;
        return true;
    }
}

void close_find(FileFinder& finder) {
    if (finder.handle != os::kInvalidFind) os::find_close(finder.handle);
    // Marking the handle invalid makes a second close harmless, so the destructor can follow an
    // explicit close_find.
    finder.handle = os::kInvalidFind;
}

bool find_one(const char* name, const char16_t* wide_name, FoundFile& found) {
    // With a wildcard, the first match would be reported as if it were the named file, so such
    // names are refused.
    if (has_wildcards(name, wide_name)) return false;
    os::FoundEntry e;
    os::FindHandle h = os::find_first(name, wide_name, &e);
    if (h == os::kInvalidFind) return false;
    os::find_close(h);
    fill_found(name, wide_name, e, found);
    return true;
}

}  // namespace mv
