// Where an archive's bytes come from: a file (the module itself, a volume)
// or a buffer in memory (tests and fuzzers). The reader works on either.
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/disk_file.h"

namespace mv {

class ArchiveSource {
public:
    virtual ~ArchiveSource() = default;
    // Bytes read (0 at the end), -1 when the read failed.
    virtual int32_t read(void* buffer, uint32_t count) = 0;
    virtual bool seek(int64_t position) = 0;
    virtual int64_t tell() = 0;
    virtual int64_t length() = 0;
    // Bytes known to be there: the farthest end of a read so far. A position
    // up to it needs no look at the length.
    int64_t reached() const { return reached_; }
    virtual bool is_open() const = 0;
    virtual void close() = 0;
    // The name shown in reports (the file's path).
    virtual const char* name() const = 0;

protected:
    int64_t reached_ = 0;
};

class FileSource final : public ArchiveSource {
public:
    FileSource() = default;
    ~FileSource() override;
    FileSource(const FileSource&) = delete;
    FileSource& operator=(const FileSource&) = delete;

    // False when the file cannot be opened (name() still tells which).
    bool open(const char* path, const char16_t* wide_path);
    // Reads come through a window of the file read ahead: headers and the
    // data of small entries are copied from it, so walking an archive takes
    // one call for many blocks instead of two or three a block. A seek
    // within the window costs no call. What a read still wants beyond the
    // window, when it is kDirectRead or more, and every read while faults
    // are injected, go to the file directly.
    int32_t read(void* buffer, uint32_t count) override;
    bool seek(int64_t position) override;
    int64_t tell() override { return file_.is_open() ? position_ : -1; }
    int64_t length() override { return file_.length(); }
    bool is_open() const override { return file_.is_open(); }
    void close() override;
    const char* name() const override { return file_.name; }

    // The window's largest fill. A fill after a seek away from the window
    // starts at kFirstFill and doubles while reading goes on in order, so a
    // walk that skips large entries reads little more than their headers.
    static constexpr uint32_t kWindow = 64 * 1024;
    static constexpr uint32_t kFirstFill = 4 * 1024;
    static constexpr uint32_t kDirectRead = 16 * 1024;

private:
    bool seek_file(int64_t at);
    int32_t read_direct(uint8_t* buffer, uint32_t count);
    bool fill();
    void drop_window();

    DiskFile file_;
    uint8_t* window_ = nullptr;
    bool window_failed_ = false;  // no memory for it: every read is direct
    int64_t window_at_ = 0;       // file offset of window_[0]
    uint32_t window_size_ = 0;    // bytes valid in it
    uint32_t next_fill_ = kFirstFill;
    int64_t position_ = 0;        // where the next read starts
};

// A view of bytes the caller keeps alive while the source is open.
class MemorySource final : public ArchiveSource {
public:
    MemorySource(const uint8_t* data, size_t size, const char* name);
    int32_t read(void* buffer, uint32_t count) override;
    bool seek(int64_t position) override;
    int64_t tell() override { return open_ ? static_cast<int64_t>(position_) : -1; }
    int64_t length() override { return static_cast<int64_t>(size_); }
    bool is_open() const override { return open_; }
    void close() override { open_ = false; }
    const char* name() const override { return name_; }

private:
    const uint8_t* data_;
    size_t size_;
    size_t position_ = 0;
    bool open_ = true;
    char name_[256];
};

}  // namespace mv
