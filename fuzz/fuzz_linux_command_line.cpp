// The Linux module's command line and the terminal's text helpers on any
// input: the bytes are split at zero bytes into arguments; the same bytes are
// a link name and target, a progress label, a start text and a typed path.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "control/linux_listing.h"
#include "control/linux_options.h"
#include "platform/link_target.h"
#include "ui/console/terminal_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> words;
    size_t at = 0;
    while (at <= text.size()) {
        size_t end = text.find('\0', at);
        if (end == std::string::npos) end = text.size();
        words.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    std::vector<const char*> args;
    for (const std::string& w : words) args.push_back(w.c_str());
    mv::LinuxOptions options;
    bool ok = mv::parse_linux_options(static_cast<int32_t>(args.size()), args.data(), options);
    // Every field stays terminated whatever the input.
    if (std::strlen(options.tail) >= sizeof options.tail || std::strlen(options.error) >= sizeof options.error ||
        std::strlen(options.target) >= sizeof options.target)
        __builtin_trap();
    if (!ok && !options.error[0]) __builtin_trap();

    const char* first = args[0];
    const char* second = args.size() > 1 ? args[1] : "";
    mv::link_target_stays_inside(first, second);
    for (int32_t width : {0, 1, 12, 40, 200}) {
        std::string line = mv::progress_line(static_cast<int32_t>(size % 130) - 10, first, width);
        if (width > 4 && mv::text_columns(line) > width - 1) __builtin_trap();
        mv::wrap_text(first, width);
    }
    char out[64];
    mv::expand_home(first, second, out, sizeof out);
    mv::ArchiveTime t;
    t.year = static_cast<uint32_t>(size);
    mv::list_line(size, t, first, mv::EntryKind::Link, second);
    return 0;
}
