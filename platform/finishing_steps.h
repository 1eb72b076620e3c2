// What an extraction does last on a system that keeps Unix files faithfully
// (platform/posix; the Windows backend keeps nothing for the end):
// symbolic links are made after every file (so no file is ever written through
// one of them), then folders get their permission bits and times, deepest
// first, after their contents (a file created inside would change the time,
// and a folder without write permission would refuse its contents).
// A link is made with its target as stored, wherever it points, as real trees
// hold them; what stays out of bounds is a link whose own folder is a link, and
// every write, which never goes through one.
#pragma once
#include <cstdint>
#include <vector>

#include "platform/archive_time.h"

namespace mv {

enum class StepRefusal {
    ThroughLink,       // the name, or a folder on its way, is a symbolic link
    SystemError,       // the system refused; the code says why
};

// Called for every step that was not done; code is the system's error
// number for SystemError, else 0.
using StepReport = void (*)(void* context, const char* name, StepRefusal why, int code);

class FinishingSteps {
public:
    // name: the path as the file system takes it; inside: the same path
    // relative to the destination ('/' or '\' separated, no ".."); target:
    // the link's content as stored; modification: the link's own time
    // (year 0: none).
    void add_link(const char* name, const char* inside, const char* target, bool replace,
                  const ArchiveTime& modification);
    // A folder's time (year 0: none) and, when has_mode, its permission bits.
    void add_folder(const char* name, const ArchiveTime& modification, bool has_mode, uint32_t mode);

    // Makes the links, then finishes the folders; returns the number of steps
    // refused (each reported). The lists are empty afterwards.
    int32_t run(StepReport report, void* context);

    bool empty() const { return links_.empty() && folders_.empty(); }
    // Links made so far whose target is absolute or climbs out of the
    // destination (the user is told how many).
    uint32_t links_made_outside() const { return links_made_outside_; }

private:
    // Every name and target lives in one buffer of zero-terminated texts;
    // a step holds their offsets.
    struct Step {
        uint32_t name, inside, target;  // offsets into texts_ (inside/target: links only)
        bool is_link, replace, has_mode;
        uint32_t mode;
        uint32_t depth;  // folders: separators in the name
        ArchiveTime modification;
    };
    uint32_t keep(const char* text);
    const char* text(uint32_t at) const { return texts_.data() + at; }
    std::vector<char> texts_;
    std::vector<Step> links_;
    std::vector<Step> folders_;
    uint32_t links_made_outside_ = 0;
};

}  // namespace mv
