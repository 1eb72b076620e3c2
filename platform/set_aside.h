// Making room for a new file where one exists, so that the install can still
// be taken back: the existing file is renamed within its own folder (never
// copied) and noted in the creation journal, which deletes it once the
// install is finished or puts it back when the install is undone.
#pragma once

namespace mv {

// True when the existing file (or link) of that name now waits under an
// aside name, and the name is free. False, with nothing changed, when no
// journal is kept, when the name is only known in its wide form, or when
// the rename fails: the caller then replaces the file in place, as before.
bool set_aside(const char* name, const char16_t* wide_name);

}  // namespace mv
