// What one extraction run is asked to do, and the name lists it holds.
#pragma once
#include <cstdint>
#include <vector>

#include "platform/os.h"

namespace mv {

// Zero-terminated ANSI names, each optionally paired with a UTF-16 form,
// read back in order through a cursor.
class NameList {
public:
    void add(const char* name, const char16_t* wide_name = nullptr);
    void rewind() { cursor_ = 0; }
    // Next name; wide is null when the name has no wide form. False at the end.
    bool next(const char** name, const char16_t** wide);
    uint32_t count() const { return static_cast<uint32_t>(narrow_at_.size()); }

private:
    // Packed storage: offsets of each name into one buffer per form.
    std::vector<char> narrow_;
    std::vector<char16_t> wide_;
    std::vector<uint32_t> narrow_at_, wide_at_;  // wide_at_ = UINT32_MAX: none
    uint32_t cursor_ = 0;
};

struct ExtractionRequest {
    char command = 'X';  // extract with the stored paths
    NameList masks;
    NameList archive_names;
    char destination[1024] = {};
    char16_t wide_destination[1024] = {};
    char password[128] = {};
    bool set_modification_time = true;
    bool set_creation_time = false;
    bool set_access_time = false;
    bool keep_broken_files = false;
    bool restore_security = true;
    // The replace policy: every existing file replaced, or every one kept
    // (from the script, or from a "to all" answer during the run).
    bool overwrite_all = false;
    bool skip_all = false;
    // Decode and check every selected entry without writing anything (the
    // packer's test command).
    bool test_only = false;
    // The password is checked once, on the first encrypted entry written: a
    // wrong one stops the run there (exit 3) instead of failing every entry.
    bool stop_on_wrong_password = false;
    // Entries left out although a mask selects them (the packer's --exclude):
    // asked with the entry's name ('\\' separators); null: none.
    bool (*excluded)(const char* name, void* context) = nullptr;
    void* excluded_context = nullptr;
    // The self-extracting file itself (the first archive), which no entry may
    // replace: compared by file identity, not by name.
    bool own_file_known = false;
    os::FileIdentity own_file;

    ~ExtractionRequest();  // wipes the password
};

}  // namespace mv
