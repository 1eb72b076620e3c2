// Safe relative names: every shape of hostile prefix, narrow and wide alike,
// the 1023-character limit, and the validity test and repair of local names.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/lead_bytes.h"
#include "platform/names.h"
#include "platform/names_safe.h"

namespace mv {
namespace {

struct SafeCase {
    const char* name;
    const char* safe;
};

const SafeCase kSafeCases[] = {
    {"..\\..\\etc\\x", "etc\\x"},
    {"a\\..\\..\\b", "b"},
    {"a/../b", "b"},
    {"a\\../b", "b"},
    {"C:\\dir\\f", "dir\\f"},
    {"C:file", "file"},
    {"C:..\\x", "x"},
    {"C:C:\\x", "x"},
    {"\\\\server\\share\\dir\\f", "dir\\f"},
    {"\\\\server", "server"},
    {"\\\\server\\share", "server\\share"},
    {"//server/share/f", "server/share/f"},  // only '\' forms a network prefix
    {".\\x", "x"},
    {"...\\x", "x"},
    {"/\\./x", "x"},
    {"..", ""},
    {"..\\", ""},
    {"x\\..\\..", ""},
    {"...", ""},  // Windows trims a last component's dots: some readings take it for ".."
    {".. ", ""},
    {"x\\..\\.. . ", ""},
    {"a\\.. ", "a\\.. "},  // the folder above a: the destination itself
    {"..x ", "..x "},
    {"a\\b\\..", "a\\b\\.."},
    {"..x\\y", "..x\\y"},
    {"", ""},
    {"plain\\name.txt", "plain\\name.txt"},
};

std::u16string widen(const char* s) {
    std::u16string w;
    for (; *s; ++s) w += static_cast<char16_t>(static_cast<uint8_t>(*s));
    return w;
}

TEST(SafeName, DropsEveryWayOut) {
    for (const SafeCase& c : kSafeCases) {
        EXPECT_STREQ(safe_name(c.name), c.safe) << c.name;
        char buf[kNameSize];
        std::strcpy(buf, c.name);
        EXPECT_STREQ(safe_name(buf, buf), c.safe) << "in place: " << c.name;
        EXPECT_STREQ(buf, c.safe);
    }
}

TEST(SafeWideName, SameRulesOnUnits) {
    for (const SafeCase& c : kSafeCases) {
        std::u16string w = widen(c.name);
        EXPECT_EQ(std::u16string(safe_wide_name(w.c_str())), widen(c.safe)) << c.name;
        char16_t buf[kNameSize];
        wide_copy(buf, w.c_str(), kNameSize);
        safe_wide_name(buf, buf);
        EXPECT_EQ(std::u16string(buf), widen(c.safe)) << "in place: " << c.name;
    }
}

TEST(SafeName, CopiesAtMost1023Characters) {
    std::string longname(3000, 'a');
    char out[kNameSize];
    safe_name(longname.c_str(), out);
    EXPECT_EQ(std::strlen(out), kNameMax);
    // A multi-byte character is not cut in half at the limit.
    build_lead_byte_table();
    std::string utf8(1022, 'a');
    utf8 += "\xC3\xA9";
    safe_name(utf8.c_str(), out);
    EXPECT_EQ(std::strlen(out), 1022u);
    std::u16string w(2000, u'b');
    char16_t wout[kNameSize];
    safe_wide_name(w.c_str(), wout);
    EXPECT_EQ(wide_length(wout), kNameMax);
}

TEST(SafeName, ScansBytesSoATrailBackslashStillCounts) {
    // In a double-byte code page 0x95 0x5C is one character; the safe name
    // must still treat the 0x5C as a separator, as the file system might.
    LeadByteTable saved = lead_byte_table();
    LeadByteTable t;
    t.multi_byte = true;
    for (int b = 0; b < 256; ++b) {
        t.length[b] = (b >= 0x81 && b <= 0x9F) ? 2 : 1;
        t.trail[b] = b != 0;
    }
    set_lead_byte_table(t);
    EXPECT_STREQ(safe_name("a\x95\\..\\b"), "b");
    // And validity: a trail byte 0x7C ('|') fails the test, the repair leaves it.
    EXPECT_FALSE(is_valid_name("a\x95|"));
    char name[] = "a\x95|?";
    repair_name(name);
    EXPECT_STREQ(name, "a\x95|_");
    set_lead_byte_table(saved);
}

TEST(IsValidName, RulesInOrder) {
    struct Case {
        const char* name;
        bool valid;
    } cases[] = {
        {"a:b", true},  {"ab:c", false}, {"C:\\x", true},  {"", false},     {"a\tb", false},
        {"a?", false},  {"a*", false},   {"a<b", false},   {"a>b", false},  {"a|b", false},
        {"a\"b", false}, {"dir\\f.txt", true}, {"\xC3\xA9t\xC3\xA9", true}, {"x:", true},
        {":stream", false}, {":", false},  // a stream of the folder the name is made in
    };
    for (const auto& c : cases) EXPECT_EQ(is_valid_name(c.name), c.valid) << c.name;
}

TEST(RepairName, ReplacesWhatMakesANameInvalid) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"ab:c?", "ab_c_"},
        {"C:\\a:b", "C:\\a_b"},
        {"a*<>|\"\x01z", "a______z"},
        {"\xC3\xA9:?", "\xC3\xA9_" "_"},  // UTF-8 stays whole; the colon sits at byte 2
        {"ok.txt", "ok.txt"},
        {":C\x08", "_C_"},
    };
    for (const auto& c : cases) {
        char buf[kNameSize];
        std::strcpy(buf, c.in);
        repair_name(buf);
        EXPECT_STREQ(buf, c.out) << c.in;
        if (buf[0]) {
            EXPECT_TRUE(is_valid_name(buf)) << c.in;
        }
    }
}

}  // namespace
}  // namespace mv
