#include "module_locator.h"

#include <cstdio>
#include <cstdlib>

#include "platform/os.h"

namespace mv::cli {

namespace {

std::string packer_folder() {
    char path[4096];
    if (!os::module_path(path, sizeof path)) return ".";
    const std::string p(path);
    const size_t slash = p.rfind('/');
    return slash == std::string::npos ? "." : p.substr(0, slash);
}

bool readable(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f) std::fclose(f);
    return f != nullptr;
}

}  // namespace

std::string locate_module(const std::string& choice, std::vector<std::string>& tried) {
    tried.clear();
    if (choice != "linux" && choice != "windows") return choice;
    const std::string file = choice == "linux" ? "mossvik-sfx" : "mossvik-sfx.exe";
    std::vector<std::string> places;
    // MOSSVIK_MODULE_PATH: folders looked in first, ':' between them (the
    // tests name the build's module folders there).
    if (const char* list = std::getenv("MOSSVIK_MODULE_PATH")) {
        const std::string folders(list);
        size_t at = 0;
        while (at <= folders.size()) {
            size_t end = folders.find(':', at);
            if (end == std::string::npos) end = folders.size();
            if (end > at) places.push_back(folders.substr(at, end - at) + "/" + file);
            at = end + 1;
        }
    }
    // The installed layout (cmake --install): bin/mossvik and
    // share/mossvik/; or both modules beside the packer.
    const std::string here = packer_folder();
    places.push_back(here + "/" + file);
    places.push_back(here + "/../share/mossvik/" + file);
    for (const std::string& p : places) {
        tried.push_back(p);
        if (readable(p)) return p;
    }
    return "";
}

}  // namespace mv::cli
