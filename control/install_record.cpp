#include "control/install_record.h"

#include <cstring>

#include "common/allocation_hook.h"
#include "common/text_format.h"
#include "platform/creation_journal.h"
#include "platform/install_record_format.h"
#include "platform/os.h"
#include "platform/text_copy.h"

namespace mv {
namespace {

constexpr size_t kLineSize = 3 * kRecordFieldSize + 64;

// A growing text of record lines. A line that found no memory is lost:
// the text is then known to be short of it (`lost`), and is not written as
// a record, which must list all or keep the earlier one.
struct Text {
    char* bytes = nullptr;
    size_t used = 0, capacity = 0;
    bool lost = false;
};

bool append(Text& t, const char* line) {
    size_t n = std::strlen(line);
    if (t.used + n + 1 > t.capacity) {
        size_t capacity = t.capacity ? t.capacity * 2 : 16384;
        while (capacity < t.used + n + 1) capacity *= 2;
        char* grown = static_cast<char*>(reallocate(t.bytes, t.capacity, capacity, MemoryPurpose::Record));
        if (!grown) {
            t.lost = true;
            return false;
        }
        t.bytes = grown;
        t.capacity = capacity;
    }
    std::memcpy(t.bytes + t.used, line, n + 1);
    t.used += n;
    return true;
}

void release(Text& t) {
    mv::release(t.bytes, t.capacity, MemoryPurpose::Record);
    t = Text{};
}

// Room for one formatted line (too large for the stack beside the callers'
// own names).
Held<char> line_buffer() { return Held<char>(static_cast<char*>(allocate(kLineSize, MemoryPurpose::Record)), kLineSize, MemoryPurpose::Record); }

struct Record {
    bool active = false;
    bool running_open = false;
    os::FileHandle running;
    bool running_pending = false;  // not made yet: nothing changed so far
    Text head;                     // its first lines, written when it is made
    char destination[1024];
    char running_name[1100];
    Text final_lines;  // what the finished record will list, in order
};
Record g_record;  // all zero: kept out of the module's initialised data

// One line to the running record, in one write: a crash leaves whole lines,
// or a last one without its end, which the reader ignores.
void write_running(const char* line) {
    if (!g_record.running_open && g_record.running_pending) {
        // Made with the first change, so a Presetup program finds the
        // destination as it was.
        // Without its first lines it would not read as a record: then there
        // is none, and only the journal in memory can take the install back.
        g_record.running_pending = false;
        if (!g_record.head.lost) g_record.running = os::create_file(g_record.running_name, nullptr);
        g_record.running_open = !g_record.head.lost && g_record.running != os::kInvalidHandle;
        if (g_record.running_open && g_record.head.bytes) write_running(g_record.head.bytes);
        release(g_record.head);
    }
    if (!g_record.running_open) return;
    uint32_t n = static_cast<uint32_t>(std::strlen(line)), done = 0;
    if (!os::write_file(g_record.running, line, n, &done) || done != n) {
        // A full disk: the journal in memory still takes the install back on
        // a stop; the record on disk stops here rather than hold a torn line.
        os::close_file(g_record.running);
        g_record.running_open = false;
    }
}

void line_of(char kind, const char* const* fields, int count, char* out) {
    char head[2] = {kind, 0};
    if (!format_record_line(head, fields, count, out, kLineSize)) out[0] = 0;
}

void on_journal(char kind, const char* name, const char* second) {
    if (!g_record.active) return;
    Held<char> held = line_buffer();
    char* line = held.get();
    if (!line) {
        // The journal in memory still has it, so a stop takes it back; the
        // finished record, which would miss it, is not written.
        g_record.final_lines.lost = true;
        return;
    }
    switch (kind) {
        case 'D':
        case 'L': {
            const char* f[] = {name};
            line_of(kind, f, 1, line);
            write_running(line);
            append(g_record.final_lines, line);
            break;
        }
        case 'C': {
            const char* f[] = {name};
            line_of('C', f, 1, line);
            write_running(line);
            break;
        }
        case 'R': {
            const char* f[] = {name, second};
            line_of('R', f, 2, line);
            write_running(line);
            const char* x[] = {second};
            line_of('X', x, 1, line);
            append(g_record.final_lines, line);
            break;
        }
        case 'F': {
            // second: "<size> <crc>"
            char size[32];
            const char* space = std::strchr(second, ' ');
            size_t n = space ? static_cast<size_t>(space - second) : 0;
            if (!space || n >= sizeof size) break;
            std::memcpy(size, second, n);
            size[n] = 0;
            const char* f[] = {size, space + 1, name};
            line_of('F', f, 3, line);
            append(g_record.final_lines, line);
            break;
        }
        default: break;
    }
}

void header_line(Text& t, const char* word, const char* value) {
    Held<char> line = line_buffer();
    if (!line) {
        t.lost = true;
        return;
    }
    const char* f[] = {value};
    if (format_record_line(word, f, 1, line.get(), kLineSize)) append(t, line.get());
}

void first_lines(Text& t, const char* status, const char* title) {
    char magic[64];
    std::strcpy(magic, kRecordMagic);
    std::strcat(magic, " 1\n");
    append(t, magic);
    header_line(t, "status", status);
    header_line(t, "destination", g_record.destination);
    if (title && title[0]) header_line(t, "title", title);
}

// The name a line is about, and the class of thing it is ('f' a file, for
// F and X alike): a later install's line about the same thing wins.
bool line_key(const RecordLine& l, char* out, size_t capacity) {
    const char* name;
    char cls;
    switch (l.kind) {
        case 'F': cls = 'f'; name = l.field[2]; break;
        case 'X': cls = 'f'; name = l.field[0]; break;
        case 'D': cls = 'd'; name = l.field[0]; break;
        case 'L': cls = 'l'; name = l.field[0]; break;
        case 'S': cls = 's'; name = l.field[0]; break;
        case 'G': cls = 'g'; name = l.field[2]; break;
        case 'U': cls = 'u'; name = l.field[0]; break;
        default: return false;
    }
    size_t n = std::strlen(name);
    if (n + 3 > capacity) return false;
    out[0] = cls;
    out[1] = ':';
    std::memcpy(out + 2, name, n + 1);
    if (l.kind == 'G') {
        // A registry value is its key and its name.
        size_t k = std::strlen(l.field[1]);
        if (n + k + 4 > capacity) return false;
        out[2 + n] = '\\';
        std::memcpy(out + 3 + n, l.field[1], k + 1);
    }
    return true;
}

struct KeySet {
    Text text;           // keys, each terminated
    size_t* starts = nullptr;
    size_t count = 0, capacity = 0;
};

void add_key(const RecordLine& l, void* context) {
    KeySet& set = *static_cast<KeySet*>(context);
    char key[kRecordFieldSize * 2 + 4];
    if (!line_key(l, key, sizeof key)) return;
    if (set.count == set.capacity) {
        size_t capacity = set.capacity ? set.capacity * 2 : 256;
        size_t* grown = static_cast<size_t*>(
            reallocate(set.starts, set.capacity * sizeof(size_t), capacity * sizeof(size_t), MemoryPurpose::Record));
        if (!grown) {
            // A key missing here would let an earlier line about the same
            // thing be carried over beside this install's.
            set.text.lost = true;
            return;
        }
        set.starts = grown;
        set.capacity = capacity;
    }
    size_t at = set.text.used;
    if (!append(set.text, key) || !append(set.text, "\n")) return;
    set.text.bytes[set.text.used - 1] = 0;  // keys end in NUL
    set.starts[set.count++] = at;
}

const char* g_sort_base = nullptr;
bool key_before(const void* a, const void* b) {
    return std::strcmp(g_sort_base + *static_cast<const size_t*>(a), g_sort_base + *static_cast<const size_t*>(b)) < 0;
}

bool has_key(const KeySet& set, const char* key) {
    size_t lo = 0, hi = set.count;
    while (lo < hi) {
        size_t mid = (lo + hi) / 2;
        int c = std::strcmp(set.text.bytes + set.starts[mid], key);
        if (c == 0) return true;
        if (c < 0) lo = mid + 1;
        else hi = mid;
    }
    return false;
}

struct Carry {
    const KeySet* fresh;
    Text* out;
};

// Lines of the earlier record about things this install did not touch stay.
void carry_line(const RecordLine& l, void* context) {
    Carry& c = *static_cast<Carry*>(context);
    char key[kRecordFieldSize * 2 + 4];
    if (!line_key(l, key, sizeof key) || has_key(*c.fresh, key)) return;
    Held<char> line = line_buffer();
    if (!line) {
        c.out->lost = true;
        return;
    }
    const char* f[kRecordFields];
    for (int i = 0; i < l.fields; ++i) f[i] = l.field[i];
    line_of(l.kind, f, l.fields, line.get());
    if (line[0]) append(*c.out, line.get());
}

bool write_whole(const char* name, const Text& t) {
    os::FileHandle h = os::create_file(name, nullptr);
    if (h == os::kInvalidHandle) return false;
    bool ok = true;
    size_t done = 0;
    while (ok && done < t.used) {
        uint32_t step = static_cast<uint32_t>(t.used - done > (1u << 20) ? (1u << 20) : t.used - done), wrote = 0;
        ok = os::write_file(h, t.bytes + done, step, &wrote) && wrote == step;
        done += step;
    }
    ok = os::close_file(h) && ok;
    if (!ok) os::delete_file(name, nullptr);
    return ok;
}

void in_destination(const char* name, char* out, size_t capacity) {
    size_t n = std::strlen(g_record.destination);
    char between[2] = {os::native_separator(), 0};
    if (n && (g_record.destination[n - 1] == '\\' || g_record.destination[n - 1] == '/')) between[0] = 0;
    format_text(out, static_cast<int32_t>(capacity), "%s%s%s", g_record.destination, between, name);
}

void add_final(char kind, const char* const* fields, int count) {
    if (!g_record.active) return;
    Held<char> line = line_buffer();
    if (!line) {
        g_record.final_lines.lost = true;
        return;
    }
    line_of(kind, fields, count, line.get());
    if (line[0]) {
        write_running(line.get());
        append(g_record.final_lines, line.get());
    }
}

}  // namespace

void begin_install_record(const char* destination) {
    drop_install_record();
    g_record.active = true;
    if (!os::full_path(destination, g_record.destination, sizeof g_record.destination))
        copy_text(g_record.destination, sizeof g_record.destination, destination);
    set_journal_listener(on_journal);
    in_destination(kRunningRecordName, g_record.running_name, sizeof g_record.running_name);
    first_lines(g_record.head, "running", nullptr);
    g_record.running_pending = true;
    replay_journal(on_journal);
}

const char* install_record_destination() { return g_record.active ? g_record.destination : ""; }

void record_saved_destination(const char* value_name, const char* data) {
    const char* f[] = {value_name, data};
    add_final('S', f, 2);
}

void record_registry_value(const char* root, const char* key, const char* value) {
    const char* f[] = {root, key, value};
    add_final('G', f, 3);
}

void record_uninstaller(const char* name) {
    const char* f[] = {name};
    add_final('U', f, 1);
}

void finish_install_record(const char* title) {
    if (!g_record.active) {
        commit_creations();
        return;
    }
    // An install that left nothing (no archive found, every file kept)
    // leaves no record either, but an earlier one stays as it is.
    if (!g_record.final_lines.bytes || !g_record.final_lines.used) {
        set_journal_listener(nullptr);
        commit_creations();
        drop_install_record();
        return;
    }
    Text record;
    first_lines(record, "complete", title);
    if (g_record.final_lines.bytes) append(record, g_record.final_lines.bytes);
    // What an earlier install here left and this one did not touch.
    char final_name[1100], new_name[1100];
    in_destination(kRecordName, final_name, sizeof final_name);
    in_destination(kNewRecordName, new_name, sizeof new_name);
    size_t old_length = 0;
    bool no_memory = false;
    char* old = read_record_file(final_name, &old_length, &no_memory);
    // Without the earlier record's lines the new one would drop them.
    if (no_memory) record.lost = true;
    if (old) {
        KeySet fresh;
        if (g_record.final_lines.bytes) {
            Text whole;
            first_lines(whole, "complete", nullptr);
            append(whole, g_record.final_lines.bytes);
            if (whole.lost || !for_each_record_line(whole.bytes, whole.used, add_key, &fresh)) fresh.text.lost = true;
            release(whole);
        }
        g_sort_base = fresh.text.bytes;
        if (fresh.count) sort_items(fresh.starts, fresh.count, sizeof(size_t), key_before);
        if (fresh.text.lost) record.lost = true;
        Carry carry{&fresh, &record};
        if (!record.lost && !for_each_record_line(old, old_length, carry_line, &carry)) record.lost = true;
        mv::release(fresh.starts, fresh.capacity * sizeof(size_t), MemoryPurpose::Record);
        release(fresh.text);
        release_record_text(old, old_length);
    }
    // New file, then one rename: a reader sees the old record or the new.
    // A record short of a line is not written: the earlier one stays as it
    // was, as when the disk is full.
    if (g_record.final_lines.lost) record.lost = true;
    if (record.bytes && !record.lost && write_whole(new_name, record)) os::replace_file(new_name, final_name);
    release(record);
    // Only now are the replaced files let go.
    set_journal_listener(nullptr);
    commit_creations();
    drop_install_record();
}

void drop_install_record() {
    set_journal_listener(nullptr);
    if (g_record.running_open) os::close_file(g_record.running);
    if (g_record.active && !g_record.running_pending) os::delete_file(g_record.running_name, nullptr);
    release(g_record.final_lines);
    release(g_record.head);
    g_record = Record{};
}

}  // namespace mv
