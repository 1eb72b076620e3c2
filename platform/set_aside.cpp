#include "platform/set_aside.h"

#include <cstring>

#include "common/text_format.h"
#include "platform/creation_journal.h"
#include "platform/encodings.h"
#include "platform/install_record_format.h"
#include "platform/os.h"
#include "platform/text_copy.h"

namespace mv {

bool set_aside(const char* name, const char16_t* wide_name) {
    if (!creation_journal_kept() || !name || !name[0]) return false;
    // A name the narrow form cannot carry cannot be renamed by it either.
    if (wide_name && wide_name[0]) {
        char back[1024];
        if (!wide_to_ansi(wide_name, back, sizeof back) || std::strcmp(back, name) != 0) return false;
    }
    // Only a file of its own is moved away. A folder stays (a file cannot
    // take its place); a link or a file with other names is replaced in
    // place as before, by our own file: a rename of a link is not a rename
    // of the link itself on every system (Wine follows it), and the other
    // names of a file would keep the old data anyway.
    if (!os::is_plain_file(name)) return false;
    char aside[1100];
    for (int n = 1; n < 100; ++n) {
        char number[16] = "";
        if (n > 1) format_decimal(n, number);
        format_text(aside, sizeof aside, "%s%s%s", name, kAsideSuffix, number);
        if (std::strlen(aside) >= 1023) return false;
        if (os::get_attributes(aside, nullptr) != os::kInvalidAttributes || os::is_link(aside, nullptr)) continue;
        // Noted first: a record on disk then knows of the aside before it exists.
        // Unnoted (no memory for it), the file is replaced in place instead.
        if (!note_set_aside(aside, name)) return false;
        return os::move_file(name, aside);
    }
    return false;
}

}  // namespace mv
