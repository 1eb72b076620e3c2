/*
 * Lists what lies on disk and turns each listed item into archive header fields. collect_items
 * records a path and an archive name, entry_for_item looks that path up again for its time and
 * mode, and read_file_bytes fetches the data. The functions share no state, so each call describes
 * the file as it is at that moment.
 */
#include "pack/folder_packer.h"

#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "platform/encodings.h"

namespace mv::pack {

namespace fs = std::filesystem;

namespace {

std::u16string utf8_to_u16(const std::string& s) {
    char16_t wide[1024];
    utf8_to_wide(s.c_str(), wide, 1024);
    return std::u16string(wide);
}

bool plain_ascii(const std::string& s) {
    for (unsigned char c : s)
        if (c < 0x20 || c > 0x7E) return false;
    return true;
}

}  // namespace

bool collect_items(const std::string& path, std::vector<SourceItem>& out, std::string& error) {
    std::error_code ec;
    fs::file_status st = fs::symlink_status(path, ec);
    if (ec || !fs::exists(st)) {
        error = "cannot read " + path;
        return false;
    }
    if (!fs::is_directory(st)) {
        SourceItem item;
        item.path = path;
        item.name = fs::path(path).filename().string();
        out.push_back(item);
        return true;
    }
    std::vector<SourceItem> items;
    for (auto it = fs::recursive_directory_iterator(path, fs::directory_options::none, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        const fs::directory_entry& e = *it;
        fs::file_status s = e.symlink_status();
        if (fs::is_symlink(s)) continue;  // links are not archived
        SourceItem item;
        item.path = e.path().string();
        std::string rel = fs::relative(e.path(), path).generic_string();
        std::replace(rel.begin(), rel.end(), '/', '\\');
        item.name = rel;
        item.folder = fs::is_directory(s);
        if (!item.folder && !fs::is_regular_file(s)) continue;
        items.push_back(item);
    }
    if (ec) {
        error = "cannot read " + path + ": " + ec.message();
        return false;
    }
    // Byte order puts a folder before its contents, since "a" is a prefix of "a\b", and makes the
    // list independent of directory order. Items stay in the local list until here, so a failed
    // listing adds nothing to out.
    std::sort(items.begin(), items.end(), [](const SourceItem& a, const SourceItem& b) { return a.name < b.name; });
    out.insert(out.end(), items.begin(), items.end());
    return true;
}

EntrySpec entry_for_item(const SourceItem& item) {
    EntrySpec e;
    struct stat st;
    if (stat(item.path.c_str(), &st) != 0) std::memset(&st, 0, sizeof st);
    e.folder = item.folder;
    e.host_system = 2;
    e.attributes = item.folder ? 0x10 : 0x20;
    if ((st.st_mode & S_IWUSR) == 0 && !item.folder) e.attributes |= 0x01;
    struct tm local;
    time_t t = st.st_mtim.tv_sec;
    localtime_r(&t, &local);
    // DOS dates start at 1980, so an earlier year is raised to it while month, day and time stay.
    e.dos_time = dos_time(local.tm_year + 1900 < 1980 ? 1980 : local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                          local.tm_hour, local.tm_min, local.tm_sec);
    // Odd seconds and the sub-second part go into the extended time.
    e.ext_time.present = true;
    // DOS time counts in steps of two seconds. For 13:05:07.25 this flag carries the odd second
    // and the remainder is 2500000 units of 100 ns.
    e.ext_time.add_second = (local.tm_sec & 1) != 0;
    e.ext_time.remainder = static_cast<uint32_t>(st.st_mtim.tv_nsec / 100);
    // The largest remainder, 9999999, is below 2^24 and so fits three bytes.
    e.ext_time.precision_bytes = 3;
    if (plain_ascii(item.name)) {
        e.name = item.name;
    } else {
        char oem[1024];
        if (!ansi_to_oem(item.name.c_str(), oem, sizeof oem)) oem[0] = 0;
        e.name = oem;
        e.wide_name = utf8_to_u16(item.name);
        e.unicode = UnicodeForm::Utf8;
    }
    e.unpack_version = 20;
    return e;
}

// Replaces what out held. A read error returns false but leaves the bytes read so far in out.
bool read_file_bytes(const std::string& path, std::vector<uint8_t>& out) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    out.clear();
    uint8_t buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.insert(out.end(), buf, buf + n);
    bool ok = !std::ferror(f);
    std::fclose(f);
    return ok;
}

}  // namespace mv::pack
