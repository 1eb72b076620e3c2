// OS seam for faithful Unix files: permission bits of entries made on a Unix
// host, symbolic links, and the system's reason for a failure. The Windows
// backend keeps its attributes as they are (keeps_unix_modes is false there)
// and makes no links.
#pragma once
#include <cstdint>

namespace mv::os {

// True where extracted files carry Unix permission bits.
bool keeps_unix_modes();

// While on, names are held to the Windows file system's rules where the
// system itself would take more (the last component may not hold
// ? * < > | " : or control characters), so an archive made on Windows gives
// the same tree on both systems: the extraction driver turns it on for each
// entry of a Windows host and off for an entry of a Unix host. Off (the
// start): every name the system takes is taken (the destination, the
// script's folders, names of Unix hosts). The Windows file system keeps its
// own rules: no effect there.
void hold_to_windows_names(bool on);
// True while names are held to those rules (always on Windows).
bool holds_to_windows_names();

// The process's file creation mask (read once; the process never changes it).
uint32_t creation_mask();

// Gives name the permission bits of mode (read, write, execute of user,
// group and others) less the creation mask, the way an archiver run by an
// ordinary user does; setuid, setgid and sticky are never given. A symbolic
// link is never followed: false for a link, a missing name or a failure.
bool apply_unix_mode(const char* name, uint32_t mode);
// The same for a file still open for writing (by its handle, so no name is
// walked again): false where the system keeps no modes, or on a failure.
bool apply_unix_mode_open(intptr_t handle, uint32_t mode);

// True when name itself, or any folder on its way, is a symbolic link
// (a relative name is walked from the current folder). Missing parts end
// the walk: what does not exist is no link.
bool path_has_link(const char* name);
// The same, asked of every prefix of the name in turn (no folder kept open).
bool path_has_link_by_prefixes(const char* name);

// Makes name a symbolic link to target. An existing link or file at name is
// replaced only when replace is set (a folder never). 0 on success, else the
// system's error number.
int create_symbolic_link(const char* target, const char* name, bool replace);

// The bytes an unprivileged user may still write on the file system that
// holds path (the nearest folder of it that exists); false where the system
// cannot tell.
bool free_space(const char* path, uint64_t* bytes);

// The system's error number of the last failed call, and its reason in
// words (empty where the system gives none); the reason is cut to capacity.
int last_error();
void error_reason(int code, char* out, uint32_t capacity);
// Forgets the last error, so a refusal that sets none is told from one that
// does (last_error is 0 afterwards until a call fails).
void clear_last_error();

}  // namespace mv::os
