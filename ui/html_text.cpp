#include "ui/html_text.h"

#include <cctype>
#include <cstring>

namespace mv {
namespace {

bool tag_is(const std::string& tag, const char* name) {
    size_t i = 0;
    if (i < tag.size() && tag[i] == '/') ++i;
    size_t n = std::strlen(name);
    if (tag.size() - i < n) return false;
    for (size_t k = 0; k < n; ++k)
        if (std::tolower(static_cast<unsigned char>(tag[i + k])) != name[k]) return false;
    return i + n == tag.size() || !std::isalnum(static_cast<unsigned char>(tag[i + n]));
}

}  // namespace

std::string html_to_text(const std::string& html) {
    std::string out;
    size_t i = 0;
    while (i < html.size()) {
        char c = html[i];
        if (c == '<') {
            size_t close = html.find('>', i);
            if (close == std::string::npos) break;
            std::string tag = html.substr(i + 1, close - i - 1);
            if (tag_is(tag, "br") || tag_is(tag, "p") || tag_is(tag, "div") || tag_is(tag, "ul") || tag_is(tag, "ol")) {
                out += '\n';
            } else if (tag_is(tag, "li") && tag[0] != '/') {
                if (!out.empty() && out.back() != '\n') out += '\n';
                out += "  * ";
            }
            i = close + 1;
        } else if (c == '&') {
            static const struct { const char* name; char ch; } kEntities[] = {
                {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&nbsp;", ' '}, {"&#39;", '\''}};
            bool done = false;
            for (const auto& e : kEntities) {
                size_t n = std::strlen(e.name);
                if (html.compare(i, n, e.name) == 0) {
                    out += e.ch;
                    i += n;
                    done = true;
                    break;
                }
            }
            if (!done) {
                out += c;
                ++i;
            }
        } else if (c == '\r' || c == '\n' || c == '\t') {
            if (!out.empty() && out.back() != ' ' && out.back() != '\n') out += ' ';
            ++i;
        } else {
            out += c;
            ++i;
        }
    }
    // Trim trailing blank lines and spaces.
    while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
    return out;
}

}  // namespace mv
