#include "platform/finishing_steps.h"

#include <algorithm>

#include "platform/file_system.h"
#include "platform/link_target.h"
#include "platform/os_modes.h"

namespace mv {
namespace {

std::string slashed(const char* text) {
    std::string s = text ? text : "";
    std::replace(s.begin(), s.end(), '\\', '/');
    return s;
}

// Folder depth of a path, for the deepest-first order.
size_t depth(const std::string& path) { return static_cast<size_t>(std::count(path.begin(), path.end(), '/')); }

}  // namespace

void FinishingSteps::add_link(const char* name, const char* inside, const char* target, bool replace) {
    links_.push_back(Link{slashed(name), slashed(inside), target ? target : "", replace});
}

void FinishingSteps::add_folder(const char* name, const ArchiveTime& modification, bool has_mode, uint32_t mode) {
    folders_.push_back(Folder{slashed(name), modification, has_mode, mode});
}

int32_t FinishingSteps::run(StepReport report, void* context) {
    int32_t refused = 0;
    auto refuse = [&](const std::string& name, StepRefusal why, int code) {
        ++refused;
        if (report) report(context, name.c_str(), why, code);
    };
    for (const Link& l : links_) {
        if (!link_target_stays_inside(l.inside.c_str(), l.target.c_str())) {
            refuse(l.name, StepRefusal::LinkLeadsOutside, 0);
            continue;
        }
        // The folders on the way must be real folders: a link made earlier,
        // or planted before the run, would carry this one elsewhere.
        std::string parent = l.name.substr(0, l.name.rfind('/') == std::string::npos ? 0 : l.name.rfind('/'));
        if (!parent.empty() && os::path_has_link(parent.c_str())) {
            refuse(l.name, StepRefusal::ThroughLink, 0);
            continue;
        }
        int code = os::create_symbolic_link(l.target.c_str(), l.name.c_str(), l.replace);
        if (code != 0) refuse(l.name, StepRefusal::SystemError, code);
    }
    // Deepest first; a stable sort keeps the archive's order among equals.
    std::stable_sort(folders_.begin(), folders_.end(),
                     [](const Folder& a, const Folder& b) { return depth(a.name) > depth(b.name); });
    for (const Folder& f : folders_) {
        if (os::path_has_link(f.name.c_str())) {
            refuse(f.name, StepRefusal::ThroughLink, 0);
            continue;
        }
        if (f.modification.year != 0) set_folder_times(f.name.c_str(), &f.modification, nullptr, nullptr);
        if (f.has_mode && !os::apply_unix_mode(f.name.c_str(), f.mode)) refuse(f.name, StepRefusal::SystemError, os::last_error());
    }
    links_.clear();
    folders_.clear();
    return refused;
}

}  // namespace mv
