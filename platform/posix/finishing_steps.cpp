#include "platform/finishing_steps.h"

#include <cstring>

#include "platform/file_system.h"
#include "platform/link_target.h"
#include "platform/os_modes.h"

namespace mv {
namespace {

// Folder depth of a '/' separated path, for the deepest-first order.
uint32_t depth_of(const char* path) {
    uint32_t n = 0;
    for (const char* p = path; *p; ++p)
        if (*p == '/') ++n;
    return n;
}

}  // namespace

uint32_t FinishingSteps::keep(const char* text) {
    uint32_t at = static_cast<uint32_t>(texts_.size());
    for (const char* p = text ? text : ""; *p; ++p) texts_.push_back(*p == '\\' ? '/' : *p);
    texts_.push_back(0);
    return at;
}

void FinishingSteps::add_link(const char* name, const char* inside, const char* target, bool replace,
                              const ArchiveTime& modification) {
    Step s = {};
    s.name = keep(name);
    s.inside = keep(inside);
    // The target is kept as stored: a backslash in it is part of a name.
    s.target = static_cast<uint32_t>(texts_.size());
    texts_.insert(texts_.end(), target, target + std::strlen(target) + 1);
    s.is_link = true;
    s.replace = replace;
    s.modification = modification;
    links_.push_back(s);
}

void FinishingSteps::add_folder(const char* name, const ArchiveTime& modification, bool has_mode, uint32_t mode) {
    Step s = {};
    s.name = keep(name);
    s.depth = depth_of(text(s.name));
    s.has_mode = has_mode;
    s.mode = mode;
    s.modification = modification;
    folders_.push_back(s);
}

int32_t FinishingSteps::run(StepReport report, void* context) {
    int32_t refused = 0;
    auto refuse = [&](const char* name, StepRefusal why, int code) {
        ++refused;
        if (report) report(context, name, why, code);
    };
    char parent[1024];
    for (const Step& l : links_) {
        const char* name = text(l.name);
        // The folders on the way must be real folders: a link made earlier,
        // or planted before the run, would carry this one elsewhere.
        const char* slash = std::strrchr(name, '/');
        size_t n = slash ? static_cast<size_t>(slash - name) : 0;
        if (n >= sizeof parent) n = sizeof parent - 1;
        std::memcpy(parent, name, n);
        parent[n] = 0;
        if (n > 0 && os::path_has_link(parent)) {
            refuse(name, StepRefusal::ThroughLink, 0);
            continue;
        }
        int code = os::create_symbolic_link(text(l.target), name, l.replace);
        if (code != 0) {
            refuse(name, StepRefusal::SystemError, code);
            continue;
        }
        if (!link_target_stays_inside(text(l.inside), text(l.target))) ++links_made_outside_;
        // The link's own time, as tar keeps it: set on the name itself (the
        // seam never follows the last component), not on its target.
        uint64_t m = 0;
        if (l.modification.year != 0 && time_to_filetime(l.modification, &m)) os::set_folder_times(name, &m, nullptr, nullptr);
    }
    // Deepest first, in the archive's order among folders of one depth.
    uint32_t deepest = 0;
    for (const Step& f : folders_)
        if (f.depth > deepest) deepest = f.depth;
    for (uint32_t d = deepest + 1; d-- > 0;) {
        for (const Step& f : folders_) {
            if (f.depth != d) continue;
            const char* name = text(f.name);
            if (os::path_has_link(name)) {
                refuse(name, StepRefusal::ThroughLink, 0);
                continue;
            }
            if (f.modification.year != 0) set_folder_times(name, &f.modification, nullptr, nullptr);
            if (f.has_mode && !os::apply_unix_mode(name, f.mode)) refuse(name, StepRefusal::SystemError, os::last_error());
        }
    }
    links_.clear();
    folders_.clear();
    texts_.clear();
    return refused;
}

}  // namespace mv
