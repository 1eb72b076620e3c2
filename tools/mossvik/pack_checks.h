// Warnings at pack time, before an installer is written: names the Windows
// module will write under another name, and lines of the installer script
// that are no command (a misspelt keyword does nothing when the installer
// runs, so it is said while the author can still fix it).
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "pack/input_tree.h"

namespace mv::cli {

// The name the Windows module writes for an archive name ('/' separated):
// each character the Windows file system refuses in a name (? * < > | " :
// and control characters) becomes '_'. Equal to the name when it is kept.
std::string windows_written_name(const std::string& name);

// One warning line on `to` for each input whose name the Windows module
// repairs. Returns the number of warnings.
int warn_windows_names(const std::vector<mv::pack::InputItem>& items, std::FILE* to);

// One warning line on `to` for each script line that is no command (its
// keyword unknown), with its line number; comment lines (';'), blank lines,
// the lines of a Text or License block and of any block in braces are no
// commands and are passed over. Returns the number of warnings.
int warn_script(const std::vector<uint8_t>& script, std::FILE* to);

}  // namespace mv::cli
