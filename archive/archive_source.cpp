#include "archive/archive_source.h"

#include <cstring>

#include "platform/text_copy.h"

namespace mv {

bool FileSource::open(const char* path, const char16_t* wide_path) {
    if (file_.is_open()) file_.close();
    reached_ = 0;
    return file_.open_for_reading(path, wide_path);
}

int32_t FileSource::read(void* buffer, uint32_t count) {
    int32_t n = file_.read(buffer, count);
    if (n > 0) {
        int64_t end = file_.tell();
        if (end > reached_) reached_ = end;
    }
    return n;
}

bool FileSource::seek(int64_t position) {
    // Where the file already is, no call is made (the file object follows
    // its position).
    if (position >= 0 && file_.is_open() && file_.tell() == position) return true;
    return file_.seek(position, SeekFrom::Begin);
}

void FileSource::close() {
    file_.close();
    reached_ = 0;
}

MemorySource::MemorySource(const uint8_t* data, size_t size, const char* name) : data_(data), size_(size) {
    reached_ = static_cast<int64_t>(size);
    copy_text(name_, sizeof name_, name ? name : "");
}

int32_t MemorySource::read(void* buffer, uint32_t count) {
    if (!open_) return -1;
    size_t left = position_ < size_ ? size_ - position_ : 0;
    size_t n = count < left ? count : left;
    if (n > 0x7FFFFFFF) n = 0x7FFFFFFF;
    if (n) std::memcpy(buffer, data_ + position_, n);
    position_ += n;
    return static_cast<int32_t>(n);
}

bool MemorySource::seek(int64_t position) {
    if (!open_ || position < 0) return !open_;
    position_ = static_cast<size_t>(position);
    return true;
}

}  // namespace mv
