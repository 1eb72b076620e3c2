// Linux side of the security and stream seam. There are no security
// descriptors to apply. A stream becomes the extended attribute
// user.DosStream.<name>:$DATA of the file (the name as UTF-8, the type always
// written out), so that our packer reads it back into the same stream.
#include <sys/xattr.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "platform/os_streams.h"
#include "platform/os_text.h"

namespace mv::os {

namespace {

// The largest value the kernel takes for one attribute.
constexpr uint32_t kAttributeValueMax = 65536;

// The narrow name wins; the wide one is converted only when the narrow one is null or empty. An
// empty result means no usable name, and both callers turn it into a failure.
std::string local_path(const char* name, const char16_t* wide_name) {
    std::string s;
    if (name && *name) {
        s = name;
    } else if (wide_name && *wide_name) {
        char buffer[4096];
        if (wide_to_ansi(wide_name, buffer, sizeof buffer)) s = buffer;
    }
    for (char& c : s)
        if (c == '\\') c = '/';
    return s;
}

}  // namespace

bool enable_privileges() { return false; }

bool security_descriptors_supported() { return false; }

bool set_file_security(const char*, const char16_t*, uint32_t, const void*, uint32_t) { return false; }

StreamStore stream_store() { return StreamStore::attributes; }

uint32_t stream_attribute_limit() { return kAttributeValueMax; }

StreamWrite write_stream_attribute(const char* name, const char16_t* wide_name, const char16_t* stream_name,
                                   size_t units, const void* data, uint32_t size) {
    // The limit of 1024 units also guards wide below: without the leading ':' at most 1023 units
    // are copied, plus the terminator.
    if (!is_own_stream_name(stream_name, units) || units > 1024) return StreamWrite::failed;
    // ":x" and ":x:$DATA" both give "x"; the attribute always names the type.
    char16_t wide[1025];
    size_t n = 0;
    // Starts behind the leading ':' and stops at the one before the type, so
    // ":Zone.Identifier:$DATA" leaves the 15 units "Zone.Identifier".
    for (size_t i = 1; i < units && stream_name[i] != u':'; ++i) wide[n++] = stream_name[i];
    wide[n] = 0;
    char utf8[4096];
    if (!wide_to_ansi(wide, utf8, sizeof utf8)) return StreamWrite::failed;
    const std::string attribute = std::string(kStreamAttributePrefix) + utf8 + ":$DATA";
    const std::string path = local_path(name, wide_name);
    if (path.empty()) return StreamWrite::failed;
    if (size > kAttributeValueMax) return StreamWrite::too_large;
    // Flags of 0 create the attribute or replace one already there, so writing the same stream
    // twice keeps the last value.
    if (setxattr(path.c_str(), attribute.c_str(), data, size, 0) == 0) return StreamWrite::written;
    switch (errno) {
        case E2BIG:
        case ENOSPC:
            return StreamWrite::too_large;
        case ENOTSUP:
            return StreamWrite::unsupported;
        default:
            return StreamWrite::failed;
    }
}

// Takes the bare name and adds the type itself. A value longer than capacity gives -1, not a cut
// value; a capacity of 0 asks only for the size.
int32_t read_stream_attribute(const char* file, const char* stream_name, void* out, uint32_t capacity) {
    const std::string attribute = std::string(kStreamAttributePrefix) + stream_name + ":$DATA";
    const std::string path = local_path(file, nullptr);
    if (path.empty()) return -1;
    const ssize_t n = getxattr(path.c_str(), attribute.c_str(), out, capacity);
    return n < 0 ? -1 : static_cast<int32_t>(n);
}

// Appends to names without clearing it, and uses file as given, with no change of separators.
int stream_attribute_names(const char* file, std::vector<std::string>& names) {
    ssize_t n = listxattr(file, nullptr, 0);
    if (n < 0) return errno == ENOTSUP ? 0 : errno;
    // The spare byte keeps the buffer from being empty: a second call with size 0 would only ask
    // for the length again.
    std::vector<char> list(static_cast<size_t>(n) + 1, 0);
    n = listxattr(file, list.data(), list.size());
    if (n < 0) return errno;
    constexpr size_t kPrefix = sizeof kStreamAttributePrefix - 1;
    // The list is names laid end to end, each with its own NUL, so a step is the name's length
    // plus 1.
    for (size_t at = 0; at < static_cast<size_t>(n); at += std::strlen(list.data() + at) + 1) {
        const char* attribute = list.data() + at;
        if (std::strncmp(attribute, kStreamAttributePrefix, kPrefix) == 0) names.push_back(attribute + kPrefix);
    }
    return 0;
}

// Here name already ends in its type, as stream_attribute_names returns it, so only the prefix is
// added.
int read_stream_attribute_value(const char* file, const char* name, std::vector<uint8_t>& data) {
    const std::string attribute = std::string(kStreamAttributePrefix) + name;
    ssize_t size = getxattr(file, attribute.c_str(), nullptr, 0);
    data.assign(size > 0 ? static_cast<size_t>(size) : 0, 0);
    if (size > 0) size = getxattr(file, attribute.c_str(), data.data(), data.size());
    if (size < 0) return errno;
    // The value may have shrunk between the two calls; the second call's count is the true length.
    // One that grew fails with ERANGE instead.
    data.resize(static_cast<size_t>(size));
    return 0;
}

}  // namespace mv::os
