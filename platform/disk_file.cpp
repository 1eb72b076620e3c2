// DiskFile operations and the open-file table.
#include "platform/disk_file.h"

#include <cstring>

#include "platform/archive_time.h"
#include "platform/creation_journal.h"
#include "platform/encodings.h"
#include "platform/os_modes.h"

namespace mv {
namespace {

// Wraps the OS file calls in an object that keeps its handle, names and state together. A
// successful open or create stores the names and enters the object in a shared table; closing
// takes it out again, and close_all walks that table at a fatal exit. The table holds plain
// pointers and owns nothing, so the destructor closes a file that is still open. Positions are
// kept by the OS handle, and PositionGuard uses close_count to tell whether that handle is still
// the one it saw.
constexpr int kTableSize = 256;
DiskFile* g_open_files[kTableSize];  // process-wide: files with an open handle
int g_cleanup_running = 0;

}  // namespace


// A created file still open here counts as unfinished and goes to close_and_delete, so output that
// is to stay must be closed with close() first.
DiskFile::~DiskFile() {
    if (is_open()) {
        if (created)
            close_and_delete();
        else
            close();
    }
}

void DiskFile::store_names(const char* narrow, const char16_t* wide) {
    wide_name[0] = 0;
    if (wide && *wide) {
        size_t n = 0;
        while (wide[n] && n < 1023) ++n;
        std::memcpy(wide_name, wide, n * sizeof(char16_t));
        wide_name[n] = 0;
    }
    if (narrow && *narrow) {
        // Callers may pass this object's own name, which then stays as it is; memmove also allows
        // a pointer into the middle of it.
        if (narrow != name) {
            size_t n = std::strlen(narrow);
            if (n > 1024) n = 1024;
            std::memmove(name, narrow, n);
            name[n] = 0;
        }
    } else if (wide_name[0]) {
        // With only a wide name given, the narrow one is derived from it, and is left empty if the
        // conversion fails.
        if (!wide_to_ansi(wide_name, name, 1024)) name[0] = 0;
    } else {
        name[0] = 0;
    }
}

void DiskFile::register_open() {
    for (int i = 0; i < kTableSize; ++i) {
        if (!g_open_files[i]) {
            g_open_files[i] = this;
            slot_ = i;
            return;
        }
    }
    slot_ = -1;  // table full: the file is simply not registered
}

void DiskFile::unregister() {
    if (slot_ >= 0 && g_open_files[slot_] == this) g_open_files[slot_] = nullptr;
    slot_ = -1;
}

bool DiskFile::open(const char* narrow, const char16_t* wide, bool for_update, bool shared) {
    os::FileHandle h = os::open_file(narrow, wide, for_update, shared || share_write);
    created = false;
    made_new = false;
    lead_known_ = false;
    if (h == os::kInvalidHandle) return false;
    handle = h;
    position_ = 0;
    store_names(narrow, wide);
    register_open();
    return true;
}

bool DiskFile::open_for_reading(const char* narrow, const char16_t* wide) {
    if (open(narrow, wide, false, false)) return true;
    store_names(narrow, wide);  // the name of the failed open, for its report
    return false;
}

bool DiskFile::create(const char* narrow, const char16_t* wide) {
    os::FileHandle h = os::create_file(narrow, wide);
    created = true;
    made_new = false;
    store_names(narrow, wide);
    lead_known_ = false;
    if (h == os::kInvalidHandle) return false;
    handle = h;
    position_ = 0;
    lead_size_ = 0;
    lead_known_ = true;
    register_open();
    return true;
}

bool DiskFile::create_new(const char* narrow, const char16_t* wide) {
    os::FileHandle h = os::create_new_file(narrow, wide);
    if (h == os::kInvalidHandle) return false;
    handle = h;
    created = true;
    made_new = true;
    position_ = 0;
    lead_size_ = 0;
    lead_known_ = true;
    store_names(narrow, wide);
    register_open();
    note_created(narrow, wide, false);
    return true;
}

bool DiskFile::close() {
    bool ok = true;
    if (is_open()) {
        ok = os::close_file(handle);
        if (ok || g_cleanup_running == 0) unregister();
        handle = os::kInvalidHandle;
    }
    made_new = false;
    lead_known_ = false;
    position_ = -1;
    ++close_count;
    return ok;
}

bool DiskFile::close_and_delete() {
    if (!delete_allowed) return false;
    // The stored names outlive the handle, so the delete can still use them. A failed close does
    // not stop it, and the result is that of the delete alone.
    if (is_open()) close();
    return os::delete_file(name, wide_name);
}

int32_t DiskFile::raw_read(void* buffer, uint32_t count) {
    uint32_t done = 0;
    if (os::read_file(handle, buffer, count, &done)) return static_cast<int32_t>(done);
    // A large read that a device refuses is tried once more with 20000 bytes, so the caller may
    // get less than it asked for and must go by the returned count.
    if (count > 20000 && os::is_device(handle)) {
        if (os::read_file(handle, buffer, 20000, &done)) return static_cast<int32_t>(done);
    }
    return -1;
}

int32_t DiskFile::read(void* buffer, uint32_t count) {
    if (!is_open()) return -1;
    int32_t n = raw_read(buffer, count);
    if (n < 0) position_ = -1;
    else if (position_ >= 0) position_ += n;
    return n;
}

bool DiskFile::write(const void* buffer, uint32_t count) {
    if (count == 0) return true;
    uint32_t done = 0;
    bool ok = is_open() && os::write_file(handle, buffer, count, &done) && done == count;
    if (ok) {
        written = true;
        note_written(buffer, count);
        if (position_ >= 0) position_ += count;
        return true;
    }
    lead_known_ = false;
    position_ = -1;
    // Back to where this write began, so a retry rewrites the whole buffer.
    if (done > 0 && done < count) seek(-static_cast<int64_t>(done), SeekFrom::Current);
    return false;
}

void DiskFile::note_written(const void* buffer, uint32_t count) {
    if (!lead_known_) return;
    if (position_ < 0 || position_ > static_cast<int64_t>(lead_size_)) {
        lead_known_ = false;  // a gap before the bytes written
        return;
    }
    const uint8_t* bytes = static_cast<const uint8_t*>(buffer);
    for (uint32_t i = 0; i < count && position_ + i < 4; ++i) {
        uint32_t at = static_cast<uint32_t>(position_) + i;
        lead_[at] = bytes[i];
        if (at == lead_size_) ++lead_size_;
    }
}

bool DiskFile::seek(int64_t offset, SeekFrom origin) {
    if (!is_open()) return true;
    position_ = -1;
    if (offset < 0 && origin != SeekFrom::Begin) {
        int64_t base = origin == SeekFrom::Current ? tell() : length();
        offset += base;
        origin = SeekFrom::Begin;
    }
    os::SeekOrigin o = origin == SeekFrom::Begin     ? os::SeekOrigin::Begin
                       : origin == SeekFrom::Current ? os::SeekOrigin::Current
                                                     : os::SeekOrigin::End;
    bool ok = offset >= 0 && os::seek_file(handle, offset, o);
    if (ok && o == os::SeekOrigin::Begin) position_ = offset;
    return ok;
}

int64_t DiskFile::tell() {
    if (!is_open()) return -1;
    if (position_ >= 0) return position_;
    int64_t position = 0;
    if (!os::tell_file(handle, &position)) return -1;
    position_ = position;
    return position;
}

int64_t DiskFile::length() {
    // One call for a disk file instead of four seeks: the archive reader asks
    // for the length at every entry.
    int64_t size = 0;
    if (is_open() && os::file_size(handle, &size)) return size;
    // The guard restores the position after tell has produced the result. With no file open, the
    // seek does nothing and tell gives -1.
    PositionGuard guard(*this);
    seek(0, SeekFrom::End);
    return tell();
}

bool DiskFile::truncate_at(int64_t offset) {
    bool ok = seek(offset, SeekFrom::Begin) && set_end_here();
    // The rewind comes first in the condition so that it also runs after a failed truncation.
    return seek(0, SeekFrom::Begin) && ok;
}

bool DiskFile::presize(int64_t size) { return os::presizing_pays(size) && truncate_at(size); }

bool DiskFile::set_end_here() {
    bool ok = is_open() && os::set_end_of_file(handle);
    // The file now ends here: known first bytes beyond it are gone.
    if (!ok || position_ < 0) lead_known_ = false;
    else if (position_ < static_cast<int64_t>(lead_size_)) lead_size_ = static_cast<uint32_t>(position_);
    return ok;
}

void DiskFile::set_times(const ArchiveTime* modification, const ArchiveTime* creation, const ArchiveTime* access) {
    if (!is_open()) return;
    uint64_t m = 0, c = 0, a = 0;
    bool has_m = modification && modification->year != 0;
    bool has_c = creation && creation->year != 0;
    bool has_a = access && access->year != 0;
    // A time that is no valid date (61 seconds from a carried second, say)
    // is left unset, like one not given, rather than set to the calendar's start.
    if (has_m && !time_to_filetime(*modification, &m)) has_m = false;
    if (has_c && !time_to_filetime(*creation, &c)) has_c = false;
    if (has_a && !time_to_filetime(*access, &a)) has_a = false;
    if (!has_m && !has_c && !has_a) return;
    // Null stands for each time that is not to be set.
    os::set_file_times(handle, has_m ? &m : nullptr, has_c ? &c : nullptr, has_a ? &a : nullptr);
}

bool DiskFile::apply_attributes(uint32_t attributes) { return os::set_attributes(name, wide_name, attributes); }

bool DiskFile::apply_attributes_open(uint32_t attributes) {
    return is_open() && lead_known_ && os::set_open_file_attributes(handle, attributes, lead_, lead_size_);
}

bool DiskFile::apply_unix_mode(uint32_t mode) { return is_open() && os::apply_unix_mode_open(handle, mode); }

bool DiskFile::is_device() const { return is_open() && !made_new && os::is_device(handle); }

bool DiskFile::close_all() {
    ++g_cleanup_running;
    bool all = true;
    for (int i = 0; i < kTableSize; ++i) {
        DiskFile* f = g_open_files[i];
        if (!f) continue;
        // A successful close inside either call already clears the entry through unregister. A
        // failed one does not end the loop, so the remaining files still get their turn.
        bool ok = f->created ? f->close_and_delete() : f->close();
        if (ok)
            g_open_files[i] = nullptr;
        else
            all = false;
    }
    --g_cleanup_running;
    return all;
}

PositionGuard::PositionGuard(DiskFile& file)
    : file_(file), position_(file.is_open() ? file.tell() : 0), close_count_(file.close_count) {}

PositionGuard::~PositionGuard() {
    // A file closed and reopened meanwhile has a new count and keeps its own position. A position
    // of -1 from a failed tell is refused by seek.
    if (file_.close_count == close_count_ && file_.is_open()) file_.seek(position_, SeekFrom::Begin);
}

}  // namespace mv
