// The OS seam for what a file carries beside its data: its security
// descriptor and its alternate data streams.
//
// Windows (NT family): descriptors are set with the system's file security
// call, after the process has asked once for the privileges that let it set
// owners and audit information; streams are named files "<file>:<name>"
// written through the ordinary file calls. Linux: there are no descriptors
// to set; a stream is kept as the extended attribute
// "user.DosStream.<name>:$DATA" of the file, where the file system has them.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace mv::os {

// Enables the security and restore privileges of the process token. True
// when the security privilege (needed to set audit information) was really
// granted. Each call asks the system again: the caller keeps the answer and
// asks once per process. Linux: false.
bool enable_privileges();

// What SetFileSecurity-style calls take: owner, group and access list (7),
// plus the audit list (15) when the security privilege is held.
inline constexpr uint32_t kSecurityOwner = 0x1, kSecurityGroup = 0x2, kSecurityDacl = 0x4, kSecuritySacl = 0x8;
inline constexpr uint32_t security_information(bool security_privilege_held) {
    return kSecurityOwner | kSecurityGroup | kSecurityDacl | (security_privilege_held ? kSecuritySacl : 0);
}

// Whether this system applies security descriptors at all (the NT family);
// where it does not, "ACL" blocks are left alone without a word.
bool security_descriptors_supported();

// Sets the security of a file or folder from a self-relative descriptor of
// size bytes; the wide name is used when given and not empty on NT. False
// when the system refuses (or has no descriptors).
bool set_file_security(const char* name, const char16_t* wide_name, uint32_t information, const void* descriptor,
                       uint32_t size);

// How this system keeps alternate streams.
enum class StreamStore {
    none,          // not at all (the 9x family): "STM" blocks are left alone
    named_files,   // "<file>:<name>" opened like any file
    attributes,    // one extended attribute per stream, written whole
};
StreamStore stream_store();

// The attributes form holds at most this many bytes per stream.
uint32_t stream_attribute_limit();

// A stored stream name addresses a stream of the file itself: it starts with
// ':', has a name, holds no path separator, NUL or further ':' except one
// that introduces the type "$DATA" (any letter case). Anything else (a name
// without the ':' would name a sibling file, "\..\x" one outside the
// destination) is refused by the caller before it builds a path.
inline bool is_own_stream_name(const char16_t* name, size_t units) {
    if (units < 2 || name[0] != u':') return false;
    size_t colon = 0;  // position of a second ':', 0 when none
    for (size_t i = 1; i < units; ++i) {
        const char16_t c = name[i];
        if (c == 0 || c == u'\\' || c == u'/') return false;
        if (c == u':') {
            if (colon != 0) return false;
            colon = i;
        }
    }
    if (colon == 0) return true;
    if (colon == 1 || units - colon != 6) return false;
    const char16_t* type = name + colon + 1;
    const char16_t kType[] = u"$DATA";
    for (int i = 0; i < 5; ++i) {
        char16_t c = type[i];
        if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - 32);
        if (c != kType[i]) return false;
    }
    return true;
}

enum class StreamWrite { written, too_large, unsupported, failed };

// Attributes form: writes the whole stream `stream_name` (units UTF-16
// units, as stored, e.g. ":Zone.Identifier:$DATA") of the file. too_large
// when the file system cannot hold a value that size, unsupported when it
// keeps no extended attributes. The named-files form answers unsupported.
StreamWrite write_stream_attribute(const char* name, const char16_t* wide_name, const char16_t* stream_name,
                                   size_t units, const void* data, uint32_t size);

// Attributes form: reads the stream ":<name>" of a file (name as UTF-8,
// e.g. "Zone.Identifier") into out; its size, or -1 when the file has none
// (or the form is not the attributes one).
int32_t read_stream_attribute(const char* file, const char* stream_name, void* out, uint32_t capacity);

// The extended attribute that holds a stream begins with this prefix; the
// rest of its name is the stream's (UTF-8, usually ending in ":$DATA").
inline constexpr char kStreamAttributePrefix[] = "user.DosStream.";

// Attributes form, for the packer: the streams a file carries, each as the
// rest of its attribute's name after kStreamAttributePrefix. 0, also for a
// file system that keeps no attributes (no streams then), or the system's
// error code (os::error_reason).
int stream_attribute_names(const char* file, std::vector<std::string>& names);

// Attributes form, for the packer: the whole value of the stream attribute
// kStreamAttributePrefix + name of a file. 0, or the system's error code.
int read_stream_attribute_value(const char* file, const char* name, std::vector<uint8_t>& data);

}  // namespace mv::os
