// A fresh folder per test, removed afterwards, and small file helpers.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace mv::test {

class TempDir {
public:
    TempDir();
    ~TempDir();
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

void write_file(const std::string& path, const std::vector<uint8_t>& bytes);
void write_file(const std::string& path, const std::string& text);
std::vector<uint8_t> read_file(const std::string& path);
bool exists(const std::string& path);

}  // namespace mv::test
