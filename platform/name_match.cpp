// Wildcard and mask matching (see name_match.h).
//
// A mask with several '*' could make a plain backtracking matcher try an
// exponential number of splits on a hostile name. Here every '*' leaves a
// state (which star, where in the name); a state that failed once fails again,
// so each is tried at most once: at most stars x (name length + 1) states, and
// for one star the tried states always form one tail of the name, so a single
// position per star remembers them. A star's tries are a stack frame, and the
// star of each frame lies behind the star of the frame below, so the stack
// holds at most one frame per star. The straight run between stars is
// deterministic.
//
// Characters are compared through their case keys from the OS seam: single
// bytes upper-cased by the system on Windows, folded UTF-8 characters on
// Linux.
#include "platform/name_match.h"

#include <cstdint>
#include <cstring>

#include "common/allocation_hook.h"
#include "platform/names.h"
#include "platform/os_text.h"

namespace mv {

int compare_nocase(const char* a, const char* b) {
    return os::compare_nocase(a, std::strlen(a), b, std::strlen(b));
}

int compare_nocase_n(const char* a, const char* b, size_t n) {
    return os::compare_nocase(a, strnlen(a, n), b, strnlen(b, n));
}

namespace {

enum class Step { Match, Fail, Star };

struct StepResult {
    Step step;
    const char* star;   // the '*' whose tries are due (Step::Star)
    const char* start;  // the first name position to try
};

struct Matcher {
    const char* name;
    // Byte offset of the first '.' at or behind each name offset (the length
    // when none), once tries are needed; until then the name is scanned.
    const size_t* next_dot = nullptr;
    size_t length = 0;

    const char* dot_from(const char* n) const {
        if (next_dot == nullptr) return std::strchr(n, '.');
        size_t d = next_dot[n - name];
        return d < length ? name + d : nullptr;
    }

    // Runs the mask from m against the name from n up to the next '*' that
    // needs trying, deciding whatever can be decided without trying.
    StepResult run(const char* m, const char* n) const {
        for (;;) {
            char c = *m;
            if (c == 0) return {*n == 0 ? Step::Match : Step::Fail, nullptr, nullptr};
            if (c == '?') {
                if (*n == 0) return {Step::Fail, nullptr, nullptr};
                os::take_case_key(&n);
                ++m;
                continue;
            }
            if (c == '*') return at_star(m, n);
            const char* m_next = m;
            uint32_t mask_key = os::take_case_key(&m_next);
            if (*n != 0) {
                const char* n_next = n;
                if (os::take_case_key(&n_next) == mask_key) {
                    m = m_next;
                    n = n_next;
                    continue;
                }
            }
            if (c == '.' && *n == 0) {  // "name." and "name.*" fit "name"
                m = m_next;
                continue;
            }
            return {Step::Fail, nullptr, nullptr};
        }
    }

    StepResult at_star(const char* star, const char* n) const {
        const char* rest = star + 1;
        if (*rest == 0) return {Step::Match, nullptr, nullptr};
        const char* start = n;
        if (*rest == '.') {
            if (rest[1] == '*' && rest[2] == 0) return {Step::Match, nullptr, nullptr};
            const char* dot = dot_from(n);
            if (rest[1] == 0) return {dot == nullptr || dot[1] == 0 ? Step::Match : Step::Fail, nullptr, nullptr};
            if (dot != nullptr) {
                // "*.ext": the mask's extension against the text behind the
                // name's only remaining dot.
                start = dot;
                if (std::strpbrk(rest, "*?") == nullptr && dot_from(dot + 1) == nullptr)
                    return {compare_nocase(rest + 1, dot + 1) == 0 ? Step::Match : Step::Fail, nullptr, nullptr};
            }
        }
        return {Step::Star, star, start};
    }
};

struct Frame {
    size_t star;        // index of the star being tried
    const char* next;   // next name position to try
    const char* stop;   // first position tried before (nullptr: none)
};

}  // namespace

bool match_wildcards(const char* mask, const char* name) {
    Matcher matcher{name};
    StepResult first = matcher.run(mask, name);
    if (first.step != Step::Star) return first.step == Step::Match;

    // Tries are needed: number the stars, index the dots, set up the stack.
    size_t stars = 0;
    for (const char* p = mask; *p; ++p) stars += *p == '*';
    size_t length = std::strlen(name);
    Held<const char*> star_at = make_held_array<const char*>(stars, MemoryPurpose::Names);
    Held<const char*> lowest = make_held_array<const char*>(stars, MemoryPurpose::Names);
    Held<Frame> stack = make_held_array<Frame>(stars, MemoryPurpose::Names);
    Held<size_t> next_dot = make_held_array<size_t>(length + 1, MemoryPurpose::Names);
    if (!star_at || !lowest || !stack || !next_dot) return false;
    for (const char *p = mask, **s = star_at.get(); *p; ++p)
        if (*p == '*') *s++ = p;
    next_dot[length] = length;
    for (size_t i = length; i-- > 0;) next_dot[i] = name[i] == '.' ? i : next_dot[i + 1];
    matcher.next_dot = next_dot.get();
    matcher.length = length;
    auto index_of = [&](const char* star) {
        size_t lo = 0, hi = stars;
        while (hi - lo > 1) {
            size_t mid = (lo + hi) / 2;
            if (star_at[mid] <= star) lo = mid; else hi = mid;
        }
        return lo;
    };
    // Tries of one star always run to the end of the name, and no frame of a
    // star is on the stack when that star is reached again (frames above it
    // belong to later stars). So what a star has tried is one tail of the
    // name, from `lowest`; a new start only needs the positions before it.
    size_t depth = 0;
    auto push = [&](const char* star, const char* start) {
        size_t i = index_of(star);
        if (lowest[i] != nullptr && start >= lowest[i]) return;
        stack[depth++] = {i, start, lowest[i]};
        lowest[i] = start;
    };

    push(first.star, first.start);
    while (depth > 0) {
        Frame& f = stack[depth - 1];
        if (*f.next == 0 || f.next == f.stop) {  // the empty tail is not tried
            --depth;
            continue;
        }
        const char* at = f.next;
        os::take_case_key(&f.next);
        StepResult r = matcher.run(star_at[f.star] + 1, at);
        if (r.step == Step::Match) return true;
        if (r.step == Step::Star) push(r.star, r.start);
    }
    return false;
}

bool match_mask(const char* mask, const char* name) {
    size_t mask_len = std::strlen(mask);
    if (std::strlen(name) >= mask_len && compare_nocase_n(name, mask, mask_len) == 0) {
        char behind = name[mask_len];
        if (behind == 0 || is_separator(behind)) return true;
    }
    char name_folder[kNameSize];
    folder_part(name, name_folder);
    if (compare_nocase(mask, name_folder) == 0) return true;

    char mask_folder[kNameSize];
    folder_part(mask, mask_folder);
    if (std::strpbrk(mask_folder, "*?") != nullptr) return match_wildcards(mask, name);
    if (std::strpbrk(mask, "*?") != nullptr) {
        // The entry may lie in the mask's folder or in any folder below it.
        size_t folder_len = std::strlen(mask_folder);
        if (folder_len > 0 && compare_nocase_n(name_folder, mask_folder, folder_len) != 0) return false;
    } else if (compare_nocase(mask_folder, name_folder) != 0) {
        return false;
    }
    const char* entry = name_part(name);
    if (compare_nocase_n(entry, "__ulv_", 6) == 0) return false;
    return match_wildcards(name_part(mask), entry);
}

}  // namespace mv
