// The translation table over arbitrary bytes: the table is the input, with a
// line for a known message put in front of it (so values are found and cut),
// and texts are looked up with output buffers of every size from 0 to 300.
// Must never read or write outside a buffer.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "control/messages.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const int32_t capacity = data[0] % 301;
    std::string body(reinterpret_cast<const char*>(data) + 1, size - 1);
    char key[9];
    mv::translation_key(mv::TextKind::Message, nullptr, "probe", key);
    std::string table = std::string(key) + "=\"" + body + "\n" + body;
    mv::load_translations_from(table.data(), static_cast<int32_t>(table.size()));

    // Texts: the probe, a text of the input itself, and one in place.
    char* out = new char[capacity > 0 ? capacity : 1];
    mv::translate("probe", out, capacity, nullptr, mv::TextKind::Message);
    if (capacity > 0 && std::memchr(out, 0, static_cast<size_t>(capacity)) == nullptr) __builtin_trap();
    std::string own = body.substr(0, body.find('\0')).substr(0, 200);
    mv::translate(own.c_str(), out, capacity, "STARTDLG", mv::TextKind::WindowText);
    delete[] out;
    char in_place[256];
    std::snprintf(in_place, sizeof in_place, "%s", "probe");
    mv::translate(in_place, in_place, sizeof in_place, nullptr, mv::TextKind::Message);
    mv::unload_translations();
    return 0;
}
