/*
 * Turns command-line paths into a flat list of items to pack. collect_inputs works out the archive
 * name of each argument, then walk and walk_folder call each other down the tree, and add appends
 * each accepted item. They share one Walk, which holds the caller's output lists, the names taken
 * so far and the folders now being entered. A path that cannot be packed goes on the problem list
 * and the walk continues; a false return ends it. The other functions handle exclude patterns,
 * UTF-8 checks, solid ordering and printable names.
 */
#include "pack/input_tree.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <utility>

#include "platform/os_modes.h"
#include "platform/os_tree.h"

namespace mv::pack {

namespace {

struct Walk {
    const InputOptions& options;
    std::vector<InputItem>& out;
    std::vector<InputProblem>& problems;
    // The indexes hold because out only grows during a walk; reordering it before the walk ends
    // would break them.
    std::map<std::string, size_t> names;  // archive name -> index in out
    std::set<std::pair<uint64_t, uint64_t>> open_folders;  // followed links: loop guard
    std::string error;
};

// An empty first part adds no separator, so names at the archive root get no leading slash.
std::string join(const std::string& a, const std::string& b) {
    if (a.empty()) return b;
    if (a.back() == '/') return a + b;
    return a + "/" + b;
}

void problem(Walk& w, const std::string& path, const std::string& reason) { w.problems.push_back({path, reason}); }

// The system's words for an error code.
std::string reason(int code) {
    char text[256];
    os::error_reason(code, text, sizeof text);
    return text;
}

// Adds one item; false on a name given twice (not two folders).
bool add(Walk& w, InputItem item) {
    auto found = w.names.find(item.name);
    if (found != w.names.end()) {
        const InputItem& first = w.out[found->second];
        // The second folder adds no entry, so the first one's mode and times stand, but its
        // children are still walked and checked for clashes.
        if (first.kind == InputKind::Folder && item.kind == InputKind::Folder) return true;
        w.error = "two inputs give the name " + shown_name(item.name) + ": " + shown_name(first.path) + " and " +
                  shown_name(item.path);
        return false;
    }
    // The index must be taken before the push, and the name read before the item is moved from.
    w.names.emplace(item.name, w.out.size());
    w.out.push_back(std::move(item));
    return true;
}

bool walk(Walk& w, const std::string& path, const std::string& name, bool top);

bool walk_folder(Walk& w, const std::string& path, const std::string& prefix) {
    std::vector<std::string> children;
    const int read_error = os::folder_names(path.c_str(), children);
    if (read_error) problem(w, path, reason(read_error));
    // Sorting by bytes makes the item order independent of the order in which the system lists a
    // folder.
    std::sort(children.begin(), children.end());
    for (const std::string& c : children)
        if (!walk(w, join(path, c), join(prefix, c), false)) return false;
    return true;
}

bool walk(Walk& w, const std::string& path, const std::string& name, bool top) {
    // Tested before the status call, so an excluded path raises no problem even if unreadable, and
    // an excluded folder is never entered.
    if (!name.empty() && is_excluded(w.options.excludes, name)) return true;
    os::NodeStatus st;
    const bool follow = w.options.follow_links;
    if (const int code = os::node_status(path.c_str(), follow, st)) {
        problem(w, path, reason(code));
        return true;
    }
    if (!name.empty()) {
        if (!valid_utf8(name)) {
            problem(w, path, "the name is not valid UTF-8; rename it to pack it");
            return true;
        }
        if (name.find('\\') != std::string::npos) {
            problem(w, path, "the name holds a backslash, the archive's folder separator");
            return true;
        }
    }
    InputItem item;
    item.path = path;
    item.name = name;
    item.mode = st.mode;
    item.mtime_sec = st.mtime_sec;
    item.mtime_nsec = st.mtime_nsec;
    item.device = st.device;
    item.inode = st.inode;
    if (st.kind == os::NodeKind::folder) {
        item.kind = InputKind::Folder;
        const auto id = std::make_pair(st.device, st.inode);
        // open_folders holds only the folders on the way down to this one. With a/b linking to a,
        // the pair for a is still there when a/b is reached, so the walk stops before adding it.
        if (follow && w.open_folders.count(id)) {
            problem(w, path, "the link leads back into a folder that holds it");
            return true;
        }
        if (!name.empty() && !add(w, item)) return false;
        w.open_folders.insert(id);
        const bool ok = walk_folder(w, path, name);
        // Removed on the way out, so two links side by side to one folder are both stored and only
        // a true loop is refused.
        w.open_folders.erase(id);
        return ok;
    }
    if (st.kind == os::NodeKind::link) {
        char target[4096];
        int error = 0;
        const int64_t n = os::read_link(path.c_str(), target, sizeof target, error);
        if (n < 0) {
            problem(w, path, reason(error));
            return true;
        }
        // A result that fills the buffer may have been cut short, so it is refused rather than
        // stored as a wrong target.
        if (static_cast<size_t>(n) >= sizeof target) {
            problem(w, path, "the link's target is too long");
            return true;
        }
        item.kind = InputKind::Link;
        item.link_target.assign(target, static_cast<size_t>(n));
        item.size = n;
        return add(w, item);
    }
    if (st.kind != os::NodeKind::file) {
        // Devices, sockets and pipes have no data to store; named on the
        // command line they are a problem, inside a folder they are left out
        // as tar does with sockets.
        if (top) problem(w, path, "not a regular file, folder or link");
        return true;
    }
    item.size = st.size;
    return add(w, item);
}

// The archive name of a command-line path, or false for a ".." part.
bool name_of_argument(const std::string& arg, std::string& name, bool& contents) {
    // "./a//b/" splits into ".", "a", "", "b" and "", which gives the name a/b with contents set
    // by the trailing slash.
    name.clear();
    size_t i = 0;
    while (i <= arg.size()) {
        size_t j = arg.find('/', i);
        if (j == std::string::npos) j = arg.size();
        const std::string part = arg.substr(i, j - i);
        if (part == "..") return false;
        if (!part.empty() && part != ".") name = join(name, part);
        i = j + 1;
    }
    contents = name.empty() || arg.back() == '/';
    return true;
}

}  // namespace

bool is_excluded(const std::vector<std::string>& patterns, const std::string& name) {
    for (const std::string& p : patterns) {
        if (p.find('/') != std::string::npos) {
            // The slash decides the kind of match before it is trimmed: "build/" is compared as
            // "build" with the whole name, so it does not exclude src/build.
            std::string trimmed = p;
            while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
            if (os::shell_pattern_match(trimmed.c_str(), name.c_str(), true)) return true;
            continue;
        }
        size_t i = 0;
        while (i <= name.size()) {
            size_t j = name.find('/', i);
            if (j == std::string::npos) j = name.size();
            if (os::shell_pattern_match(p.c_str(), name.substr(i, j - i).c_str(), false)) return true;
            i = j + 1;
        }
    }
    return false;
}

bool read_pattern_file(const std::string& path, std::vector<std::string>& out, std::string& reason) {
    FILE* f = path == "-" ? stdin : std::fopen(path.c_str(), "r");
    if (!f) {
        reason = std::strerror(errno);
        return false;
    }
    std::string line;
    int c;
    auto flush = [&] {
        // The carriage return goes first, so a blank line with a CRLF ending counts as empty.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty() && line[0] != '#') out.push_back(line);
        line.clear();
    };
    while ((c = std::fgetc(f)) != EOF) {
        if (c == '\n') flush();
        else line.push_back(static_cast<char>(c));
    }
    // Takes a last line that has no newline; after a final newline the line is empty and nothing
    // is added.
    flush();
    const bool ok = !std::ferror(f);
    // Read before fclose, which may change errno. Patterns read before the failure stay in out.
    if (!ok) reason = std::strerror(errno);
    if (f != stdin) std::fclose(f);
    return ok;
}

bool valid_utf8(const std::string& s) {
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    const size_t n = s.size();
    for (size_t i = 0; i < n;) {
        const unsigned char c = p[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        size_t len;
        uint32_t cp;
        if ((c & 0xE0) == 0xC0) len = 2, cp = c & 0x1F;
        else if ((c & 0xF0) == 0xE0) len = 3, cp = c & 0x0F;
        else if ((c & 0xF8) == 0xF0) len = 4, cp = c & 0x07;
        else return false;
        if (i + len > n) return false;
        for (size_t k = 1; k < len; ++k) {
            if ((p[i + k] & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (p[i + k] & 0x3F);
        }
        // Smallest code point for each length, which rejects overlong forms: C0 AF decodes to
        // 0x2F, below the 0x80 that two bytes require. The upper bound also catches lead bytes F5
        // to F7, which pass the mask test above.
        static const uint32_t kLeast[5] = {0, 0, 0x80, 0x800, 0x10000};
        if (cp < kLeast[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        i += len;
    }
    return true;
}

bool collect_inputs(const std::vector<std::string>& paths, const InputOptions& options,
                    std::vector<InputItem>& out, std::vector<InputProblem>& problems, std::string& error) {
    Walk w{options, out, problems, {}, {}, {}};
    for (const std::string& arg : paths) {
        std::string name;
        bool contents = false;
        if (arg.empty() || !name_of_argument(arg, name, contents)) {
            error = shown_name(arg);
            error.append(": a path with a \"..\" part would leave the destination folder; use -C");
            return false;
        }
        std::string path = arg;
        if (!options.base_dir.empty() && arg[0] != '/') path = join(options.base_dir, arg);
        if (contents) {
            os::NodeStatus st;
            // Follows links whatever the option says, so "link/" stands for the contents of the
            // folder it points to. Anything but a folder falls through to walk.
            const bool is_folder = os::node_status(path.c_str(), true, st) == 0 && st.kind == os::NodeKind::folder;
            if (is_folder) {
                if (!walk_folder(w, path, "")) break;
                continue;
            }
        }
        if (!walk(w, path, name, true)) break;
    }
    // A break above always comes from add, which has set w.error by then; plain problems never
    // reach this.
    if (!w.error.empty()) {
        error = w.error;
        return false;
    }
    return true;
}

void order_for_solid(std::vector<InputItem>& items) {
    auto extension = [](const std::string& name) {
        const size_t slash = name.rfind('/');
        const size_t dot = name.rfind('.');
        // A dot before the last slash belongs to a folder name: "v1.2/readme" has no extension,
        // while ".profile" has "profile".
        if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return std::string();
        std::string e = name.substr(dot + 1);
        for (char& c : e) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        return e;
    };
    std::stable_sort(items.begin(), items.end(), [&](const InputItem& a, const InputItem& b) {
        const bool fa = a.kind == InputKind::Folder, fb = b.kind == InputKind::Folder;
        // Two folders compare equal, so the stable sort keeps their walked order, in which a
        // parent comes before its subfolders.
        if (fa || fb) return fa && !fb;
        const std::string ea = extension(a.name), eb = extension(b.name);
        if (ea != eb) return ea < eb;
        return a.name < b.name;
    });
}

std::string shown_name(const std::string& name) {
    if (valid_utf8(name)) {
        bool plain = true;
        for (unsigned char c : name) plain = plain && c >= 0x20 && c != 0x7F;
        if (plain) return name;
    }
    std::string s;
    for (size_t i = 0; i < name.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(name[i]);
        // Keep a valid multi-byte character whole; escape the rest.
        size_t len = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
        if (len > 1 && i + len <= name.size() && valid_utf8(name.substr(i, len))) {
            s += name.substr(i, len);
            // The loop's own increment steps over the last byte of the character.
            i += len - 1;
        } else if (c >= 0x20 && c < 0x7F) {
            s += static_cast<char>(c);
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02x", c);
            s += hex;
        }
    }
    return s;
}

}  // namespace mv::pack
