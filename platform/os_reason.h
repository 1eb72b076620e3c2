// The system's own words for why the last call failed ("The system cannot
// find the path specified"), for messages that name the refused thing.
#pragma once
#include <cstdint>

namespace mv::os {

// Empty when the system gives no words; read it right after the failure.
void last_failure_reason(char* out, uint32_t capacity);

}  // namespace mv::os
