// The file an archive or self-extracting file is written to. A named output
// is written under a temporary name in the same folder and renamed over the
// name only when it is complete, so a run that fails or is interrupted
// leaves an earlier file of that name as it was (and, stopped by SIGINT,
// SIGTERM or SIGHUP, no temporary file either). "-" is standard output,
// never a terminal.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "pack/input_tree.h"

namespace mv::cli {

class Output {
public:
    Output() = default;
    Output(const Output&) = delete;
    Output& operator=(const Output&) = delete;
    ~Output() { discard(); }

    // False with a message on standard error.
    bool open(const std::string& path);
    bool write(const std::vector<uint8_t>& bytes);
    // Finishes the file: its mode (0666, or 0777 when executable, less the
    // umask), then the rename over the name. False with a message.
    bool close(bool executable);
    // Removes what was written of a failed run (the temporary file).
    void discard();
    const std::string& path() const { return path_; }
    bool to_stdout() const { return path_ == "-"; }
    // True when the input is the file being written, or the file of that
    // name the output will replace.
    bool is(const mv::pack::InputItem& item) const;
    uint64_t written() const { return written_; }

private:
    void fail(int error);
    std::string path_, temporary_;
    std::FILE* f_ = nullptr;
    bool failed_ = false;
    uint64_t written_ = 0;
    bool replaces_ = false;  // a file of that name was there at open
    uint64_t old_device_ = 0, old_inode_ = 0;
};

}  // namespace mv::cli
