#include "archive/archive_source.h"

#include <cstring>

#include "platform/text_copy.h"

namespace mv {

bool FileSource::open(const char* path, const char16_t* wide_path) {
    if (file_.is_open()) file_.close();
    reached_ = 0;
    bool ok = file_.open_for_reading(path, wide_path);
    position_ = ok ? 0 : -1;
    return ok;
}

int32_t FileSource::read(void* buffer, uint32_t count) {
    int32_t n = file_.read(buffer, count);
    if (n < 0 || position_ < 0) {
        position_ = -1;
        return n;
    }
    position_ += n;
    if (position_ > reached_) reached_ = position_;
    return n;
}

bool FileSource::seek(int64_t position) {
    if (position >= 0 && position == position_ && file_.is_open()) return true;
    bool ok = file_.seek(position, SeekFrom::Begin);
    position_ = ok && file_.is_open() ? position : -1;
    return ok;
}

int64_t FileSource::tell() {
    if (position_ >= 0 && file_.is_open()) return position_;
    int64_t at = file_.tell();
    position_ = at;
    return at;
}

void FileSource::close() {
    file_.close();
    position_ = -1;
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
