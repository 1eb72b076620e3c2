#include "term_progress.h"

#include <chrono>
#include <cstring>
#include <string>

#include "platform/os_terminal.h"

namespace mv::cli {

namespace {

double now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

int width_of(std::FILE* f) {
    const int32_t columns = os::terminal_columns(f);
    return columns > 0 ? columns : 80;
}

void format_duration(char* out, size_t capacity, double s) {
    // Rounds to the nearest second: 59.6 becomes 60 and prints as "1:00".
    const long t = static_cast<long>(s + 0.5);
    if (t >= 3600) std::snprintf(out, capacity, "%ld:%02ld:%02ld", t / 3600, t / 60 % 60, t % 60);
    else std::snprintf(out, capacity, "%ld:%02ld", t / 60, t % 60);
}

}  // namespace

void format_bytes(char* out, size_t capacity, uint64_t b) {
    // Units are decimal and change at ten of the larger one, so 9999 stays "9999 B" and 10000
    // becomes "10 KB".
    if (b >= 10ull * 1000 * 1000) std::snprintf(out, capacity, "%.1f MB", static_cast<double>(b) / 1e6);
    else if (b >= 10ull * 1000) std::snprintf(out, capacity, "%.0f KB", static_cast<double>(b) / 1e3);
    else std::snprintf(out, capacity, "%llu B", static_cast<unsigned long long>(b));
}

TermProgress::TermProgress(std::FILE* out, bool enabled, uint64_t total_files, uint64_t total_bytes)
    : out_(out), total_files_(total_files), total_bytes_(total_bytes), start_(now()) {
    on_ = enabled && os::is_terminal(out);
}

double TermProgress::seconds() const { return now() - start_; }

void TermProgress::update(uint64_t files, uint64_t bytes) {
    if (!on_) return;
    const double t = now();
    // Calls that come too soon are dropped, not deferred. After clear() the next call draws at
    // once.
    if (drawn_ && t - last_ < 0.1) return;
    last_ = t;
    const double elapsed = t - start_;
    char done[32], total[32], rate[32], left[32] = "";
    format_bytes(done, sizeof done, bytes);
    format_bytes(total, sizeof total, total_bytes_);
    const double per_second = elapsed > 0 ? static_cast<double>(bytes) / elapsed : 0;
    format_bytes(rate, sizeof rate, static_cast<uint64_t>(per_second));
    // total_bytes_ > bytes keeps the unsigned subtraction from wrapping. With 30 of 90 MB done in
    // 10 s, 60 MB at 3 MB/s gives "0:20 left".
    if (per_second > 0 && bytes > 0 && total_bytes_ > bytes) {
        char d[24];
        format_duration(d, sizeof d, static_cast<double>(total_bytes_ - bytes) / per_second);
        std::snprintf(left, sizeof left, ", %s left", d);
    }
    char line[256];
    std::snprintf(line, sizeof line, "%llu/%llu files, %s of %s, %s/s%s",
                  static_cast<unsigned long long>(files), static_cast<unsigned long long>(total_files_), done, total,
                  rate, left);
    // Fit the width: a line that wraps could not be redrawn in place.
    const size_t room = static_cast<size_t>(width_of(out_) - 1);
    std::string shown(line);
    if (shown.size() > room) shown.resize(room);
    // The erase sequence removes the tail of a longer previous line.
    std::fprintf(out_, "\r%s\x1b[K", shown.c_str());
    std::fflush(out_);
    drawn_ = true;
}

void TermProgress::clear() {
    if (!drawn_) return;
    std::fputs("\r\x1b[K", out_);
    std::fflush(out_);
    drawn_ = false;
}

}  // namespace mv::cli
