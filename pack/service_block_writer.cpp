#include "pack/service_block_writer.h"

#include <sys/xattr.h>

#include <cerrno>
#include <cstring>

#include "archive/format.h"
#include "pack/lz_encoder.h"
#include "platform/encodings.h"
#include "platform/os_streams.h"

namespace mv::pack {

namespace {

constexpr char kStreamPrefix[] = "user.DosStream.";

bool ends_with_data_type(const std::string& s) {
    if (s.size() < 6) return false;
    std::string t = s.substr(s.size() - 6);
    for (char& c : t)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    return t == ":$DATA";
}

}  // namespace

EntrySpec packed_service(const char* name, const std::vector<uint8_t>& data, int level) {
    EntrySpec s = stored_file(name, data);
    s.attributes = 0;
    if (level > 5) level = 5;
    if (level > 0 && !data.empty()) {
        std::vector<uint8_t> packed = lz_encode(data.data(), data.size(), level);
        if (packed.size() < data.size()) {
            s.packed = std::move(packed);
            s.method = static_cast<uint8_t>(format::kMethodStore + level);
            s.unpack_version = 29;
        }
    }
    return s;
}

bool stream_blocks(const std::string& path, int level, std::vector<EntrySpec>& out, std::string& error) {
    ssize_t n = listxattr(path.c_str(), nullptr, 0);
    if (n < 0) {
        if (errno == ENOTSUP) return true;
        error = "cannot read the extended attributes of " + path + ": " + std::strerror(errno);
        return false;
    }
    std::vector<char> names(static_cast<size_t>(n) + 1, 0);
    n = listxattr(path.c_str(), names.data(), names.size());
    if (n < 0) {
        error = "cannot read the extended attributes of " + path + ": " + std::strerror(errno);
        return false;
    }
    for (size_t at = 0; at < static_cast<size_t>(n); at += std::strlen(names.data() + at) + 1) {
        const std::string attribute = names.data() + at;
        if (attribute.compare(0, sizeof kStreamPrefix - 1, kStreamPrefix) != 0) continue;
        std::string stream(":");
        stream += attribute.substr(sizeof kStreamPrefix - 1);
        if (!ends_with_data_type(stream)) stream += ":$DATA";
        char16_t wide[1024];
        utf8_to_wide(stream.c_str(), wide, 1024);
        std::u16string name(wide);
        if (!os::is_own_stream_name(name.data(), name.size())) continue;
        ssize_t size = getxattr(path.c_str(), attribute.c_str(), nullptr, 0);
        std::vector<uint8_t> data(size > 0 ? static_cast<size_t>(size) : 0);
        if (size > 0) size = getxattr(path.c_str(), attribute.c_str(), data.data(), data.size());
        if (size < 0) {
            error = std::string("cannot read ") + attribute + " of " + path + ": " + std::strerror(errno);
            return false;
        }
        data.resize(static_cast<size_t>(size));
        EntrySpec s = packed_service(format::kServiceStream, data, level);
        s.service_data.resize(name.size() * 2);
        wide_to_bytes(name.c_str(), s.service_data.data(), name.size());
        out.push_back(std::move(s));
    }
    return true;
}

}  // namespace mv::pack
