#include "platform/creation_journal.h"

#include <cstring>

#include "common/allocation_hook.h"
#include "common/text_format.h"
#include "platform/os.h"
#include "platform/text_copy.h"

namespace mv {
namespace {

// One noted change: kind, narrow name, a second narrow name (empty but for
// a file set aside), padding to an even offset, wide name (each terminated),
// kept back to back in one growing block.
struct Journal {
    bool kept = false;
    char* bytes = nullptr;
    size_t used = 0, capacity = 0;
    uint32_t count = 0;
    char base[1024] = {};
};
Journal g_journal;  // process-wide, as the current folder is
JournalListener g_listener = nullptr;

size_t wide_length(const char16_t* w) {
    size_t n = 0;
    while (w && w[n]) ++n;
    return n;
}

bool reserve(size_t more) {
    if (g_journal.used + more <= g_journal.capacity) return true;
    size_t capacity = g_journal.capacity ? g_journal.capacity * 2 : 16384;
    while (capacity < g_journal.used + more) capacity *= 2;
    char* grown = static_cast<char*>(reallocate(g_journal.bytes, g_journal.capacity, capacity, MemoryPurpose::Record));
    if (!grown) return false;
    g_journal.bytes = grown;
    g_journal.capacity = capacity;
    return true;
}

bool is_full(const char* name) {
    return name[0] == '\\' || name[0] == '/' || (name[0] && name[1] == ':');
}

bool add(char kind, const char* name, const char* second, const char16_t* wide_name) {
    size_t narrow = std::strlen(name) + 1;
    size_t other = std::strlen(second) + 1;
    size_t wide = (wide_length(wide_name) + 1) * sizeof(char16_t);
    size_t size = 1 + narrow + other + 1 + wide;
    if (!reserve(size)) return false;
    char* p = g_journal.bytes + g_journal.used;
    p[0] = kind;
    std::memcpy(p + 1, name, narrow);
    std::memcpy(p + 1 + narrow, second, other);
    size_t at = 1 + narrow + other;
    if ((g_journal.used + at) % 2) p[at++] = 0;
    if (wide_name) std::memcpy(p + at, wide_name, wide);
    else std::memset(p + at, 0, sizeof(char16_t));
    at += wide;
    g_journal.used += at;
    ++g_journal.count;
    return true;
}

struct Noted {
    char kind;
    const char* name;
    const char* second;
    const char16_t* wide;  // null when none was given
};

Noted noted_at(size_t start, size_t* next) {
    Noted n;
    const char* p = g_journal.bytes + start;
    n.kind = p[0];
    n.name = p + 1;
    n.second = n.name + std::strlen(n.name) + 1;
    size_t at = start + 1 + std::strlen(n.name) + 1 + std::strlen(n.second) + 1;
    if (at % 2) ++at;
    n.wide = reinterpret_cast<const char16_t*>(g_journal.bytes + at);
    at += (wide_length(n.wide) + 1) * sizeof(char16_t);
    if (!n.wide[0]) n.wide = nullptr;
    if (next) *next = at;
    return n;
}

// A noted name as a full one: relative names are taken against the base.
// The wide name only goes with a name used as noted.
const char* placed(const char* name, char* buffer, size_t capacity, const char16_t** wide) {
    if (is_full(name) || !g_journal.base[0]) return name;
    size_t n = std::strlen(g_journal.base);
    char between[2] = {os::native_separator(), 0};
    if (n && (g_journal.base[n - 1] == '\\' || g_journal.base[n - 1] == '/')) between[0] = 0;
    format_text(buffer, static_cast<int32_t>(capacity), "%s%s%s", g_journal.base, between, name);
    if (wide) *wide = nullptr;
    return buffer;
}

void delete_noted_file(const char* name, const char16_t* wide) {
    uint32_t a = os::get_attributes(name, wide);
    if (a != os::kInvalidAttributes && (a & os::kAttrReadOnly)) os::set_attributes(name, wide, a & ~os::kAttrReadOnly);
    os::delete_file(name, wide);
}

// Calls `act` for each noted change, the newest first. Without memory for
// the index of starts, each change is found again from the first: slower,
// but a stop is still taken back whole.
template <typename Act>
void walk_newest_first(Act act) {
    const size_t size = (static_cast<size_t>(g_journal.count) + 1) * sizeof(size_t);
    size_t* starts = static_cast<size_t*>(allocate(size, MemoryPurpose::Record));
    size_t at = 0;
    for (uint32_t i = 0; starts && i < g_journal.count; ++i) {
        starts[i] = at;
        noted_at(at, &at);
    }
    for (uint32_t i = g_journal.count; i-- > 0;) {
        if (starts) {
            at = starts[i];
        } else {
            at = 0;
            for (uint32_t k = 0; k < i; ++k) noted_at(at, &at);
        }
        act(noted_at(at, nullptr));
    }
    release(starts, size, MemoryPurpose::Record);
}

}  // namespace

void start_creation_journal() {
    end_creation_journal();
    g_journal.kept = true;
}

bool creation_journal_kept() { return g_journal.kept; }

void set_journal_base(const char* folder) {
    if (!g_journal.kept) return;
    if (!os::full_path(folder, g_journal.base, sizeof g_journal.base)) {
        size_t n = std::strlen(folder);
        if (n >= sizeof g_journal.base) n = sizeof g_journal.base - 1;
        std::memcpy(g_journal.base, folder, n);
        g_journal.base[n] = 0;
    }
}

void set_journal_listener(JournalListener listener) { g_listener = listener; }

void note_created(const char* name, const char16_t* wide_name, bool folder) {
    if (!g_journal.kept || !name) return;
    // Before the base is known (the folders made on the way to the
    // destination), a relative name is taken against the current folder now.
    char full[1024];
    if (!g_journal.base[0] && !is_full(name) && os::full_path(name, full, sizeof full)) {
        name = full;
        wide_name = nullptr;
    }
    add(folder ? 'D' : 'C', name, "", wide_name);
    if (g_listener) g_listener(folder ? 'D' : 'C', name, nullptr);
}

void replay_journal(JournalListener listener) {
    if (!g_journal.kept || !listener) return;
    size_t at = 0;
    for (uint32_t i = 0; i < g_journal.count; ++i) {
        Noted n = noted_at(at, &at);
        listener(n.kind, n.name, n.kind == 'R' ? n.second : nullptr);
    }
}

bool note_set_aside(const char* aside, const char* name) {
    if (!g_journal.kept || !aside || !name) return false;
    if (!add('R', aside, name, nullptr)) return false;
    if (g_listener) g_listener('R', aside, name);
    return true;
}

void note_shortcut(const char* name) {
    if (!g_journal.kept || !name) return;
    add('L', name, "", nullptr);
    if (g_listener) g_listener('L', name, nullptr);
}

void note_file_complete(const char* name, int64_t size, uint32_t crc) {
    if (!g_journal.kept || !name || !g_listener) return;
    char numbers[48];
    char hex[9];
    static const char digits[] = "0123456789ABCDEF";
    for (int i = 0; i < 8; ++i) hex[i] = digits[(crc >> (28 - 4 * i)) & 15];
    hex[8] = 0;
    char decimal[24];
    format_decimal(size, decimal);
    format_text(numbers, sizeof numbers, "%s %s", decimal, hex);
    g_listener('F', name, numbers);
}

void undo_creations() {
    if (!g_journal.kept) return;
    // Every name is made full, so the destination can be left first: a
    // current folder cannot be removed on every system.
    char elsewhere[1024];
    if (g_journal.base[0] && os::temp_folder(elsewhere, sizeof elsewhere)) os::set_current_folder(elsewhere, nullptr);
    walk_newest_first([](const Noted& n) {
        char full[1100], other[1100];
        const char16_t* wide = n.wide;
        const char* name = placed(n.name, full, sizeof full, &wide);
        switch (n.kind) {
            case 'D': os::remove_folder(name); break;
            case 'R': {
                // The new file of that name went first (it was noted later).
                const char* own = placed(n.second, other, sizeof other, nullptr);
                os::move_file(name, own);
                break;
            }
            default: delete_noted_file(name, wide); break;
        }
    });
    end_creation_journal();
}

void commit_creations() {
    if (!g_journal.kept) return;
    walk_newest_first([](const Noted& n) {
        if (n.kind != 'R') return;
        char full[1100];
        delete_noted_file(placed(n.name, full, sizeof full, nullptr), nullptr);
    });
    end_creation_journal();
}

void end_creation_journal() {
    release(g_journal.bytes, g_journal.capacity, MemoryPurpose::Record);
    g_journal = Journal{};
}

}  // namespace mv
