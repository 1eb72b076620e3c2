#include "archive/archive_source.h"

#include <cstring>

#include "common/allocation_hook.h"
#include "platform/os_faults.h"
#include "platform/text_copy.h"

namespace mv {

FileSource::~FileSource() { close(); }

bool FileSource::open(const char* path, const char16_t* wide_path) {
    if (file_.is_open()) close();
    reached_ = 0;
    position_ = 0;
    drop_window();
    return file_.open_for_reading(path, wide_path);
}

void FileSource::drop_window() {
    window_at_ = position_;
    window_size_ = 0;
    next_fill_ = kFirstFill;
}

// Puts the file at `at`; a file already there takes no call.
bool FileSource::seek_file(int64_t at) { return (at >= 0 && file_.tell() == at) || file_.seek(at, SeekFrom::Begin); }

// A read at position_ straight from the file (the file object follows its
// own position, so a file already there takes no seek).
int32_t FileSource::read_direct(uint8_t* buffer, uint32_t count) {
    if (!seek_file(position_)) return -1;
    int32_t n = file_.read(buffer, count);
    if (n > 0) {
        position_ += n;
        if (position_ > reached_) reached_ = position_;
    }
    return n;
}

// Refills the window from position_; false when the file could not be read
// there (the caller then reads what it asked for directly, so a fault beyond
// the bytes asked for is no fault of this read).
bool FileSource::fill() {
    if (!window_) return false;
    const bool in_order = window_size_ > 0 && window_at_ + window_size_ == position_;
    next_fill_ = in_order ? (next_fill_ < kWindow / 2 ? next_fill_ * 2 : kWindow) : kFirstFill;
    window_at_ = position_;
    window_size_ = 0;
    if (!seek_file(position_)) return false;
    int32_t n = file_.read(window_, next_fill_);
    if (n < 0) return false;
    window_size_ = static_cast<uint32_t>(n);
    if (n > 0 && window_at_ + n > reached_) reached_ = window_at_ + n;
    return true;
}

int32_t FileSource::read(void* buffer, uint32_t count) {
    if (!file_.is_open()) return -1;
    uint8_t* out = static_cast<uint8_t*>(buffer);
    // The window is taken at the first read. Without it every read goes to
    // the file: it saves calls, nothing depends on it.
    if (!window_ && !window_failed_) {
        window_ = static_cast<uint8_t*>(allocate(kWindow, MemoryPurpose::Archive));
        if (!window_) window_failed_ = true;
    }
    // Injected faults count the reads made: while they are armed, every read
    // is one read of the file, as a caller counts it.
    if (os::faults_armed() || window_failed_) {
        drop_window();
        return read_direct(out, count);
    }
    uint32_t done = 0;
    while (done < count) {
        const int64_t offset = position_ - window_at_;
        if (offset >= 0 && offset < static_cast<int64_t>(window_size_)) {
            uint32_t n = window_size_ - static_cast<uint32_t>(offset);
            if (n > count - done) n = count - done;
            std::memcpy(out + done, window_ + offset, n);
            done += n;
            position_ += n;
            continue;
        }
        const uint32_t left = count - done;
        // A long read goes to the caller's buffer at once (copying it
        // through the window would cost more than the call it saves), and so
        // does a read the window could not be filled for.
        if (left >= kDirectRead || !fill()) {
            drop_window();
            int32_t n = read_direct(out + done, left);
            if (n < 0) return -1;
            done += static_cast<uint32_t>(n);
            break;
        }
        if (window_size_ == 0) break;  // the end of the file
    }
    return static_cast<int32_t>(done);
}

bool FileSource::seek(int64_t position) {
    if (!file_.is_open()) return file_.seek(position, SeekFrom::Begin);
    // Within the window, or where the file already is, no call is made.
    if (position >= window_at_ && position <= window_at_ + static_cast<int64_t>(window_size_) && position >= 0) {
        position_ = position;
        return true;
    }
    if (!seek_file(position)) return false;
    position_ = position;
    drop_window();
    return true;
}

void FileSource::close() {
    file_.close();
    reached_ = 0;
    position_ = 0;
    drop_window();
    if (window_) release(window_, kWindow, MemoryPurpose::Archive);
    window_ = nullptr;
    window_failed_ = false;
}

MemorySource::MemorySource(const uint8_t* data, size_t size, const char* name) : data_(data), size_(size) {
    reached_ = static_cast<int64_t>(size);
    copy_text(name_, sizeof name_, name ? name : "");
}

int32_t MemorySource::read(void* buffer, uint32_t count) {
    if (!open_) return -1;
    // seek may go beyond the buffer; reads there give 0 bytes instead of a wrapped difference.
    size_t left = position_ < size_ ? size_ - position_ : 0;
    size_t n = count < left ? count : left;
    if (n > 0x7FFFFFFF) n = 0x7FFFFFFF;
    if (n) std::memcpy(buffer, data_ + position_, n);
    position_ += n;
    return static_cast<int32_t>(n);
}

bool MemorySource::seek(int64_t position) {
    // A closed source reports success without moving; an open one refuses negative positions.
    if (!open_ || position < 0) return !open_;
    position_ = static_cast<size_t>(position);
    return true;
}

}  // namespace mv
