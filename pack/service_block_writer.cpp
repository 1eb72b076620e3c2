/*
 * Builds service blocks from data in memory and from a file's stream attributes. stream_blocks
 * completes each listed name to a full stream name, reads the value and has packed_service
 * compress it where that saves bytes. The name goes into service_data, apart from the contents. A
 * failed read ends the call, but blocks already appended stay in out.
 */
#include "pack/service_block_writer.h"

#include "archive/format.h"
#include "common/unpack_versions.h"
#include "pack/lz_encoder.h"
#include "platform/encodings.h"
#include "platform/os_modes.h"
#include "platform/os_streams.h"

namespace mv::pack {

namespace {

bool ends_with_data_type(const std::string& s) {
    if (s.size() < 6) return false;
    std::string t = s.substr(s.size() - 6);
    // Only ASCII letters are folded, so a name ending in :$data gets no second suffix.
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
        // At equal size the packed copy is dropped and the block stays stored.
        if (packed.size() < data.size()) {
            s.packed = std::move(packed);
            s.method = static_cast<uint8_t>(format::kMethodStore + level);
            s.unpack_version = kUnpackVersionLz;
        }
    }
    return s;
}

bool stream_blocks(const std::string& path, int level, std::vector<EntrySpec>& out, std::string& error) {
    char reason[256];
    std::vector<std::string> names;
    if (const int code = os::stream_attribute_names(path.c_str(), names)) {
        os::error_reason(code, reason, sizeof reason);
        error = "cannot read the extended attributes of " + path + ": " + reason;
        return false;
    }
    for (const std::string& rest : names) {
        std::string stream(":");
        stream += rest;
        if (!ends_with_data_type(stream)) stream += ":$DATA";
        char16_t wide[1024];
        utf8_to_wide(stream.c_str(), wide, 1024);
        std::u16string name(wide);
        // Tested before the value is read, so a skipped attribute cannot fail the call.
        if (!os::is_own_stream_name(name.data(), name.size())) continue;
        std::vector<uint8_t> data;
        if (const int code = os::read_stream_attribute_value(path.c_str(), rest.c_str(), data)) {
            os::error_reason(code, reason, sizeof reason);
            error = std::string("cannot read ") + os::kStreamAttributePrefix + rest + " of " + path + ": " + reason;
            return false;
        }
        EntrySpec s = packed_service(format::kServiceStream, data, level);
        // Two bytes per UTF-16 unit and no terminator: :a:$DATA is 8 units, so 16 bytes.
        s.service_data.resize(name.size() * 2);
        wide_to_bytes(name.c_str(), s.service_data.data(), name.size());
        out.push_back(std::move(s));
    }
    return true;
}

}  // namespace mv::pack
