// Runs the shared table of text conversion cases (html_text_cases.txt)
// against this build's conversions: the unit tests call it on Linux and
// text_probe.exe under Wine on the Windows build. Header-only so both can
// include it without a library of their own.
#pragma once
#include <cstdio>
#include <string>
#include <vector>

#include "ui/html_text.h"

namespace mv::text_cases {

inline std::string unescape(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\' || i + 1 == text.size()) {
            out += text[i];
            continue;
        }
        char c = text[++i];
        out += c == 'r' ? '\r' : c == 'n' ? '\n' : c == 't' ? '\t' : c;
    }
    return out;
}

inline std::string expand(std::string text) {
    static const char* const kNames[][2] = {
        {"{style}", "<style>body{font-family:\"Arial\";font-size:12;}</style>"},
        {"{head}", "<head><meta http-equiv=\"content-type\" content=\"text/html; charset=utf-8\"></head>"}};
    for (const auto& name : kNames)
        for (size_t at; (at = text.find(name[0])) != std::string::npos;) text.replace(at, std::string(name[0]).size(), name[1]);
    return text;
}

inline std::string run(const std::string& kind, const std::string& input, bool* known) {
    *known = true;
    if (kind == "html?") return looks_like_html(input.c_str()) ? "yes" : "no";
    if (kind == "to_text") {
        std::vector<char> out(input.size() + 1);
        return std::string(out.data(), html_to_text(input.c_str(), out.data()));
    }
    if (kind == "terminal") return html_to_text(input);
    if (kind == "view") return plain_text_view(input.c_str());
    std::vector<char> buffer(html_buffer_size(input.size()) + 128, 0);
    if (kind == "to_html") {
        input.copy(buffer.data(), input.size());
        if (!text_to_html(buffer.data(), buffer.size())) return "(refused)";
        return buffer.data();
    }
    if (kind == "document" || kind == "document_ansi") {
        if (!build_document(input.c_str(), kind == "document", buffer.data(), buffer.size())) return "(refused)";
        return buffer.data();
    }
    *known = false;
    return "";
}

// Checks every case of the file; reports each failure through `report` and
// returns the number of failures, or -1 when the file cannot be read or
// holds no case.
inline int check_file(const char* path, void (*report)(const std::string&)) {
    std::FILE* file = std::fopen(path, "rb");
    if (!file) return -1;
    std::string content;
    char chunk[4096];
    for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, file)) > 0;) content.append(chunk, n);
    std::fclose(file);
    int failures = 0, cases = 0;
    size_t start = 0;
    while (start < content.size()) {
        size_t end = content.find('\n', start);
        if (end == std::string::npos) end = content.size();
        std::string line = content.substr(start, end - start);
        start = end + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        size_t tab1 = line.find('\t'), tab2 = tab1 == std::string::npos ? tab1 : line.find('\t', tab1 + 1);
        if (tab2 == std::string::npos) {
            report("malformed line: " + line);
            ++failures;
            continue;
        }
        std::string kind = line.substr(0, tab1);
        std::string input = unescape(line.substr(tab1 + 1, tab2 - tab1 - 1));
        std::string wanted = expand(unescape(line.substr(tab2 + 1)));
        bool known = false;
        std::string got = run(kind, input, &known);
        ++cases;
        if (!known || got != wanted) {
            report(kind + " of \"" + line.substr(tab1 + 1, tab2 - tab1 - 1) + "\" gave \"" + got + "\", wanted \"" +
                   wanted + "\"");
            ++failures;
        }
    }
    return cases ? failures : -1;
}

}  // namespace mv::text_cases
