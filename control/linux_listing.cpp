/*
 * Builds the text of one output line per archive entry; both public functions pass the name
 * through shown_name, so listing and check print a given entry the same way, and neither adds a
 * line end.
 */
#include "control/linux_listing.h"

#include <cstdio>

namespace mv {
namespace {

std::string shown_name(const char* name, EntryKind kind) {
    std::string s = name ? name : "";
    for (char& c : s)
        if (c == '\\') c = '/';
    if (kind == EntryKind::Folder && (s.empty() || s.back() != '/')) s += '/';
    return s;
}

}  // namespace

std::string list_line(uint64_t size, const ArchiveTime& t, const char* name, EntryKind kind, const char* link_target) {
    char head[64];
    char when[32] = "                ";  // no time: as wide as one
    // The remainders keep the time at 16 characters, the width of the blank default, so names stay
    // aligned.
    if (t.year != 0)
        std::snprintf(when, sizeof when, "%04u-%02u-%02u %02u:%02u", t.year % 10000, t.month % 100, t.day % 100,
                      t.hour % 100, t.minute % 100);
    std::snprintf(head, sizeof head, "%12llu  %s  ", static_cast<unsigned long long>(size), when);
    std::string line = head + shown_name(name, kind);
    if (kind == EntryKind::Link && link_target) line += std::string(" -> ") + link_target;
    return line;
}

std::string check_line(bool passed, const char* name, EntryKind kind) {
    return std::string(passed ? "ok      " : "FAILED  ") + shown_name(name, kind);
}

}  // namespace mv
