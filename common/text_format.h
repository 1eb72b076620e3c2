// Formatting of message texts. Formats come from the string table or from a
// translation table inside the module file, so they are treated as data:
// only "%s" (the next argument) and "%%" are expanded, any other '%' is kept
// as it stands, and a missing argument reads as the empty text. A damaged or
// hostile translation can therefore never read memory it was not given.
#pragma once
#include <cstdint>

namespace mv {

// Writes at most capacity - 1 bytes and always terminates. Returns the length.
int32_t format_text(char* out, int32_t capacity, const char* format, const char* const* args, int32_t arg_count);

// Convenience forms with up to three text arguments.
int32_t format_text(char* out, int32_t capacity, const char* format, const char* a = nullptr,
                    const char* b = nullptr, const char* c = nullptr);

}  // namespace mv
