/*
 * Copies the Zone.Identifier stream of one file onto others. take_from reads it once into the
 * ZoneMark, and give_to then writes those bytes to each file it is called for, doing nothing while
 * no mark is held. Both go through ZoneMarkCalls; the system versions ask os::stream_store()
 * whether to use a stream attribute, a file opened under the stream's path, or nothing.
 * process_zone_mark gives callers one shared mark, which can be replaced.
 */
#include "extract/zone_mark.h"

#include <cstring>

#include "platform/disk_file.h"
#include "platform/encodings.h"
#include "platform/file_system.h"
#include "platform/os.h"
#include "platform/os_streams.h"

namespace mv {
namespace {

const char16_t kStream[] = u":Zone.Identifier";
// 16 units: the colon counts, the terminating zero does not.
constexpr size_t kStreamUnits = sizeof kStream / sizeof kStream[0] - 1;

// "<file>:Zone.Identifier"; a one-letter name gets ".\" so that it is not
// taken for a drive.
bool stream_path(const char* file, const char16_t* wide_file, char16_t* out, size_t capacity) {
    char16_t wide[1024];
    if (wide_file && wide_file[0]) {
        size_t n = 0;
        while (wide_file[n] && n < 1023) wide[n] = wide_file[n], ++n;
        wide[n] = 0;
    } else if (!ansi_to_wide(file, wide, 1024)) {
        return false;
    }
    size_t n = 0, length = 0;
    while (wide[length]) ++length;
    // The 3 covers a possible ".\" and the terminator. A file named "a" becomes
    // ".\a:Zone.Identifier", 19 units and the zero, which is just 1 + 16 + 3.
    if (length + kStreamUnits + 3 > capacity) return false;
    if (length == 1) out[n++] = u'.', out[n++] = u'\\';
    for (size_t i = 0; i < length; ++i) out[n++] = wide[i];
    for (size_t i = 0; i < kStreamUnits; ++i) out[n++] = kStream[i];
    out[n] = 0;
    return true;
}

int32_t system_read(const char* file, void* out, uint32_t capacity) {
    switch (os::stream_store()) {
        case os::StreamStore::attributes:
            return os::read_stream_attribute(file, "Zone.Identifier", out, capacity);
        case os::StreamStore::named_files: {
            char16_t path[1100];
            // Four bytes for each unit of path.
            char narrow[4400];
            if (!stream_path(file, nullptr, path, 1100) || !wide_to_ansi(path, narrow, sizeof narrow)) return -1;
            DiskFile f;
            if (!f.open_for_reading(narrow, path)) return -1;
            const int32_t n = f.read(out, capacity);
            f.close();
            return n;
        }
        case os::StreamStore::none:
            break;
    }
    return -1;
}

bool system_write(const char* file, const char16_t* wide_file, const void* data, uint32_t size) {
    switch (os::stream_store()) {
        case os::StreamStore::attributes:
            return os::write_stream_attribute(file, wide_file, kStream, kStreamUnits, data, size) ==
                   os::StreamWrite::written;
        case os::StreamStore::named_files: {
            char16_t path[1100];
            char narrow[4400];
            if (!stream_path(file, wide_file, path, 1100) || !wide_to_ansi(path, narrow, sizeof narrow))
                return false;
            DiskFile f;
            if (!f.create(narrow, path)) return false;
            const bool ok = f.write(data, size);
            // close() stands first so that it also runs after a failed write; the other order
            // would skip it.
            return f.close() && ok;
        }
        case os::StreamStore::none:
            break;
    }
    return false;
}

const ZoneMarkCalls kSystemCalls = {system_read, system_write};

}  // namespace

const ZoneMarkCalls& system_zone_mark_calls() { return kSystemCalls; }

namespace {
// Not owned. Null means that process_zone_mark gives its own static mark.
ZoneMark* g_mark = nullptr;
}  // namespace

ZoneMark& process_zone_mark() {
    static ZoneMark mark;
    return g_mark ? *g_mark : mark;
}

// Returns null when the static mark was in use; passing the result back in restores the earlier
// state either way.
ZoneMark* replace_process_zone_mark(ZoneMark* mark) {
    ZoneMark* previous = g_mark;
    g_mark = mark;
    return previous;
}

void ZoneMark::take_from(const char* module_path) {
    // Up to 4095 bytes are accepted and 4096 is refused. An empty stream gives size 0, which still
    // counts as an active mark.
    const int32_t n = calls_.read_mark(module_path, data_, sizeof data_);
    // A stream that fills the buffer may be longer: a cut mark is not passed on.
    size_ = n >= 0 && n < static_cast<int32_t>(sizeof data_) ? n : -1;
}

void ZoneMark::give_to(const char* name, const char16_t* wide_name) {
    if (!active()) return;
    FoundFile found;
    // Times and attributes are taken before anything is changed, as the steps below alter them. If
    // the file is not found the write is still tried, but nothing is put back.
    const bool was_found = find_one(name, wide_name, found);
    const bool read_only = was_found && (found.attributes & os::kAttrReadOnly);
    // A read-only file could refuse the writes that follow, so the attribute is lifted first.
    if (read_only) set_attributes(name, wide_name, found.attributes & ~os::kAttrReadOnly);
    calls_.write_mark(name, wide_name, data_, static_cast<uint32_t>(size_));
    if (was_found) {
        DiskFile main_file;
        if (main_file.open(name, wide_name, true, true)) {
            // Set after the mark is written, since that write can itself change the file's times.
            os::set_file_times(main_file.handle, &found.write_time, &found.creation_time, &found.access_time);
            main_file.close();
        }
    }
    // Last, because the file is opened once more above to set its times.
    if (read_only) set_attributes(name, wide_name, found.attributes);
}

bool is_zone_stream_name(const char16_t* name, size_t units) {
    static const char16_t kData[] = u":$DATA";
    // Only 16 units, or 22 with the suffix, can match. The name needs no terminator, as exactly
    // this many units are read.
    if (units != kStreamUnits && units != kStreamUnits + 6) return false;
    for (size_t i = 0; i < units; ++i) {
        char16_t c = name[i];
        // From index 16 on the comparison moves to the suffix, so unit 16 must be its colon. Only
        // the letters a to z are folded; other units must be equal.
        char16_t want = i < kStreamUnits ? kStream[i] : kData[i - kStreamUnits];
        if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - 32);
        if (want >= u'a' && want <= u'z') want = static_cast<char16_t>(want - 32);
        if (c != want) return false;
    }
    return true;
}

}  // namespace mv
