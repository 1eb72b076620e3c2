// DiskFile: one open file with its name in both forms. Every file the module
// reads or writes goes through it. A process-wide table of open files lets a
// fatal exit close them all and delete output that was still being written.
// Operations report failure by their result and nothing else: the layers
// above decide what a failure means (a message, a retry, the end of the run).
#pragma once
#include <cstdint>

#include "platform/os.h"

namespace mv {

struct ArchiveTime;

enum class SeekFrom { Begin, Current, End };

class DiskFile {
public:
    DiskFile() = default;
    virtual ~DiskFile();
    DiskFile(const DiskFile&) = delete;
    DiskFile& operator=(const DiskFile&) = delete;

    bool open(const char* name, const char16_t* wide_name, bool for_update = false, bool shared = false);
    bool open_for_reading(const char* name, const char16_t* wide_name);
    bool create(const char* name, const char16_t* wide_name);
    // Makes the file only where its name is free (os::create_new_file); when
    // that fails, this object is as it was.
    bool create_new(const char* name, const char16_t* wide_name);
    bool close();
    bool close_and_delete();

    // Bytes read; -1 when the read failed.
    int32_t read(void* buffer, uint32_t count);
    // True when all count bytes were written. After a failure the position is
    // where the write began, so writing the same buffer again retries it whole.
    bool write(const void* buffer, uint32_t count);
    bool seek(int64_t offset, SeekFrom origin = SeekFrom::Begin);
    // The position: followed by this object, so asking costs no call while
    // it is known.
    int64_t tell();
    int64_t length();
    bool truncate_at(int64_t offset);
    // Gives a new file its final size ahead of its data where that pays on
    // this system (os::presizing_pays); true when the size was set.
    bool presize(int64_t size);
    bool set_end_here();
    void set_times(const ArchiveTime* modification, const ArchiveTime* creation, const ArchiveTime* access);
    bool apply_attributes(uint32_t attributes);
    // The attributes on the open file from the first bytes written to it
    // (os::set_open_file_attributes); false when they must be set by name
    // after the close.
    bool apply_attributes_open(uint32_t attributes);
    // Unix permission bits on the open file (os::apply_unix_mode_open).
    bool apply_unix_mode(uint32_t mode);
    bool is_device() const;
    bool is_open() const { return handle != os::kInvalidHandle; }

    // Fatal-exit clean-up: closes every registered file, deleting those made
    // by create. True when every one was closed.
    static bool close_all();

    os::FileHandle handle = os::kInvalidHandle;
    bool written = false;
    bool created = false;
    bool made_new = false;  // made by create_new: a disk file, no device
    bool delete_allowed = true;
    bool share_write = false;
    char name[1025] = {};
    char16_t wide_name[1024] = {};
    uint32_t close_count = 0;

private:
    void store_names(const char* narrow, const char16_t* wide);
    void register_open();
    void unregister();
    int32_t raw_read(void* buffer, uint32_t count);
    void note_written(const void* buffer, uint32_t count);
    int slot_ = -1;
    // The file's position, followed through every read, write and seek of
    // this object (-1: not known, asked of the system at the next tell).
    int64_t position_ = -1;
    // The first bytes of a file this object made, as written: lead_ holds
    // the bytes of offsets 0 .. lead_size_ - 1; lead_known_ is false once a
    // write lands where that cannot be followed.
    uint8_t lead_[4] = {};
    uint32_t lead_size_ = 0;
    bool lead_known_ = false;
};

// Remembers a file's position and puts it back on release, but only if the
// same open file is still there (its close counter is unchanged).
class PositionGuard {
public:
    explicit PositionGuard(DiskFile& file);
    ~PositionGuard();

private:
    DiskFile& file_;
    int64_t position_;
    uint32_t close_count_;
};

}  // namespace mv
