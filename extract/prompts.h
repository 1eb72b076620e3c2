// The prompts of an extraction, with the policy around the dialogs: the
// password is asked once and kept for every later encrypted item.
#pragma once
#include <cstdint>

namespace mv {

// True when out holds a non-empty password. A cancel requests a stop.
bool ask_password(const char* shown_name, char* out, int32_t capacity);

}  // namespace mv
