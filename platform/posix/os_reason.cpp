/*
 * Puts the current errno into words, so call it right after the failure.
 */
#include <cerrno>

#include "platform/os_modes.h"
#include "platform/os_reason.h"

namespace mv::os {

void last_failure_reason(char* out, uint32_t capacity) { error_reason(errno, out, capacity); }

}  // namespace mv::os
