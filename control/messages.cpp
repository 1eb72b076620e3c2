// The translation table read from the module file at start-up, and the
// translation of a text through it.
#include "control/messages.h"

#include <cstring>

#include "archive/format.h"
#include "common/allocation_hook.h"
#include "common/crc32.h"
#include "platform/disk_file.h"
#include "platform/os.h"

namespace mv {
namespace {

constexpr int32_t kTableLimit = 65536;
constexpr int kMarkerSize = 13;
// The table lies between the module and the archive, so it is looked for
// over the archive's search distance: 64 reads, unless a sanitizer build has
// widened that search for its larger module.
constexpr int kMarkerReadSize = 8192;
constexpr int kMarkerReads = static_cast<int>(format::kSignatureScanBuffer / kMarkerReadSize);
#if !defined(MV_ARCHIVE_SEARCH_LIMIT)
static_assert(kMarkerReads == 64);
#endif

struct MessageTable {
    char* data = nullptr;  // unescaped text; lines end in form feeds
    size_t capacity = 0;   // the block data was given
    int32_t size = 0;
    bool rtl = false;  // the direction the table (or a dialog resource) gives
};

MessageTable g_table;  // process-wide, filled once at start-up

// The marker is assembled at run time: a contiguous copy in the module image
// would be found by the search before the real table.
void make_marker(uint8_t out[kMarkerSize]) {
    const char* word = "messages";
    for (int i = 0; i < 3; ++i) out[i] = '*';
    for (int i = 0; i < 8; ++i) out[3 + i] = static_cast<uint8_t>(word[i]);
    out[11] = out[12] = '*';
}

bool is_separator_char(char c) { return c == '\\' || c == '/'; }

// Finds the table's offset in the file: at most kMarkerReads reads of 8192
// bytes that overlap by 16; gives up at the first archive signature.
int64_t find_marker(DiskFile& file) {
    uint8_t marker[kMarkerSize];
    make_marker(marker);
    uint8_t signature[format::kSignatureSize];
    format::fill_signature(signature);
    static uint8_t buffer[kMarkerReadSize];
    for (int reads = 0; reads < kMarkerReads; ++reads) {
        int64_t position = file.tell();
        int32_t n = file.read(buffer, sizeof buffer);
        if (n < 16) return -1;
        // The first byte decides nearly everywhere: the comparisons (calls
        // into the C library) run only where it matches.
        for (int32_t i = 0; i <= n - 16; ++i) {
            if (buffer[i] == marker[0] && std::memcmp(buffer + i, marker, kMarkerSize) == 0) return position + i;
            if (buffer[i] == signature[0] && std::memcmp(buffer + i, signature, 6) == 0) return -1;
        }
        file.seek(position + n - 16, SeekFrom::Begin);
    }
    return -1;
}

// Unescapes in place; CR and LF become form feeds so lines can be walked.
int32_t unescape(char* data) {
    int32_t r = 0, w = 0;
    for (;;) {
        char c = data[r++];
        if (c == 0) break;
        if (c == '\\') {
            char e = data[r];
            char v = e == '\\' ? '\\' : e == '"' ? '"' : e == 'r' ? '\r' : e == 'n' ? '\n' : e == 't' ? '\t' : 0;
            if (v) {
                data[w++] = v;
                ++r;
                continue;
            }
            data[w++] = c;
        } else if (c == '\r' || c == '\n') {
            data[w++] = '\f';
        } else {
            data[w++] = c;
        }
    }
    data[w] = 0;
    return w;
}

// The table's text becomes data (a block of capacity bytes); the one before
// goes.
void take_table(char* data, size_t capacity) {
    release(g_table.data, g_table.capacity, MemoryPurpose::Messages);
    g_table.data = data;
    g_table.capacity = capacity;
    g_table.size = unescape(data);
}

}  // namespace

void translation_key(TextKind kind, const char* context, const char* text, char out[9]) {
    uint8_t k = static_cast<uint8_t>(kind);
    uint32_t crc = crc32_update(0xFFFFFFFFu, &k, 1);
    if (context) crc = crc32_update(crc, context, std::strlen(context));
    crc = crc32_update(crc, text, std::strlen(text));
    crc = ~crc;
    static const char kHex[] = "0123456789abcdef";
    for (int i = 0; i < 8; ++i) out[i] = kHex[(crc >> (28 - 4 * i)) & 15];
    out[8] = 0;
}

void translate(const char* text, char* out, int32_t capacity, const char* context, TextKind kind) {
    if (capacity <= 0) return;
    auto copy_self = [&]() {
        if (out != text) {
            size_t n = std::strlen(text);
            if (n > static_cast<size_t>(capacity - 1)) n = capacity - 1;
            std::memmove(out, text, n);
            out[n] = 0;
        }
    };
    if (!g_table.data) return copy_self();
    char key[9];
    translation_key(kind, context, text, key);
    const char* p = g_table.data;
    const char* end = g_table.data + g_table.size;
    while (p < end && *p) {
        while (p < end && *p == '\f') ++p;
        if (p >= end || !*p) break;
        if (end - p >= 10 && std::memcmp(p, key, 8) == 0 && p[8] == '=' && p[9] == '"') {
            // The value runs to the next form feed (included) and is cut at
            // its last double quote; without a form feed at most 255 bytes.
            const char* v = p + 10;
            const char* ff = static_cast<const char*>(std::memchr(v, '\f', end - v));
            int32_t length = ff ? static_cast<int32_t>(ff - v + 1) : 255;
            char value[1024];
            int32_t n = 0;
            while (n < length && v + n < end && v[n] && n < static_cast<int32_t>(sizeof value) - 1) {
                value[n] = v[n];
                ++n;
            }
            value[n] = 0;
            char* last_quote = std::strrchr(value, '"');
            if (last_quote) *last_quote = 0;
            size_t len = std::strlen(value);
            if (len > static_cast<size_t>(capacity - 1)) len = capacity - 1;
            std::memcpy(out, value, len);
            out[len] = 0;
            return;
        }
        while (p < end && *p && *p != '\f') ++p;
    }
    copy_self();
}

void load_translations(const char* path) {
    char full[1024];
    const char* last = nullptr;
    for (const char* p = path; *p; ++p)
        if (is_separator_char(*p)) last = p;
    if (!last) {
        // A bare file name lives in the module's own folder.
        char module[1024];
        if (!os::module_path(module, sizeof module)) return;
        char* cut = nullptr;
        for (char* p = module; *p; ++p)
            if (is_separator_char(*p)) cut = p;
        if (!cut) return;
        cut[1] = 0;
        if (std::strlen(module) + std::strlen(path) + 1 > sizeof full) return;
        std::strcpy(full, module);
        std::strcat(full, path);
    } else {
        if (std::strlen(path) + 1 > sizeof full) return;
        std::strcpy(full, path);
    }

    DiskFile file;
    if (file.open(full, nullptr)) {
        int64_t at = find_marker(file);
        if (at >= 0 && file.seek(at, SeekFrom::Begin)) {
            const size_t capacity = kTableLimit + 1024;
            char* data = static_cast<char*>(allocate(capacity, MemoryPurpose::Messages));
            if (data) {
                int32_t n = file.read(data, kTableLimit);
                if (n < 0) n = 0;
                data[n] = 0;
                take_table(data, capacity);
            }
        }
        file.close();
    }

    if (os::has_dialog_resource("RTL")) {
        g_table.rtl = true;
    } else {
        char direction[16];
        translate("LTR", direction, sizeof direction, "LTR", TextKind::WindowText);
        g_table.rtl = std::strcmp(direction, "RTL") == 0;
    }
    set_text_translator(translate, g_table.rtl);
}

void load_translations_from(const char* table, int32_t size) {
    if (size < 0) size = 0;
    if (size > kTableLimit) size = kTableLimit;
    const size_t capacity = static_cast<size_t>(size) + 1;
    char* data = static_cast<char*>(allocate(capacity, MemoryPurpose::Messages));
    if (!data) return;
    std::memcpy(data, table, static_cast<size_t>(size));
    data[size] = 0;
    take_table(data, capacity);
    set_text_translator(translate, g_table.rtl);
}

void unload_translations() {
    release(g_table.data, g_table.capacity, MemoryPurpose::Messages);
    g_table = MessageTable();
    set_text_translator(nullptr, false);
}

}  // namespace mv
