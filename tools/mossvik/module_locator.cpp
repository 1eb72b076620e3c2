#include "module_locator.h"

#include <unistd.h>

namespace mv::cli {

namespace {

std::string packer_folder() {
    char path[4096];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return ".";
    std::string p(path, static_cast<size_t>(n));
    const size_t slash = p.rfind('/');
    return slash == std::string::npos ? "." : p.substr(0, slash);
}

}  // namespace

std::string locate_module(const std::string& choice, std::vector<std::string>& tried) {
    tried.clear();
    if (choice != "linux" && choice != "windows") return choice;
    const std::string file = choice == "linux" ? "mossvik-sfx" : "mossvik-sfx.exe";
    const std::string here = packer_folder();
    const std::vector<std::string> places = {
        here + "/" + file,                           // beside the packer
        here + "/../share/mossvik/" + file,          // installed: bin/ and share/mossvik/
        // The build tree: the static Linux module (the one to ship) first,
        // then the module of this configuration.
        here + "/../../static/control/" + file,
        here + "/../control/" + file,
        here + "/../../windows/control/" + file,     // the Windows cross build beside it
    };
    for (const std::string& p : places) {
        tried.push_back(p);
        if (access(p.c_str(), R_OK) == 0) return p;
    }
    return "";
}

}  // namespace mv::cli
