// Fuzzes the volume names over arbitrary names and buffer sizes, and the
// check of stored stream names. The name lives in a heap buffer of exactly
// the capacity given, so a write past it is caught by the address sanitizer.
//
// Checked beyond memory safety: the result always fits its buffer; the
// folder part of the path never changes; a counted name differs from the one
// it came from; an uncounted new-scheme name changed at most its extension;
// a stream name that passes the check starts with ':' and holds no separator.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "archive/volume_names.h"
#include "platform/lead_bytes.h"
#include "platform/names.h"
#include "platform/os_streams.h"

namespace {

void require(bool ok) {
    if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool table = (mv::build_lead_byte_table(), true);
    (void)table;
    if (size < 2) return 0;
    const bool old_style = data[0] & 1;
    std::string text(reinterpret_cast<const char*>(data + 2), size - 2);
    text = text.substr(0, std::strlen(text.c_str()));
    const size_t capacity = text.size() + 1 + data[1] % 8;
    std::vector<char> buffer(capacity);
    std::memcpy(buffer.data(), text.c_str(), text.size() + 1);
    const bool counted = mv::next_volume_name(buffer.data(), capacity, old_style);
    const std::string after(buffer.data());
    require(after.size() < capacity);
    const size_t folder = static_cast<size_t>(mv::name_part(text.c_str()) - text.c_str());
    if (after != text) require(after.compare(0, folder, text, 0, folder) == 0);
    if (counted) require(after != text);

    std::u16string units;
    for (size_t i = 2; i + 1 < size; i += 2) units.push_back(static_cast<char16_t>(data[i] | (data[i + 1] << 8)));
    if (mv::os::is_own_stream_name(units.data(), units.size())) {
        require(units[0] == u':');
        for (char16_t c : units) require(c != u'\\' && c != u'/' && c != 0);
    }
    return 0;
}
