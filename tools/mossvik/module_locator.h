// Finds the module that goes in front of a self-extracting file: "linux" and
// "windows" are looked for in the folders of MOSSVIK_MODULE_PATH, then beside
// the packer and under ../share/mossvik/ (the installed layout); anything
// else is a file name.
#pragma once
#include <string>
#include <vector>

namespace mv::cli {

// The module's path, or empty with the places looked at in tried.
std::string locate_module(const std::string& choice, std::vector<std::string>& tried);

}  // namespace mv::cli
