// Names the Windows file system takes for a device instead of a file: CON,
// PRN, AUX, NUL, COM1-COM9, LPT1-LPT9, CONIN$ and CONOUT$, in any case, with
// any extension ("nul.txt", "CON.tar.gz"), and with dots or spaces after the
// name or before the extension ("NUL.", "con .txt"), as any component of a
// path ("docs\aux.h").
//
// Writing to such a name writes to the device (NUL swallows a file, CON
// waits on the console), so the modules never make one. On Linux they are
// ordinary names: the Linux module refuses them only in entries made on a
// Windows (or DOS or OS/2) host, so such an archive installs alike on both
// modules, and makes them for entries of Unix hosts (docs/names.md).
#pragma once
#include <cstdint>

namespace mv {

// True when a component of the relative name (separators '\' and '/') is a
// reserved device name.
bool has_device_name(const char* name);

// The modules' rule: a device name is refused on Windows always, on Linux
// only in an entry whose host is not Unix (host numbers of the archive).
bool refuses_device_name(const char* name, uint8_t host_system, bool windows_rules);

}  // namespace mv
