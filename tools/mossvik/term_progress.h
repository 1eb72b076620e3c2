// The packing progress line on a terminal (files, bytes, rate, time left),
// fitted to the terminal's width and redrawn at most ten times a second; and
// the figures of the closing summary.
#pragma once
#include <cstdint>
#include <cstdio>

namespace mv::cli {

class TermProgress {
public:
    // Draws on out only when out is a terminal and enabled.
    TermProgress(std::FILE* out, bool enabled, uint64_t total_files, uint64_t total_bytes);
    void update(uint64_t files, uint64_t bytes);
    void clear();  // erases the line (before other output and at the end)
    double seconds() const;

private:
    std::FILE* out_;
    bool on_ = false, drawn_ = false;
    uint64_t total_files_, total_bytes_;
    double start_, last_ = 0;
};

// "12.3 MB", "850 KB", "17 B".
void format_bytes(char* out, size_t capacity, uint64_t bytes);

}  // namespace mv::cli
