// Linux forms of the installer actions. Programs are started with fork and
// exec (an ELF file or a "#!" script, never through a shell), documents are
// opened with xdg-open given the path as its one argument, folder trees are
// deleted by our own walk that never follows a symbolic link, the saved
// destinations live in a small text file under the user's configuration
// folder, and shortcuts are freedesktop .desktop files.
#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/os_actions.h"
#include "platform/os_secrets.h"

namespace mv::os {
namespace {

std::string local(const char* name) {
    std::string s = name ? name : "";
    for (char& c : s)
        if (c == '\\') c = '/';
    return s;
}

std::string home_folder() {
    const char* h = getenv("HOME");
    if (h && *h) return h;
    struct passwd* pw = getpwuid(getuid());
    return pw && pw->pw_dir ? pw->pw_dir : "/";
}

// An XDG base folder: the variable when it holds an absolute path, else the
// default under the home folder.
std::string xdg_folder(const char* variable, const char* fallback) {
    const char* v = getenv(variable);
    if (v && v[0] == '/') return v;
    return home_folder() + "/" + fallback;
}

bool exists(const std::string& path) {
    struct stat st;
    return !path.empty() && stat(path.c_str(), &st) == 0;
}

bool is_regular(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool has_program_header(const std::string& path) {
    if (!is_regular(path)) return false;
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    unsigned char head[4] = {};
    ssize_t n = read(fd, head, sizeof head);
    close(fd);
    if (n >= 4 && head[0] == 0x7F && head[1] == 'E' && head[2] == 'L' && head[3] == 'F') return true;
    return n >= 2 && head[0] == '#' && head[1] == '!';
}

void mkdirs(const std::string& path, mode_t mode) {
    for (size_t i = 1; i <= path.size(); ++i)
        if (i == path.size() || path[i] == '/') mkdir(path.substr(0, i).c_str(), mode);
}

// %NAME% references in a file name, as the Windows shell expands them.
std::string expand(const std::string& in) {
    std::string out;
    size_t i = 0;
    while (i < in.size()) {
        size_t close = in[i] == '%' ? in.find('%', i + 1) : std::string::npos;
        if (close == std::string::npos) {
            out += in[i++];
            continue;
        }
        std::string name = in.substr(i + 1, close - i - 1);
        const char* value = name.empty() ? nullptr : getenv(name.c_str());
        if (value) {
            out += value;
            i = close + 1;
        } else {
            out += in.substr(i, close - i);
            i = close;
        }
    }
    return out;
}

// The parameters as separate arguments: blanks separate them, double quotes
// group (two double quotes inside a quoted part give one); nothing else is
// special, so no shell ever sees them.
std::vector<std::string> split_arguments(const char* parameters) {
    std::vector<std::string> args;
    std::string current;
    bool in_arg = false, quoted = false;
    for (const char* p = parameters ? parameters : ""; *p; ++p) {
        char c = *p;
        if (c == '"') {
            if (quoted && p[1] == '"') {
                current += '"';
                ++p;
            } else {
                quoted = !quoted;
            }
            in_arg = true;
        } else if ((c == ' ' || c == '\t') && !quoted) {
            if (in_arg) args.push_back(current);
            current.clear();
            in_arg = false;
        } else {
            current += c;
            in_arg = true;
        }
    }
    if (in_arg) args.push_back(current);
    return args;
}

// A program name without a folder that is not in the current folder is
// looked for along PATH, as the shell would.
std::string find_on_path(const std::string& name) {
    if (name.find('/') != std::string::npos || exists(name)) return name;
    const char* path = getenv("PATH");
    std::string list = path ? path : "/usr/bin:/bin";
    size_t start = 0;
    while (start <= list.size()) {
        size_t end = list.find(':', start);
        if (end == std::string::npos) end = list.size();
        std::string folder = list.substr(start, end - start);
        std::string candidate = (folder.empty() ? "." : folder) + "/" + name;
        if (is_regular(candidate) && access(candidate.c_str(), X_OK) == 0) return candidate;
        start = end + 1;
    }
    return name;
}

// fork + exec; true when exec succeeded (a close-on-exec pipe carries the
// child's errno back when it did not).
bool spawn(const std::string& file, const std::vector<std::string>& args, pid_t* out, bool quiet) {
    int pipe_fds[2];
    if (pipe2(pipe_fds, O_CLOEXEC) != 0) return false;
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(file.c_str()));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = fork();
    if (pid < 0) {
        close(pipe_fds[0]);
        close(pipe_fds[1]);
        return false;
    }
    if (pid == 0) {
        restore_child_core_limit();
        // Answers for our own prompts come on a non-terminal standard input;
        // a started program must not take them.
        if (quiet || !isatty(0)) {
            int null_fd = open("/dev/null", O_RDWR);
            if (null_fd >= 0) {
                dup2(null_fd, 0);
                if (quiet) {
                    dup2(null_fd, 1);
                    dup2(null_fd, 2);
                }
            }
        }
        execvp(file.c_str(), argv.data());
        int error = errno;
        ssize_t ignored = write(pipe_fds[1], &error, sizeof error);
        (void)ignored;
        _exit(127);
    }
    close(pipe_fds[1]);
    int error = 0;
    ssize_t n;
    do {
        n = read(pipe_fds[0], &error, sizeof error);
    } while (n < 0 && errno == EINTR);
    close(pipe_fds[0]);
    if (n > 0) {
        waitpid(pid, nullptr, 0);
        return false;
    }
    *out = pid;
    return true;
}

void sleep_a_little(long ms) {
    struct timespec t{ms / 1000, (ms % 1000) * 1000000L};
    nanosleep(&t, nullptr);
}

// The saved destinations file: one "name<TAB>data" line per value, with
// backslash, tab, CR and LF written as \\ \t \r \n.
std::string saved_file() { return xdg_folder("XDG_CONFIG_HOME", ".config") + "/mossvik-sfx/destinations"; }

std::string escape_field(const std::string& s) {
    std::string out;
    for (char c : s) {
        switch (c) {
            case '\\': out += "\\\\"; break;
            case '\t': out += "\\t"; break;
            case '\r': out += "\\r"; break;
            case '\n': out += "\\n"; break;
            default: out += c;
        }
    }
    return out;
}

std::string unescape_field(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '\\' || i + 1 == s.size()) {
            out += s[i];
            continue;
        }
        char c = s[++i];
        out += c == 't' ? '\t' : c == 'r' ? '\r' : c == 'n' ? '\n' : c;
    }
    return out;
}

// Value names compare without regard to ASCII letter case, as on Windows.
bool same_name(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

struct SavedEntry {
    std::string name, data;
};

std::vector<SavedEntry> read_saved_entries() {
    std::vector<SavedEntry> entries;
    FILE* f = std::fopen(saved_file().c_str(), "rb");
    if (!f) return entries;
    std::string line;
    int ch;
    auto take = [&] {
        size_t tab = line.find('\t');
        if (!line.empty() && line[0] != '#' && tab != std::string::npos)
            entries.push_back({unescape_field(line.substr(0, tab)), unescape_field(line.substr(tab + 1))});
        line.clear();
    };
    while ((ch = std::fgetc(f)) != EOF) {
        if (ch == '\n') take();
        else line += static_cast<char>(ch);
    }
    if (!line.empty()) take();
    std::fclose(f);
    return entries;
}

bool write_file_atomically(const std::string& path, const std::string& text, mode_t mode) {
    std::string temp = path + ".new" + std::to_string(getpid());
    int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0) return false;
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n <= 0) {
            close(fd);
            unlink(temp.c_str());
            return false;
        }
        done += static_cast<size_t>(n);
    }
    if (close(fd) != 0 || rename(temp.c_str(), path.c_str()) != 0) {
        unlink(temp.c_str());
        return false;
    }
    return true;
}

// The desktop folder: $XDG_DESKTOP_DIR, else the entry of user-dirs.dirs,
// else ~/Desktop.
std::string desktop_folder() {
    const char* v = getenv("XDG_DESKTOP_DIR");
    if (v && v[0] == '/') return v;
    std::string home = home_folder();
    FILE* f = std::fopen((xdg_folder("XDG_CONFIG_HOME", ".config") + "/user-dirs.dirs").c_str(), "rb");
    if (f) {
        char line[4096];
        std::string found;
        while (std::fgets(line, sizeof line, f)) {
            const char* key = "XDG_DESKTOP_DIR=";
            if (std::strncmp(line, key, std::strlen(key)) != 0) continue;
            std::string value = line + std::strlen(key);
            while (!value.empty() && (value.back() == '\n' || value.back() == '\r')) value.pop_back();
            if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
            if (value.compare(0, 5, "$HOME") == 0) value = home + value.substr(5);
            if (!value.empty() && value[0] == '/') found = value;
        }
        std::fclose(f);
        if (!found.empty()) return found;
    }
    return home + "/Desktop";
}

// A value of the desktop-entry "string" type: backslash and control
// characters escaped.
std::string entry_string(const std::string& s) {
    std::string out;
    for (char c : s) {
        switch (c) {
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\t': out += "\\t"; break;
            case '\r': out += "\\r"; break;
            default: out += c;
        }
    }
    return out;
}

// One Exec argument: quoted when it holds a reserved character, with '"',
// '`', '$' and '\' escaped inside the quotes; '%' doubled (field codes).
std::string exec_argument(const std::string& a) {
    bool reserved = a.empty() || a.find_first_of(" \t\n\"'\\><~|&;$*?#()`") != std::string::npos;
    std::string out;
    if (reserved) out += '"';
    for (char c : a) {
        if (reserved && (c == '"' || c == '`' || c == '$' || c == '\\')) out += '\\';
        if (c == '%') out += '%';
        out += c;
    }
    if (reserved) out += '"';
    return out;
}

bool ends_with_nocase(const std::string& s, const char* suffix) {
    size_t n = std::strlen(suffix);
    return s.size() >= n && same_name(s.substr(s.size() - n), suffix);
}

}  // namespace

bool start_program(const char* file, const char* parameters, const char*, bool, ProcessHandle* process) {
    *process = kNoProcess;
    std::string name = expand(local(file));
    if (!name.empty() && !exists(name) && exists(name + ".exe")) name += ".exe";
    name = find_on_path(name);
    if (!exists(name)) return false;
    pid_t pid = 0;
    if (has_program_header(name)) {
        struct stat st;
        if (stat(name.c_str(), &st) == 0 && !(st.st_mode & S_IXUSR)) chmod(name.c_str(), st.st_mode | S_IXUSR);
        // A relative name gets "./" so exec does not look it up along PATH.
        if (name.find('/') == std::string::npos) name = "./" + name;
        if (!spawn(name, split_arguments(parameters), &pid, false)) return false;
    } else {
        if (!spawn("xdg-open", {name}, &pid, false)) return false;
    }
    *process = static_cast<ProcessHandle>(pid);
    return true;
}

void wait_for_input_idle(ProcessHandle, uint32_t) {}

// The status of the last process reaped by wait_for_process, for
// process_exit_code (one program is waited for at a time).
pid_t g_reaped_pid = 0;
int g_reaped_status = 0;

bool wait_for_process(ProcessHandle process, uint32_t ms) {
    if (process == kNoProcess) return true;
    pid_t pid = static_cast<pid_t>(process);
    if (pid == g_reaped_pid) return true;
    for (uint32_t waited = 0;; waited += 10) {
        int status = 0;
        pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid) {
            g_reaped_pid = pid;
            g_reaped_status = status;
        }
        if (r == pid || (r < 0 && errno == ECHILD)) return true;
        if (waited >= ms) return false;
        sleep_a_little(10);
    }
}

bool process_exit_code(ProcessHandle process, int32_t* code) {
    if (process == kNoProcess) return false;
    pid_t pid = static_cast<pid_t>(process);
    if (pid != g_reaped_pid) {
        int status = 0;
        pid_t r;
        do {
            r = waitpid(pid, &status, 0);
        } while (r < 0 && errno == EINTR);
        if (r != pid) return false;
        g_reaped_pid = pid;
        g_reaped_status = status;
    }
    if (!WIFEXITED(g_reaped_status)) return false;
    *code = WEXITSTATUS(g_reaped_status);
    return true;
}
// A folder the program's children still stand in can be removed all the
// same on Linux: the program itself is what is waited for.
bool wait_for_process_tree(ProcessHandle process, uint32_t ms) { return wait_for_process(process, ms); }

void close_process(ProcessHandle) {}

bool is_program_file(const char* name) { return has_program_header(local(name)); }

void discard_one_message() {}

namespace {

bool remove_tree_at(int parent, const char* name, int depth) {
    struct stat st;
    if (fstatat(parent, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return errno == ENOENT;
    if (!S_ISDIR(st.st_mode)) return unlinkat(parent, name, 0) == 0;
    if (depth > 256) return false;
    int fd = openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    // A folder without write permission (read-only in the archive) could
    // not lose its entries.
    if ((st.st_mode & S_IRWXU) != S_IRWXU) fchmod(fd, st.st_mode | S_IRWXU);
    DIR* dir = fdopendir(fd);
    if (!dir) {
        close(fd);
        return false;
    }
    std::vector<std::string> names;
    while (struct dirent* e = readdir(dir)) {
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.push_back(e->d_name);
    }
    for (const std::string& n : names) remove_tree_at(dirfd(dir), n.c_str(), depth + 1);
    closedir(dir);
    return unlinkat(parent, name, AT_REMOVEDIR) == 0;
}

}  // namespace

bool delete_tree(const char* folder) {
    std::string path = local(folder);
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    if (path.empty() || path == "/") return false;
    size_t slash = path.rfind('/');
    std::string parent = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (name == "." || name == "..") return false;
    int fd = open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    bool ok = remove_tree_at(fd, name.c_str(), 0);
    close(fd);
    return ok;
}

bool is_redirection(const char* name) {
    struct stat st;
    std::string path = local(name);
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

// A file in use can be deleted here, so nothing is left for a restart.
bool delete_at_reboot(const char*) { return false; }
bool delete_tree_at_reboot(const char*) { return false; }

bool program_files_folder(char* out, uint32_t capacity) {
    // With its separator, so that a name appended to it keeps one form.
    std::string folder = geteuid() == 0 ? std::string("/opt/") : home_folder() + "/.local/share/";
    if (folder.size() + 1 > capacity) return false;
    std::memcpy(out, folder.c_str(), folder.size() + 1);
    return true;
}

bool read_saved_destination(const char* value_name, char* out, uint32_t capacity) {
    for (const SavedEntry& e : read_saved_entries()) {
        if (!same_name(e.name, value_name)) continue;
        if (e.data.size() + 1 > capacity) return false;
        std::memcpy(out, e.data.c_str(), e.data.size() + 1);
        return true;
    }
    return false;
}

bool write_saved_destination(const char* value_name, const char* data) {
    std::vector<SavedEntry> entries = read_saved_entries();
    bool replaced = false;
    for (SavedEntry& e : entries) {
        if (same_name(e.name, value_name)) {
            e.data = data;
            replaced = true;
        }
    }
    if (!replaced) entries.push_back({value_name, data});
    std::string text = "# Destinations chosen in Mossvik SFX installers: value name, tab, folder\n";
    for (const SavedEntry& e : entries) text += escape_field(e.name) + "\t" + escape_field(e.data) + "\n";
    std::string path = saved_file();
    mkdirs(path.substr(0, path.rfind('/')), 0700);
    return write_file_atomically(path, text, 0600);
}

bool shortcut_folder(ShortcutPlace place, char* out, uint32_t capacity) {
    std::string folder;
    switch (place) {
        case ShortcutPlace::Programs:
        case ShortcutPlace::StartMenu: folder = xdg_folder("XDG_DATA_HOME", ".local/share") + "/applications"; break;
        case ShortcutPlace::Startup: folder = xdg_folder("XDG_CONFIG_HOME", ".config") + "/autostart"; break;
        case ShortcutPlace::Desktop: folder = desktop_folder(); break;
    }
    if (folder.size() + 2 > capacity) return false;
    folder += '/';
    std::memcpy(out, folder.c_str(), folder.size() + 1);
    return true;
}

bool create_shortcut(const ShortcutRequest& r) {
    std::string link = local(r.link_file);
    if (ends_with_nocase(link, ".lnk")) link.resize(link.size() - 4);
    size_t slash = link.rfind('/');
    std::string name = link.substr(slash == std::string::npos ? 0 : slash + 1);
    link += ".desktop";

    std::string target = local(r.target);
    std::string exec;
    if (has_program_header(target)) {
        exec = exec_argument(target);
        for (const std::string& a : split_arguments(r.arguments)) {
            exec += ' ';
            exec += exec_argument(a);
        }
    } else {
        exec = "xdg-open ";
        exec += exec_argument(target);
    }
    std::string icon = local(r.icon);
    if (!icon.empty() && icon[0] != '/' && exists(icon)) {
        char cwd[4096];
        if (getcwd(cwd, sizeof cwd)) icon = std::string(cwd) + "/" + icon;
    }
    std::string text = "[Desktop Entry]\nType=Application\nVersion=1.0\n";
    text += "Name=" + entry_string(name) + "\n";
    if (r.description && *r.description) text += "Comment=" + entry_string(r.description) + "\n";
    text += "Exec=" + entry_string(exec) + "\n";
    if (!icon.empty()) text += "Icon=" + entry_string(icon) + "\n";
    if (r.working_folder && *r.working_folder) text += "Path=" + entry_string(local(r.working_folder)) + "\n";
    text += r.in_terminal ? "Terminal=true\n" : "Terminal=false\n";

    // Launchers on the desktop run only when marked executable (and, for
    // some desktops, trusted through the file's metadata).
    std::string desktop = desktop_folder() + "/";
    bool on_desktop = link.compare(0, desktop.size(), desktop) == 0;
    if (!write_file_atomically(link, text, on_desktop ? 0755 : 0644)) return false;
    if (on_desktop) {
        std::string gio = find_on_path("gio");
        pid_t pid = 0;
        if (gio != "gio" && spawn(gio, {"set", link, "metadata::trusted", "true"}, &pid, true) &&
            !wait_for_process(pid, 2000)) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
    return true;
}

void notify_folder_changed(const char*) {}

}  // namespace mv::os
