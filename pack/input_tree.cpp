/*
 * Expands command-line paths into a flat list of files, folders and links with their archive
 * names. collect_inputs derives a name for each argument and hands it to walk, which records one
 * item and, for a folder, goes through walk_folder back into walk for each child. Trouble with a
 * single path is noted as a problem and the walk goes on; a false return means w.error is set, and
 * it unwinds the whole recursion. order_for_solid can then rearrange the finished list.
 */
#include "pack/input_tree.h"

#include <dirent.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <utility>

namespace mv::pack {

namespace {

// State of one collect_inputs call. The indexes in names stay right only while out is appended to
// and not reordered, and items that were in out before the call take no part in the check for
// double names.
struct Walk {
    const InputOptions& options;
    std::vector<InputItem>& out;
    std::vector<InputProblem>& problems;
    std::map<std::string, size_t> names;  // archive name -> index in out
    std::set<std::pair<dev_t, ino_t>> open_folders;  // followed links: loop guard
    std::string error;
};

// An empty a gives b alone, so names at the top level get no leading slash.
std::string join(const std::string& a, const std::string& b) {
    if (a.empty()) return b;
    if (a.back() == '/') return a + b;
    return a + "/" + b;
}

void problem(Walk& w, const std::string& path, const std::string& reason) { w.problems.push_back({path, reason}); }

// Adds one item; false on a name given twice (not two folders).
bool add(Walk& w, InputItem item) {
    auto found = w.names.find(item.name);
    if (found != w.names.end()) {
        const InputItem& first = w.out[found->second];
        // A folder met again adds no second item, but its contents are still walked, so two inputs
        // can fill the same folder as long as their files differ in name.
        if (first.kind == InputKind::Folder && item.kind == InputKind::Folder) return true;
        w.error = "two inputs give the name " + shown_name(item.name) + ": " + shown_name(first.path) + " and " +
                  shown_name(item.path);
        return false;
    }
    w.names.emplace(item.name, w.out.size());
    w.out.push_back(std::move(item));
    return true;
}

bool walk(Walk& w, const std::string& path, const std::string& name, bool top);

bool walk_folder(Walk& w, const std::string& path, const std::string& prefix) {
    DIR* d = opendir(path.c_str());
    // An unreadable folder costs only its contents: the item walk added for it stays in the list.
    if (!d) {
        problem(w, path, std::strerror(errno));
        return true;
    }
    std::vector<std::string> children;
    // readdir returns null both at the end and on an error, and only errno tells them apart. It is
    // saved before closedir can change it, and the children read up to an error are still walked.
    errno = 0;
    while (dirent* e = readdir(d)) {
        if (!std::strcmp(e->d_name, ".") || !std::strcmp(e->d_name, "..")) continue;
        children.push_back(e->d_name);
    }
    const int read_error = errno;
    // The names are collected first so that the handle is closed before the recursion; a deep tree
    // then holds no more than one folder open at a time.
    closedir(d);
    if (read_error) problem(w, path, std::strerror(read_error));
    std::sort(children.begin(), children.end());
    for (const std::string& c : children)
        if (!walk(w, join(path, c), join(prefix, c), false)) return false;
    return true;
}

bool walk(Walk& w, const std::string& path, const std::string& name, bool top) {
    // Tested before the stat, so an excluded path that can't be read raises no problem, and an
    // excluded folder drops out with its whole subtree.
    if (!name.empty() && is_excluded(w.options.excludes, name)) return true;
    struct stat st;
    const bool follow = w.options.follow_links;
    if ((follow ? stat(path.c_str(), &st) : lstat(path.c_str(), &st)) != 0) {
        problem(w, path, std::strerror(errno));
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
    item.mode = static_cast<uint32_t>(st.st_mode);
    item.mtime_sec = st.st_mtim.tv_sec;
    item.mtime_nsec = static_cast<uint32_t>(st.st_mtim.tv_nsec);
    item.device = static_cast<uint64_t>(st.st_dev);
    item.inode = static_cast<uint64_t>(st.st_ino);
    if (S_ISDIR(st.st_mode)) {
        item.kind = InputKind::Folder;
        // Device and inode identify a folder whatever path led to it. With a/l linking to a, the
        // id of a is still open when a/l is reached, so the link is reported before add and leaves
        // no item.
        const auto id = std::make_pair(st.st_dev, st.st_ino);
        if (follow && w.open_folders.count(id)) {
            problem(w, path, "the link leads back into a folder that holds it");
            return true;
        }
        if (!name.empty() && !add(w, item)) return false;
        w.open_folders.insert(id);
        const bool ok = walk_folder(w, path, name);
        // Only folders still being walked count as open. Two links side by side to one folder are
        // therefore both packed.
        w.open_folders.erase(id);
        return ok;
    }
    if (S_ISLNK(st.st_mode)) {
        char target[4096];
        const ssize_t n = readlink(path.c_str(), target, sizeof target);
        if (n < 0) {
            problem(w, path, std::strerror(errno));
            return true;
        }
        // readlink adds no terminator and cuts a long target silently, so a completely filled
        // buffer counts as too long; 4095 bytes is the longest target accepted.
        if (static_cast<size_t>(n) >= sizeof target) {
            problem(w, path, "the link's target is too long");
            return true;
        }
        item.kind = InputKind::Link;
        item.link_target.assign(target, static_cast<size_t>(n));
        item.size = n;
        return add(w, item);
    }
    if (!S_ISREG(st.st_mode)) {
        // Devices, sockets and pipes have no data to store; named on the
        // command line they are a problem, inside a folder they are left out
        // as tar does with sockets.
        if (top) problem(w, path, "not a regular file, folder or link");
        return true;
    }
    item.size = st.st_size;
    return add(w, item);
}

// The archive name of a command-line path, or false for a ".." part.
bool name_of_argument(const std::string& arg, std::string& name, bool& contents) {
    name.clear();
    size_t i = 0;
    // Empty and "." parts vanish: "./src//lib/" gives the name "src/lib", and "/etc/hosts" gives
    // "etc/hosts".
    while (i <= arg.size()) {
        size_t j = arg.find('/', i);
        if (j == std::string::npos) j = arg.size();
        const std::string part = arg.substr(i, j - i);
        if (part == "..") return false;
        if (!part.empty() && part != ".") name = join(name, part);
        i = j + 1;
    }
    // A trailing slash, or a path such as "." that leaves no name, asks for the folder's contents
    // without an item for the folder itself.
    contents = name.empty() || arg.back() == '/';
    return true;
}

}  // namespace

bool is_excluded(const std::vector<std::string>& patterns, const std::string& name) {
    for (const std::string& p : patterns) {
        if (p.find('/') != std::string::npos) {
            std::string trimmed = p;
            while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
            if (fnmatch(trimmed.c_str(), name.c_str(), FNM_PATHNAME) == 0) return true;
            continue;
        }
        size_t i = 0;
        while (i <= name.size()) {
            size_t j = name.find('/', i);
            if (j == std::string::npos) j = name.size();
            if (fnmatch(p.c_str(), name.substr(i, j - i).c_str(), 0) == 0) return true;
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
    // An int, so that the byte 0xFF stays distinct from EOF.
    int c;
    auto flush = [&] {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty() && line[0] != '#') out.push_back(line);
        line.clear();
    };
    while ((c = std::fgetc(f)) != EOF) {
        if (c == '\n') flush();
        else line.push_back(static_cast<char>(c));
    }
    // Takes a last line without a newline; after a final newline the line is empty and nothing is
    // added.
    flush();
    const bool ok = !std::ferror(f);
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
        // Smallest code point that needs each length, which rejects overlong forms: C0 AF decodes
        // to 0x2F, below 0x80. Surrogates are refused as well, such as ED A0 80, which decodes to
        // 0xD800.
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
        // The base folder changes only where the item is read from; the archive name still comes
        // from the argument alone.
        if (!options.base_dir.empty() && arg[0] != '/') path = join(options.base_dir, arg);
        if (contents) {
            struct stat st;
            // stat follows links, so a link to a folder written with a trailing slash is packed as
            // that folder's contents even when links are not followed.
            const bool is_folder = stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
            if (is_folder) {
                if (!walk_folder(w, path, "")) break;
                continue;
            }
        }
        if (!walk(w, path, name, true)) break;
    }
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
        // A dot before the last slash belongs to a folder: "v1.2/readme" has no extension.
        if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return std::string();
        std::string e = name.substr(dot + 1);
        for (char& c : e) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        return e;
    };
    std::stable_sort(items.begin(), items.end(), [&](const InputItem& a, const InputItem& b) {
        const bool fa = a.kind == InputKind::Folder, fb = b.kind == InputKind::Folder;
        // Folders come first and compare equal to each other, so the stable sort keeps them in
        // walk order, each parent ahead of its subfolders.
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
            // The loop's own ++i steps over the last byte of the character.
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
