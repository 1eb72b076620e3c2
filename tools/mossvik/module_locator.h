// Finds the module that goes in front of a self-extracting file: "linux" and
// "windows" are looked for beside the packer (the build copies both there),
// in the build tree's module folders, and under share/mossvik/ of the
// installation; anything else is a file name.
#pragma once
#include <string>
#include <vector>

namespace mv::cli {

// The module's path, or empty with the places looked at in tried.
std::string locate_module(const std::string& choice, std::vector<std::string>& tried);

}  // namespace mv::cli
