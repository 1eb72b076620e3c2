// Fuzzes the Windows name rules, compiled for Linux: an entry name goes the
// way the Windows module takes it (the safe relative part, the repair of what
// the file system refuses, the refusal of device names), and what comes out
// is read back the way the Windows file system reads a name: components end
// without their trailing dots and spaces, a colon opens a stream, "\\?\",
// "\\.\" and "\??\" open the device and reparse namespaces.
//
// Checked: a name the module would make never opens a stream, never starts a
// namespace, a drive or a root, never climbs above the destination even with
// a trimmed last component (".. " read as ".."), and never names a device in any
// component; the device rule agrees with a second, plain reading of the
// reserved names; the narrow and wide safe names agree on ASCII input.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/device_names.h"
#include "platform/lead_bytes.h"
#include "platform/names.h"
#include "platform/names_safe.h"

namespace {

void require(bool ok) {
    if (!ok) std::abort();
}

bool separator(char c) { return c == '\\' || c == '/'; }

// A component as Windows reads it: without trailing dots and spaces.
std::string trimmed(const std::string& part) {
    size_t n = part.size();
    while (n > 0 && (part[n - 1] == '.' || part[n - 1] == ' ')) --n;
    return part.substr(0, n);
}

std::vector<std::string> components(const char* name) {
    std::vector<std::string> out;
    std::string part;
    for (const char* p = name;; ++p) {
        if (*p == 0 || separator(*p)) {
            out.push_back(part);
            part.clear();
            if (*p == 0) break;
        } else {
            part += *p;
        }
    }
    return out;
}

// The reserved names read plainly: the part before the first dot, spaces
// before that dot dropped, upper-cased, against the list.
bool plain_device(const std::string& part) {
    std::string t = trimmed(part);
    std::string base = t.substr(0, t.find('.'));
    while (!base.empty() && base.back() == ' ') base.pop_back();
    for (char& c : base)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    static const char* const kDevices[] = {"CON",  "PRN",  "AUX",  "NUL",  "COM1", "COM2",   "COM3",   "COM4",
                                           "COM5", "COM6", "COM7", "COM8", "COM9", "LPT1",   "LPT2",   "LPT3",
                                           "LPT4", "LPT5", "LPT6", "LPT7", "LPT8", "LPT9",   "CONIN$", "CONOUT$"};
    for (const char* d : kDevices)
        if (base == d) return true;
    return false;
}

// The name the module would create from `entry`, or false when it refuses it.
bool module_name(const char* entry, char* out) {
    mv::safe_name(entry, out);
    if (!mv::is_valid_name(out)) mv::repair_name(out);
    if (!out[0]) return false;
    return !mv::refuses_device_name(out, 2, true);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    mv::build_lead_byte_table();
    if (size > mv::kNameMax) size = mv::kNameMax;
    std::vector<char> entry(mv::kNameSize, 0);
    std::memcpy(entry.data(), data, size);
    entry[size] = 0;
    // Names end at their first zero byte, as the archive's do.
    std::vector<char> name(mv::kNameSize, 0);

    bool device_seen = false;
    for (const std::string& part : components(entry.data())) device_seen = device_seen || plain_device(part);
    require(mv::has_device_name(entry.data()) == device_seen);

    if (module_name(entry.data(), name.data())) {
        const char* n = name.data();
        require(!separator(n[0]));
        require(!(n[0] && n[1] == ':'));
        require(std::strchr(n, ':') == nullptr);  // no drive, no stream
        require(std::strncmp(n, "\\\\?\\", 4) != 0 && std::strncmp(n, "\\\\.\\", 4) != 0 &&
                std::strncmp(n, "\\??\\", 4) != 0);
        long depth = 0;
        std::vector<std::string> parts = components(n);
        for (size_t i = 0; i < parts.size(); ++i) {
            require(!plain_device(parts[i]));
            std::string t = trimmed(parts[i]);
            // Windows trims the trailing dots and spaces of the last
            // component only; read conservatively, a last one of dots and
            // spaces that starts with ".." (".. ", "...") is the folder above.
            bool last = i + 1 == parts.size();
            bool up = parts[i] == ".." || (last && t.empty() && parts[i].compare(0, 2, "..") == 0);
            if (up) {
                require(i + 1 == parts.size());  // only as the last component ...
                --depth;
            } else if (last ? !t.empty() : !parts[i].empty() && parts[i] != ".") {
                ++depth;  // a component before the last is taken as written
            }
            require(depth >= 0);  // ... and never above the destination
        }
    }

    // Narrow and wide safe names cut ASCII names at the same place.
    bool ascii = true;
    for (size_t i = 0; i < size && entry[i]; ++i) ascii = ascii && static_cast<uint8_t>(entry[i]) < 0x80;
    if (ascii) {
        std::vector<char16_t> wide(mv::kNameSize, 0);
        for (size_t i = 0; i < size; ++i) wide[i] = static_cast<char16_t>(static_cast<uint8_t>(entry[i]));
        size_t narrow_at = static_cast<size_t>(mv::safe_name(entry.data()) - entry.data());
        size_t wide_at = static_cast<size_t>(mv::safe_wide_name(wide.data()) - wide.data());
        require(narrow_at == wide_at);
    }
    return 0;
}
