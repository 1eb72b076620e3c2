// mossvik uninstall-info DEST: what the install record in DEST says (the
// record of a finished install, or the running record an unfinished one
// left), in lines a person reads; --json gives one object per line.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "commands.h"
#include "platform/install_record_format.h"

namespace mv::cli {
namespace {

struct Shown {
    bool json;
    std::FILE* to;
    uint64_t files = 0, bytes = 0;
};

std::string quoted(const char* s) {
    std::string out = "\"";
    for (const char* p = s; *p; ++p) {
        unsigned char c = static_cast<unsigned char>(*p);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 32) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\u%04x", c);
            out += hex;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

// Names are kept with '\' between folders; shown with '/' as on Linux.
std::string shown_name(const char* name) {
    std::string s = name;
    for (char& c : s)
        if (c == '\\') c = '/';
    return s;
}

const char* kind_word(char k) {
    switch (k) {
        case 'D': return "folder";
        case 'C': return "creating";
        case 'R': return "set-aside";
        case 'F': return "file";
        case 'X': return "replaced";
        case 'L': return "shortcut";
        case 'S': return "saved-destination";
        case 'G': return "registry";
        case 'U': return "uninstaller";
        default: return "?";
    }
}

void show_line(const RecordLine& l, void* context) {
    Shown& s = *static_cast<Shown*>(context);
    if (l.kind == 'H') {
        if (s.json) std::fprintf(s.to, "{\"%s\":%s}\n", l.word, quoted(l.field[0]).c_str());
        else std::fprintf(s.to, "%-12s %s\n", (std::string(l.word) + ":").c_str(), l.field[0]);
        return;
    }
    if (l.kind == 'F') {
        ++s.files;
        s.bytes += std::strtoull(l.field[0], nullptr, 10);
        if (s.json)
            std::fprintf(s.to, "{\"kind\":\"file\",\"name\":%s,\"size\":%s,\"crc\":\"%s\"}\n",
                         quoted(shown_name(l.field[2]).c_str()).c_str(), l.field[0], l.field[1]);
        else
            std::fprintf(s.to, "file         %12s  %s  %s\n", l.field[0], l.field[1], shown_name(l.field[2]).c_str());
        return;
    }
    std::string rest;
    if (s.json) {
        std::fprintf(s.to, "{\"kind\":\"%s\"", kind_word(l.kind));
        static const char* const kFieldNames[] = {"name", "second", "third"};
        for (int i = 0; i < l.fields && i < 3; ++i)
            std::fprintf(s.to, ",\"%s\":%s", kFieldNames[i], quoted(shown_name(l.field[i]).c_str()).c_str());
        std::fputs("}\n", s.to);
        return;
    }
    for (int i = 0; i < l.fields; ++i) rest += (i ? "  " : "") + shown_name(l.field[i]);
    std::fprintf(s.to, "%-12s %s\n", kind_word(l.kind), rest.c_str());
}

}  // namespace

int run_uninstall_info(Options& o) {
    if (o.operands.size() != 1) {
        std::fputs("mossvik: uninstall-info takes one folder: the destination of an install\n", stderr);
        return kExitFatal;
    }
    std::string folder = o.operands[0];
    if (!folder.empty() && folder.back() != '/') folder += '/';
    // A finished install's record; else what an unfinished one left.
    for (const char* name : {kRecordName, kRunningRecordName}) {
        size_t length = 0;
        char* text = read_record_file((folder + name).c_str(), &length);
        if (!text) continue;
        Shown shown{o.json, stdout};
        bool ok = for_each_record_line(text, length, show_line, &shown);
        release_record_text(text, length);
        if (!ok) {
            std::fprintf(stderr, "mossvik: %s%s is not an install record this version reads\n", folder.c_str(), name);
            return kExitFatal;
        }
        if (!o.json)
            std::fprintf(stdout, "%llu files, %llu bytes\n", static_cast<unsigned long long>(shown.files),
                         static_cast<unsigned long long>(shown.bytes));
        if (std::fflush(stdout) != 0) return kExitWrite;
        return kExitSuccess;
    }
    std::fprintf(stderr, "mossvik: no install record in %s\n", o.operands[0].c_str());
    return kExitOpen;
}

}  // namespace mv::cli
