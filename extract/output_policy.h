// Making a destination name usable before an entry is written: the replace
// policy for existing files (ask, replace all, skip all, rename, cancel),
// freeing a name that only collides with an 8.3 alias, and creating the file.
#pragma once
#include <cstdint>

namespace mv {

class DiskFile;
struct ExtractionRequest;

enum class ReplaceChoice { Yes, No, Rename, Cancel };

// True when the output file was created (folder form, file == null: when the
// file standing in the way was deleted). skipped tells a skip from a failure;
// a Cancel stops the run as a user break.
bool prepare_output(ExtractionRequest& request, DiskFile* file, char* name, char16_t* wide_name,
                    uint32_t dos_time, int64_t size, bool& skipped);

ReplaceChoice ask_replace(ExtractionRequest& request, char* name, int32_t capacity, uint32_t dos_time,
                          int64_t size, bool folder_form);

bool free_short_name(const char* name, const char16_t* wide_name);

}  // namespace mv
