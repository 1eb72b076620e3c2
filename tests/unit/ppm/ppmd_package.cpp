// Runs the python3-ppmd package in a child interpreter.
#include "ppmd_package.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace mv::test {
namespace {

const char* python() {
    // An empty variable counts as unset.
    const char* p = std::getenv("MV_PPMD_PYTHON");
    return p != nullptr && *p != '\0' ? p : "/usr/bin/python3";
}

// With -c, sys.argv[1] is the first argument after the script, so the order here must match the
// string built in ppmd_package_encode. The flush comes inside the with block, while the output
// file is still open.
constexpr const char* kEncodeScript =
    "import sys, ppmd\n"
    "order, mem, src, dst = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3], sys.argv[4]\n"
    "data = open(src, 'rb').read()\n"
    "with open(dst, 'wb') as f:\n"
    "    enc = ppmd.Ppmd7Encoder(f, order, mem)\n"
    "    enc.encode(data)\n"
    "    enc.flush()\n";

// Takes one argument more than the encoder: the number of bytes to decode, placed between the
// source and destination paths.
constexpr const char* kDecodeScript =
    "import sys, ppmd\n"
    "order, mem, src, n, dst = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3], int(sys.argv[4]), sys.argv[5]\n"
    "with open(src, 'rb') as f:\n"
    "    out = ppmd.Ppmd7Decoder(f, order, mem).decode(n)\n"
    "open(dst, 'wb').write(out)\n";

// A temporary directory removed with its files on destruction.
class TempDir {
public:
    TempDir() {
        const char* base = std::getenv("TMPDIR");
        // mkdtemp needs the six trailing X characters and overwrites them in place, hence the
        // mutable data() below. On failure path_ stays empty, which ok() reports.
        std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/mv-ppmd-XXXXXX";
        if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
    }
    ~TempDir() {
        // The files go first because rmdir removes only an empty directory. A name that was
        // registered but never created just makes remove fail, which is ignored.
        for (const std::string& f : files_) std::remove(f.c_str());
        if (!path_.empty()) rmdir(path_.c_str());
    }
    bool ok() const { return !path_.empty(); }
    // Only registers the name for removal; the file itself is created by whoever writes to the
    // path.
    std::string file(const char* name) {
        files_.push_back(path_ + "/" + name);
        return files_.back();
    }

private:
    std::string path_;
    std::vector<std::string> files_;
};

bool write_file(const std::string& path, const std::vector<uint8_t>& data) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    const bool ok = std::fwrite(data.data(), 1, data.size(), f) == data.size();
    // fclose stands first so that it runs even after a short write, and so that an error in
    // flushing buffered data also counts as failure.
    return std::fclose(f) == 0 && ok;
}

bool read_file(const std::string& path, std::vector<uint8_t>& data) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return false;
    data.clear();
    uint8_t buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) data.insert(data.end(), buf, buf + n);
    std::fclose(f);
    return true;
}

std::string quoted(const std::string& s) { return "'" + s + "'"; }

// Runs the script with arguments (plain tokens: numbers and our own paths).
bool run_script(const char* script, const std::string& args) {
    // The script travels in an environment variable, so the shell does not parse its quotes and
    // newlines; the double quotes keep it one argument.
    const std::string command = std::string("'") + python() + "' -c \"$MV_PPMD_SCRIPT\" " + args + " 2>&1";
    // Must precede popen, since the child inherits the environment as it is at that moment.
    setenv("MV_PPMD_SCRIPT", script, 1);
    FILE* p = popen(command.c_str(), "r");
    if (p == nullptr) return false;
    // Passes the child's messages on to stderr until it closes its output; then pclose gives the
    // exit status.
    char line[512];
    while (std::fgets(line, sizeof line, p) != nullptr) std::fputs(line, stderr);
    return pclose(p) == 0;
}

}  // namespace

bool ppmd_package_available() {
    // Checked once per process; later changes to MV_PPMD_PYTHON do not alter the answer.
    static const bool available = [] {
        const std::string command = std::string("'") + python() + "' -c 'import ppmd' >/dev/null 2>&1";
        return std::system(command.c_str()) == 0;
    }();
    return available;
}

bool ppmd_package_encode(const std::vector<uint8_t>& data, unsigned order, uint32_t memory,
                         std::vector<uint8_t>& stream) {
    TempDir dir;
    if (!dir.ok()) return false;
    const std::string src = dir.file("data");
    const std::string dst = dir.file("stream");
    if (!write_file(src, data)) return false;
    const std::string args = std::to_string(order) + " " + std::to_string(memory) + " " + quoted(src) + " " + quoted(dst);
    // The result is read only after the script succeeded, so the caller's stream is left alone
    // when an earlier step fails.
    return run_script(kEncodeScript, args) && read_file(dst, stream);
}

bool ppmd_package_decode(const std::vector<uint8_t>& stream, unsigned order, uint32_t memory, size_t size,
                         std::vector<uint8_t>& data) {
    TempDir dir;
    if (!dir.ok()) return false;
    const std::string src = dir.file("stream");
    const std::string dst = dir.file("data");
    if (!write_file(src, stream)) return false;
    const std::string args = std::to_string(order) + " " + std::to_string(memory) + " " + quoted(src) + " " +
                             std::to_string(size) + " " + quoted(dst);
    return run_script(kDecodeScript, args) && read_file(dst, data);
}

}  // namespace mv::test
