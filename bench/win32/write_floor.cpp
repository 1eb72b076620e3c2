// The floor of an install under Wine: the bare system calls that make the
// files of a tree, and nothing else. For every line of a list ("SIZE NAME",
// the name relative to the destination with '\' between its parts) it makes
// the folders on the way that it has not made yet (CreateDirectoryW), then
// the file (CreateFileW, CREATE_ALWAYS), writes SIZE bytes in 64 KiB pieces
// (WriteFile, the module's piece for stored entries) and closes it. No
// reading, no checksum, no window: whatever the module spends above this
// is its own work. bench/bench_win_install.sh runs it against the module.
//
//   write_floor LIST DESTINATION
// Output: "files N bytes B seconds S"; exit code 1 when a call fails.
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr DWORD kPiece = 65536;

bool make_folders_on_the_way(std::vector<wchar_t>& path, std::vector<wchar_t>& made) {
    // Folders are made in list order, so only the part that differs from the
    // last file's folder can be new.
    size_t common = 0;
    while (common < made.size() && common < path.size() && made[common] == path[common]) ++common;
    for (size_t i = common; i < path.size(); ++i) {
        if (path[i] != L'\\') continue;
        path[i] = 0;
        BOOL ok = CreateDirectoryW(path.data(), nullptr);
        DWORD error = ok ? 0 : GetLastError();
        path[i] = L'\\';
        if (!ok && error != ERROR_ALREADY_EXISTS) return false;
    }
    size_t folder = path.size();
    while (folder > 0 && path[folder - 1] != L'\\') --folder;
    made.assign(path.begin(), path.begin() + static_cast<std::ptrdiff_t>(folder));
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: write_floor LIST DESTINATION\n");
        return 2;
    }
    FILE* list = std::fopen(argv[1], "rb");
    if (!list) {
        std::fprintf(stderr, "cannot read %s\n", argv[1]);
        return 2;
    }
    if (!SetCurrentDirectoryA(argv[2])) {
        std::fprintf(stderr, "cannot enter %s\n", argv[2]);
        return 2;
    }
    static char piece[kPiece];
    std::memset(piece, 'x', sizeof piece);
    std::vector<wchar_t> path, made;
    char line[4096];
    uint64_t files = 0, bytes = 0;
    LARGE_INTEGER frequency, start, end;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&start);
    while (std::fgets(line, sizeof line, list)) {
        char* name = nullptr;
        unsigned long long size = std::strtoull(line, &name, 10);
        while (*name == ' ') ++name;
        size_t length = std::strcspn(name, "\r\n");
        name[length] = 0;
        if (!length) continue;
        int units = MultiByteToWideChar(CP_UTF8, 0, name, -1, nullptr, 0);
        if (units <= 0) return 1;
        path.resize(static_cast<size_t>(units));
        MultiByteToWideChar(CP_UTF8, 0, name, -1, path.data(), units);
        path.pop_back();  // the terminator goes back on below
        if (!make_folders_on_the_way(path, made)) {
            std::fprintf(stderr, "cannot make the folders of %s\n", name);
            return 1;
        }
        path.push_back(0);
        // The module's own call for a new file.
        HANDLE file = CreateFileW(path.data(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
        if (file == INVALID_HANDLE_VALUE) {
            std::fprintf(stderr, "cannot create %s\n", name);
            return 1;
        }
        for (unsigned long long left = size; left > 0;) {
            DWORD step = left < kPiece ? static_cast<DWORD>(left) : kPiece;
            DWORD written = 0;
            if (!WriteFile(file, piece, step, &written, nullptr) || written != step) {
                std::fprintf(stderr, "cannot write %s\n", name);
                return 1;
            }
            left -= step;
        }
        CloseHandle(file);
        ++files;
        bytes += size;
    }
    QueryPerformanceCounter(&end);
    std::fclose(list);
    double seconds = double(end.QuadPart - start.QuadPart) / double(frequency.QuadPart);
    std::printf("files %llu bytes %llu seconds %.3f\n", static_cast<unsigned long long>(files),
                static_cast<unsigned long long>(bytes), seconds);
    return 0;
}
