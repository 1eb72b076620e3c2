/*
 * Decides from the text alone whether a link may be made, by counting how many folders lie above
 * the link and letting the target's leading ".." parts use them up. Both paths go through one
 * component walker, which stops as soon as its callback refuses.
 */
#include "platform/link_target.h"

#include <cstddef>

namespace mv {
namespace {

// Calls each(start, length) for every component of a '/'-separated path.
template <typename F>
bool for_each_component(const char* path, F each) {
    const char* p = path;
    while (*p) {
        const char* start = p;
        while (*p && *p != '/') ++p;
        // Doubled slashes give a component of length 0, which both callers skip.
        if (!each(start, static_cast<size_t>(p - start))) return false;
        if (*p == '/') ++p;
    }
    return true;
}

bool is_dot(const char* s, size_t n) { return n == 1 && s[0] == '.'; }
bool is_dot_dot(const char* s, size_t n) { return n == 2 && s[0] == '.' && s[1] == '.'; }

}  // namespace

bool link_target_stays_inside(const char* link_name, const char* target) {
    if (!link_name || !target || !*target || target[0] == '/') return false;
    // Depth of the link's folder below the destination.
    int32_t depth = 0;
    int32_t components = 0;
    bool name_ok = for_each_component(link_name, [&](const char* s, size_t n) {
        if (is_dot_dot(s, n)) return false;
        if (n != 0 && !is_dot(s, n)) ++components;
        return true;
    });
    if (!name_ok || components == 0) return false;
    // The link's own name is no folder: "a/b/link" has depth 2, so "../../x" ends at 0 and passes,
    // while a third ".." reaches -1 and is refused.
    depth = components - 1;
    bool descending = false;
    return for_each_component(target, [&](const char* s, size_t n) {
        if (n == 0 || is_dot(s, n)) return true;
        if (is_dot_dot(s, n)) {
            if (descending) return false;
            return --depth >= 0;
        }
        descending = true;
        return true;
    });
}

}  // namespace mv
