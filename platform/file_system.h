// File-system services that work on names: folders, attributes, deletion,
// finding files, folder times, and the wide-or-ANSI rule.
#pragma once
#include <cstdint>

#include "platform/archive_time.h"
#include "platform/os.h"

namespace mv {

int nt_version();

// 0 created (attributes set); 2 path not found; 1 other failure.
int create_folder(const char* name, const char16_t* wide_name, uint32_t attributes);
// Creates every folder along the path; failures are not reported.
void create_folder_path(const char* path, const char16_t* wide_path, bool skip_last);
void set_folder_times(const char* name, const ArchiveTime* modification, const ArchiveTime* creation,
                      const ArchiveTime* access);
bool file_exists(const char* name, const char16_t* wide_name);
uint32_t get_attributes(const char* name, const char16_t* wide_name);
bool is_folder_attributes(uint32_t attributes);
bool set_attributes(const char* name, const char16_t* wide_name, uint32_t attributes);
bool clear_attributes(const char* name, const char16_t* wide_name);
bool delete_file(const char* name, const char16_t* wide_name);
void full_path(const char* name, char* out);

struct FoundFile {
    char name[1024] = {};
    char16_t wide_name[1024] = {};
    uint64_t size = 0;
    uint32_t attributes = 0;
    bool is_folder = false;
    ArchiveTime mtime;
    char short_name[1024] = {};
    uint64_t creation_time = 0, access_time = 0, write_time = 0;
};

struct FileFinder {
    char mask[1024] = {};
    char16_t wide_mask[1024] = {};
    bool first = true;
    os::FindHandle handle = os::kInvalidFind;
    ~FileFinder();
};

void start_find(FileFinder& finder, const char* mask);
bool next_found(FileFinder& finder, FoundFile& found);
void close_find(FileFinder& finder);
bool find_one(const char* name, const char16_t* wide_name, FoundFile& found);

}  // namespace mv
