#include "platform/creation_journal.h"

#include <cstdlib>
#include <cstring>

#include "platform/os.h"

namespace mv {
namespace {

// One noted name: kind, narrow name, wide name (each terminated), kept
// back to back in one growing block.
struct Journal {
    bool kept = false;
    char* bytes = nullptr;
    size_t used = 0, capacity = 0;
    uint32_t count = 0;
};
Journal g_journal;  // process-wide, as the current folder is

size_t wide_length(const char16_t* w) {
    size_t n = 0;
    while (w && w[n]) ++n;
    return n;
}

bool reserve(size_t more) {
    if (g_journal.used + more <= g_journal.capacity) return true;
    size_t capacity = g_journal.capacity ? g_journal.capacity * 2 : 16384;
    while (capacity < g_journal.used + more) capacity *= 2;
    char* grown = static_cast<char*>(std::realloc(g_journal.bytes, capacity));
    if (!grown) return false;
    g_journal.bytes = grown;
    g_journal.capacity = capacity;
    return true;
}

bool is_full(const char* name) {
    return name[0] == '\\' || name[0] == '/' || (name[0] && name[1] == ':');
}

}  // namespace

void start_creation_journal() {
    end_creation_journal();
    g_journal.kept = true;
}

void note_created(const char* name, const char16_t* wide_name, bool folder) {
    if (!g_journal.kept || !name) return;
    size_t narrow = std::strlen(name) + 1;
    size_t wide = (wide_length(wide_name) + 1) * sizeof(char16_t);
    // Entry: kind byte, narrow name, padding to an even offset, wide name.
    size_t size = 1 + narrow + 1 + wide;
    if (!reserve(size)) return;
    char* p = g_journal.bytes + g_journal.used;
    p[0] = folder ? 'D' : 'F';
    std::memcpy(p + 1, name, narrow);
    size_t at = 1 + narrow;
    if ((g_journal.used + at) % 2) p[at++] = 0;
    if (wide_name) std::memcpy(p + at, wide_name, wide);
    else std::memset(p + at, 0, sizeof(char16_t));
    at += wide;
    g_journal.used += at;
    ++g_journal.count;
}

void undo_creations() {
    if (!g_journal.kept) return;
    // Walk forward once to find each entry's start, then undo newest first.
    size_t* starts = static_cast<size_t*>(std::malloc((g_journal.count + 1) * sizeof(size_t)));
    if (starts) {
        size_t at = 0;
        for (uint32_t i = 0; i < g_journal.count; ++i) {
            starts[i] = at;
            const char* p = g_journal.bytes + at;
            at += 1 + std::strlen(p + 1) + 1;
            if (at % 2) ++at;
            at += (wide_length(reinterpret_cast<const char16_t*>(g_journal.bytes + at)) + 1) * sizeof(char16_t);
        }
        bool left = false;
        for (uint32_t i = g_journal.count; i-- > 0;) {
            const char* p = g_journal.bytes + starts[i];
            const char* name = p + 1;
            if (!left && is_full(name)) {
                // The folders made on the way to the destination, the
                // destination among them: it is left first, since a current
                // folder cannot be removed on every system.
                char elsewhere[1024];
                if (os::temp_folder(elsewhere, sizeof elsewhere)) os::set_current_folder(elsewhere, nullptr);
                left = true;
            }
            size_t at = starts[i] + 1 + std::strlen(name) + 1;
            if (at % 2) ++at;
            const char16_t* wide = reinterpret_cast<const char16_t*>(g_journal.bytes + at);
            if (!wide[0]) wide = nullptr;
            if (p[0] == 'D') {
                os::remove_folder(name);
            } else {
                uint32_t a = os::get_attributes(name, wide);
                if (a != os::kInvalidAttributes && (a & os::kAttrReadOnly))
                    os::set_attributes(name, wide, a & ~os::kAttrReadOnly);
                os::delete_file(name, wide);
            }
        }
        std::free(starts);
    }
    end_creation_journal();
}

void end_creation_journal() {
    std::free(g_journal.bytes);
    g_journal = Journal{};
}

}  // namespace mv
