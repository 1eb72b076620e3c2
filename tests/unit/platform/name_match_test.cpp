// Wildcards and entry masks: the dot rules of '*', folders reached by masks,
// hidden "__ulv_" entries, case folding of UTF-8 names, and masks built to make
// a backtracking matcher explode.
#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <cstring>
#include <random>
#include <string>
#include <strings.h>

#include "platform/name_match.h"

namespace mv {
namespace {

TEST(MatchWildcards, Table) {
    struct Case {
        const char* mask;
        const char* name;
        bool match;
    } cases[] = {
        {"*", "anything", true},
        {"*", "", true},
        {"**", "", false},  // the empty tail is never tried behind a star
        {"*.*", "README", true},
        {"*.*", "a.b.c", true},
        {"*.txt", "a.b.txt", true},
        {"*.txt", "readme", false},
        {"*.txt", "notes.TXT", true},
        {"*.txt", "a.txt.bak", false},
        {"*.", "a.b", false},
        {"*.", "noext", true},
        {"*.", "trailing.", true},
        {"a?c", "abc", true},
        {"a?c", "ac", false},
        {"name.", "name", true},
        {"name.*", "name", true},
        {"NAME.TXT", "name.txt", true},
        {"*x", "abx", true},
        {"*x", "abxy", false},
        {"a*b*c", "aXbYc", true},
        {"a*b*c", "aXcYb", false},
        {"*.t?t", "a.b.txt", true},
        {"*a*.*", "xay", true},
        {"?", "", false},
        {"", "", true},
        {"", "a", false},
    };
    for (const auto& c : cases) EXPECT_EQ(match_wildcards(c.mask, c.name), c.match) << c.mask << " / " << c.name;
}

TEST(MatchWildcards, Utf8CharactersFoldAndCountAsOne) {
    EXPECT_TRUE(match_wildcards("\xC3\x84*", "\xC3\xA4rger"));     // Ä* / ärger
    EXPECT_TRUE(match_wildcards("?bc", "\xC3\xA9" "bc"));          // one character, two bytes
    EXPECT_TRUE(match_wildcards("*.\xCE\xA3", "x.\xCF\x83"));      // Σ / σ
    EXPECT_FALSE(match_wildcards("??bc", "\xC3\xA9" "bc"));
}

// The matching rules as plain recursion over ASCII text: slow on hostile
// masks, but a direct reading of the rules to check the real matcher against.
bool reference_match(const char* m, const char* n) {
    for (;;) {
        char c = *m++;
        if (c == 0) return *n == 0;
        if (c == '?') {
            if (*n == 0) return false;
            ++n;
            continue;
        }
        if (c == '*') {
            if (*m == 0) return true;
            if (*m == '.') {
                if (std::string(m) == ".*") return true;
                const char* d = std::strchr(n, '.');
                if (std::string(m) == ".") return d == nullptr || d[1] == 0;
                if (d != nullptr) {
                    n = d;
                    if (!std::strpbrk(m, "*?") && !std::strchr(d + 1, '.')) return strcasecmp(m + 1, d + 1) == 0;
                }
            }
            for (; *n; ++n)
                if (reference_match(m, n)) return true;
            return false;
        }
        if (std::toupper(static_cast<unsigned char>(c)) == std::toupper(static_cast<unsigned char>(*n)) && *n) {
            ++n;
            continue;
        }
        if (c == '.' && *n == 0) continue;
        return false;
    }
}

TEST(MatchWildcards, AgreesWithTheRulesReadLiterally) {
    std::mt19937 rng(12345);
    const char mask_chars[] = "aB.*?";
    const char name_chars[] = "Ab.";
    int matches = 0;
    for (int round = 0; round < 200000; ++round) {
        std::string mask, name;
        for (int i = rng() % 9; i > 0; --i) mask += mask_chars[rng() % 5];
        for (int i = rng() % 9; i > 0; --i) name += name_chars[rng() % 3];
        bool expect = reference_match(mask.c_str(), name.c_str());
        matches += expect;
        ASSERT_EQ(match_wildcards(mask.c_str(), name.c_str()), expect) << mask << " / " << name;
    }
    EXPECT_GT(matches, 10000);  // both outcomes well represented
}

TEST(MatchWildcards, ManyStarsStayFast) {
    // Every split of the name over the stars fails only at the very end.
    std::string mask;
    for (int i = 0; i < 200; ++i) mask += "*a";
    mask += "*b";
    std::string name(1000, 'a');
    std::string dotted;
    for (int i = 0; i < 300; ++i) dotted += "*.a";
    std::string dotted_name;
    for (int i = 0; i < 300; ++i) dotted_name += "a.a";
    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(match_wildcards(mask.c_str(), name.c_str()));
    EXPECT_TRUE(match_wildcards(mask.c_str(), (name + "b").c_str()));
    EXPECT_FALSE(match_wildcards((dotted + "b").c_str(), dotted_name.c_str()));
    auto took = std::chrono::steady_clock::now() - start;
    EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(took).count(), 2000);
}

TEST(MatchMask, Table) {
    struct Case {
        const char* mask;
        const char* name;
        bool match;
    } cases[] = {
        {"*", "a.txt", true},
        {"*", "dir\\sub\\b", true},
        {"*", "__ulv_x", false},
        {"*", "dir\\__ULV_x", false},
        {"__ulv_x", "__ulv_x", true},  // named directly it is selected
        {"dir", "dir", true},
        {"dir", "dir\\a", true},
        {"dir", "dir\\sub\\b", true},
        {"dir", "dir2\\a", false},
        {"DIR", "dir/a", true},
        {"dir\\*.txt", "dir\\a.txt", true},
        {"dir\\*.txt", "dir\\sub\\b.txt", true},
        {"dir\\*.txt", "other\\a.txt", false},
        {"dir\\*.txt", "dir\\a.doc", false},
        {"dir\\a.txt", "dir\\a.txt", true},
        {"dir\\a.txt", "dir\\sub\\a.txt", false},
        {"dir\\", "dir\\a", true},  // the mask is the entry's folder
        {"d*\\a.txt", "dir\\a.txt", true},  // wildcards in the folder: whole paths
        {"d*\\a.txt", "dir\\b.txt", false},
        {"*.txt", "dir\\x.txt", true},
    };
    for (const auto& c : cases) EXPECT_EQ(match_mask(c.mask, c.name), c.match) << c.mask << " / " << c.name;
}

TEST(CompareNocase, FoldsCaseAndOrders) {
    EXPECT_EQ(compare_nocase("Readme.TXT", "readme.txt"), 0);
    EXPECT_EQ(compare_nocase("\xC3\x89T\xC3\x89", "\xC3\xA9t\xC3\xA9"), 0);  // ÉTÉ / été
    EXPECT_EQ(compare_nocase("a", "b"), -1);
    EXPECT_EQ(compare_nocase("b", "A"), 1);
    EXPECT_EQ(compare_nocase("ab", "a"), 1);
    EXPECT_EQ(compare_nocase("", ""), 0);
    EXPECT_EQ(compare_nocase_n("DIR\\x", "dir\\y", 4), 0);
    EXPECT_NE(compare_nocase_n("DIR\\x", "dir\\y", 5), 0);
    EXPECT_NE(compare_nocase_n("di", "dir", 3), 0);  // a string that ends early differs
    EXPECT_NE(compare_nocase("\xC3", "\xC4"), 0);    // broken bytes compare as themselves
}

}  // namespace
}  // namespace mv
