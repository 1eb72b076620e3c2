#include "platform/install_record_format.h"

#include <cstring>

#include "common/allocation_hook.h"
#include "platform/os.h"

namespace mv {
namespace {

constexpr char kHex[] = "0123456789ABCDEF";

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

bool unescape(const char* from, size_t length, char* out, size_t capacity) {
    size_t n = 0;
    for (size_t i = 0; i < length; ++i) {
        char c = from[i];
        if (c == '%') {
            if (i + 2 >= length) return false;
            int hi = hex_value(from[i + 1]), lo = hex_value(from[i + 2]);
            if (hi < 0 || lo < 0) return false;
            c = static_cast<char>(hi * 16 + lo);
            i += 2;
        }
        if (n + 1 >= capacity) return false;
        out[n++] = c;
    }
    out[n] = 0;
    return true;
}

bool known_kind(char k) { return std::strchr("DCRFXLSGU", k) != nullptr; }

// How many fields each kind of line has.
int fields_of(char k) {
    switch (k) {
        case 'R': return 2;
        case 'F': return 3;
        case 'S': return 2;
        case 'G': return 3;
        default: return 1;
    }
}

}  // namespace

bool escape_record_field(const char* text, char* out, size_t capacity) {
    size_t n = std::strlen(out);
    for (const char* p = text; *p; ++p) {
        unsigned char c = static_cast<unsigned char>(*p);
        if (c < 32 || c == '%' || c == ' ') {
            if (n + 3 >= capacity) return false;
            out[n++] = '%';
            out[n++] = kHex[c >> 4];
            out[n++] = kHex[c & 15];
        } else {
            if (n + 1 >= capacity) return false;
            out[n++] = static_cast<char>(c);
        }
    }
    out[n] = 0;
    return true;
}

bool format_record_line(const char* head, const char* const* fields, int count, char* out, size_t capacity) {
    size_t head_length = std::strlen(head);
    if (head_length + 2 > capacity) return false;
    std::memcpy(out, head, head_length + 1);
    for (int i = 0; i < count; ++i) {
        size_t n = std::strlen(out);
        if (n + 2 >= capacity) return false;
        out[n] = ' ';
        out[n + 1] = 0;
        if (!escape_record_field(fields[i] ? fields[i] : "", out, capacity)) return false;
    }
    size_t n = std::strlen(out);
    if (n + 2 > capacity) return false;
    out[n] = '\n';
    out[n + 1] = 0;
    return true;
}

bool parse_record_line(const char* line, size_t length, RecordLine& out) {
    out.kind = 0;
    out.word[0] = 0;
    out.fields = 0;
    if (length > 0 && line[length - 1] == '\r') --length;
    size_t head = 0;
    while (head < length && line[head] != ' ') ++head;
    if (head == 0 || head >= length) return false;
    int wanted;
    if (head == 1 && known_kind(line[0])) {
        out.kind = line[0];
        wanted = fields_of(out.kind);
    } else {
        // One letter is a kind of change: one this version does not know is
        // not taken for a header word.
        if (head == 1 || head >= sizeof out.word) return false;
        out.kind = 'H';
        std::memcpy(out.word, line, head);
        out.word[head] = 0;
        wanted = 1;
    }
    size_t at = head + 1;
    for (int f = 0; f < wanted; ++f) {
        size_t end = at;
        // The last field takes the rest: a header value may hold spaces as
        // written by hand, and nothing follows it anyway.
        if (f + 1 < wanted)
            while (end < length && line[end] != ' ') ++end;
        else
            end = length;
        if (!unescape(line + at, end - at, out.field[f], kRecordFieldSize)) return false;
        ++out.fields;
        if (f + 1 < wanted) {
            if (end >= length) return false;
            at = end + 1;
        }
    }
    if (out.kind == 'F') {
        // Size in decimal, CRC in eight hex digits.
        for (const char* p = out.field[0]; *p; ++p)
            if (*p < '0' || *p > '9') return false;
        if (!out.field[0][0] || std::strlen(out.field[1]) != 8) return false;
        for (const char* p = out.field[1]; *p; ++p)
            if (hex_value(*p) < 0) return false;
    }
    return out.field[wanted - 1][0] != 0 || out.kind == 'H';
}

bool is_record_text(const char* text, size_t length) {
    size_t magic = std::strlen(kRecordMagic);
    if (length < magic + 2 || std::memcmp(text, kRecordMagic, magic) != 0 || text[magic] != ' ') return false;
    int version = 0;
    size_t i = magic + 1;
    if (i >= length || text[i] < '0' || text[i] > '9') return false;
    while (i < length && text[i] >= '0' && text[i] <= '9') version = version * 10 + (text[i++] - '0');
    return version == kRecordVersion && (i == length || text[i] == '\n' || text[i] == '\r');
}

bool for_each_record_line(const char* text, size_t length, void (*visit)(const RecordLine&, void*), void* context) {
    if (!is_record_text(text, length)) return false;
    Held<RecordLine> line = make_held<RecordLine>(MemoryPurpose::Record);
    if (!line) return false;
    size_t at = 0;
    while (at < length && text[at] != '\n') ++at;
    while (at < length) {
        size_t start = ++at;
        while (at < length && text[at] != '\n') ++at;
        // A line without its end was cut short while being written: its name
        // may be the beginning of another, so it is not acted upon.
        if (at == length) break;
        if (at == start) continue;
        if (parse_record_line(text + start, at - start, *line)) visit(*line, context);
    }
    return true;
}

namespace {

void swap_bytes(char* a, char* b, size_t size) {
    for (size_t i = 0; i < size; ++i) {
        char t = a[i];
        a[i] = b[i];
        b[i] = t;
    }
}

}  // namespace

void sort_items(void* items, size_t n, size_t size, bool (*before)(const void* a, const void* b)) {
    char* base = static_cast<char*>(items);
    // Gaps 1, 4, 13, 40, ... (Knuth's), the last pass an insertion sort.
    size_t gap = 1;
    while (gap < n / 3) gap = gap * 3 + 1;
    for (; gap > 0; gap /= 3) {
        for (size_t i = gap; i < n; ++i) {
            for (size_t j = i; j >= gap && before(base + j * size, base + (j - gap) * size); j -= gap)
                swap_bytes(base + j * size, base + (j - gap) * size, size);
        }
    }
}

char* read_record_file(const char* name, size_t* length, bool* no_memory) {
    *length = 0;
    if (no_memory) *no_memory = false;
    os::FileHandle h = os::open_file(name, nullptr, false, true);
    if (h == os::kInvalidHandle) return nullptr;
    int64_t size = 0;
    char* text = nullptr;
    if (os::file_size(h, &size) && size >= 0 && size <= (int64_t{64} << 20)) {
        const size_t whole = static_cast<size_t>(size);
        text = static_cast<char*>(allocate(whole + 1, MemoryPurpose::Record));
        size_t done = 0;
        while (text && done < whole) {
            uint32_t got = 0;
            uint32_t want = static_cast<uint32_t>(whole - done > 65536 ? 65536 : whole - done);
            if (!os::read_file(h, text + done, want, &got) || got == 0) break;
            done += got;
        }
        if (text && done < whole) {
            // Shorter than it said: the block is cut to what was read, so
            // its size is always the length handed back plus one.
            char* cut = static_cast<char*>(reallocate(text, whole + 1, done + 1, MemoryPurpose::Record));
            if (!cut) release(text, whole + 1, MemoryPurpose::Record);
            text = cut;
        }
        if (!text && no_memory) *no_memory = true;
        if (text) {
            text[done] = 0;
            *length = done;
        }
    }
    os::close_file(h);
    return text;
}

void release_record_text(char* text, size_t length) { release(text, length + 1, MemoryPurpose::Record); }

}  // namespace mv
