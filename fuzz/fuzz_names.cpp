// Fuzzes the name layer over arbitrary bytes: safe names (narrow and wide),
// validity and repair, wildcard and mask matching, UTF-8 decoding and the
// code-page conversions. Every buffer has its exact size, so any read or write
// past it is caught by the address sanitizer.
//
// Checked beyond memory safety: a safe name never starts with a separator or a
// drive, never holds a ".." component that a later component could climb out
// of, and never resolves above the destination folder; a repaired name is
// valid; UTF-8 decoding always terminates inside its target; time fields stay
// in range.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/archive_time.h"
#include "platform/encodings.h"
#include "platform/lead_bytes.h"
#include "platform/name_match.h"
#include "platform/names.h"
#include "platform/names_safe.h"

namespace {

void require(bool ok) {
    if (!ok) std::abort();
}

// The safe-name guarantees, checked on a relative name as the file system
// would read it: components separated by '\' or '/'.
template <typename Ch>
void check_safe(const Ch* s) {
    require(!mv::is_separator(s[0]));
    require(!(s[0] != 0 && s[1] == Ch(':')));
    long depth = 0;
    const Ch* part = s;
    for (const Ch* p = s;; ++p) {
        if (*p == 0 || mv::is_separator(*p)) {
            size_t len = static_cast<size_t>(p - part);
            bool dotdot = len == 2 && part[0] == Ch('.') && part[1] == Ch('.');
            if (dotdot) {
                require(*p == 0);  // only as the last component ...
                --depth;
            } else if (len > 0 && !(len == 1 && part[0] == Ch('.'))) {
                ++depth;
            }
            require(depth >= 0);   // ... and never above the start
            if (*p == 0) break;
            part = p + 1;
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    mv::build_lead_byte_table();

    // The whole input as one name of any length.
    std::vector<char> whole(data, data + size);
    whole.push_back(0);
    check_safe(mv::safe_name(whole.data()));

    // Mask and name as the program holds them: split at the first zero byte,
    // each at most 1023 bytes in a buffer of exactly 1024.
    const uint8_t* split = static_cast<const uint8_t*>(std::memchr(data, 0, size));
    size_t mask_len = split ? static_cast<size_t>(split - data) : size / 2;
    const uint8_t* name_src = split ? split + 1 : data + mask_len;
    size_t name_len = static_cast<size_t>(data + size - name_src);
    if (mask_len > mv::kNameMax) mask_len = mv::kNameMax;
    if (name_len > mv::kNameMax) name_len = mv::kNameMax;
    std::vector<char> mask(mv::kNameSize, 0), name(mv::kNameSize, 0);
    std::memcpy(mask.data(), data, mask_len);
    std::memcpy(name.data(), name_src, name_len);
    mask[mask_len] = 0;
    name[name_len] = 0;

    std::vector<char> out(mv::kNameSize);
    mv::safe_name(name.data(), out.data());
    check_safe(out.data());
    require(std::strlen(out.data()) <= mv::kNameMax);

    // The same bytes as little-endian UTF-16 units, any length.
    std::vector<char16_t> wide(size / 2 + 1);
    mv::bytes_to_wide(data, wide.data(), size / 2);
    wide[size / 2] = 0;
    check_safe(mv::safe_wide_name(wide.data()));
    std::vector<char16_t> wide_out(mv::kNameSize);
    mv::safe_wide_name(wide.data(), wide_out.data());
    check_safe(wide_out.data());

    mv::match_mask(mask.data(), name.data());
    mv::match_wildcards(mask.data(), name.data());
    mv::has_wildcards(name.data(), wide.data());

    std::vector<char> repaired(name);
    mv::repair_name(repaired.data());
    if (repaired[0] != 0) require(mv::is_valid_name(repaired.data()));
    mv::is_valid_name(name.data());

    // UTF-8 decoding into targets of every small capacity and a full one.
    for (size_t cap = 1; cap <= 4; ++cap) {
        std::vector<char16_t> target(cap);
        mv::utf8_to_wide(name.data(), target.data(), cap);
    }
    std::vector<char16_t> decoded(mv::kNameSize);
    mv::utf8_to_wide(name.data(), decoded.data(), decoded.size());
    require(mv::wide_length(decoded.data()) < decoded.size());

    // Code-page conversions with exact targets, and the path helpers.
    std::vector<char16_t> as_wide(mv::kNameSize);
    if (mv::ansi_to_wide(name.data(), as_wide.data(), as_wide.size())) {
        std::vector<char> back(3 * mv::kNameSize);
        mv::wide_to_ansi(as_wide.data(), back.data(), back.size());
    }
    std::vector<char> ansi(mv::kNameSize);
    mv::oem_to_ansi(name.data(), ansi.data(), ansi.size());
    mv::ansi_to_oem(ansi.data(), ansi.data(), ansi.size());

    std::vector<char> part(mv::kNameSize);
    mv::folder_part(name.data(), part.data());
    mv::path_root(name.data(), part.data());
    mv::extension(name.data());
    std::vector<char> work(name);
    mv::to_backslashes(work.data());
    mv::cut_to_folder(work.data());
    std::vector<char> suffixed(name);
    std::vector<char16_t> suffixed_wide(wide);
    mv::take_version_suffix(suffixed.data(), suffixed_wide.data(), true);

    // Times: any file time either converts or clears the record; an MS-DOS
    // time that is a valid date unpacks and packs back to itself, any other
    // leaves the time not given.
    if (size >= 8) {
        uint64_t ft;
        std::memcpy(&ft, data, 8);
        mv::ArchiveTime t;
        if (mv::time_from_filetime(t, ft)) {
            require(t.month >= 1 && t.month <= 12 && t.day >= 1 && t.day <= 31 && t.hour < 24 &&
                    t.remainder < 10000000 && t.weekday < 7 && t.day_of_year < 366);
            uint64_t back;
            mv::time_to_filetime(t, &back);
        } else {
            require(t.year == 0);
        }
        uint32_t dos;
        std::memcpy(&dos, data, 4);
        mv::time_from_dos(t, dos);
        uint64_t as_filetime;
        if (t.year != 0) {
            require(mv::time_to_dos(t) == dos);
            require(mv::time_to_filetime(t, &as_filetime));
        } else {
            t.year = (dos >> 25) + 1980;  // the fields were really no date
            require(!mv::time_to_filetime(t, &as_filetime));
        }
        mv::time_value(t);
    }
    return 0;
}
