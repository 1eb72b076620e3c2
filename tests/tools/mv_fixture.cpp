// Writes the test archives of the end-to-end tests: mv_fixture SCENARIO OUT.
// Each scenario is built with our archive writer, so every fixture comes
// from code in this repository.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "archive/format.h"
#include "pack/archive_writer.h"
#include "pack/entry_packer.h"
#include "pack/encrypted_entry.h"
#include "pack/filter_programs.h"
#include "pack/lz_encoder.h"
#include "pack/lz_filter_plan.h"
#include "common/crc32.h"

using mv::pack::ArchiveWriter;
using mv::pack::EntrySpec;
using mv::pack::folder_entry;
using mv::pack::stored_file;

namespace {

std::vector<uint8_t> bytes_of(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

std::vector<uint8_t> pattern(size_t n, uint32_t seed) {
    std::vector<uint8_t> v(n);
    uint32_t x = seed * 2654435761u + 1;
    for (size_t i = 0; i < n; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        v[i] = static_cast<uint8_t>(x);
    }
    return v;
}

EntrySpec timed(EntrySpec e) {
    e.dos_time = mv::pack::dos_time(2021, 6, 15, 10, 20, 30);
    return e;
}

void nested(ArchiveWriter& w) {
    w.entry(timed(folder_entry("top")));
    w.entry(timed(folder_entry("top\\sub")));
    w.entry(timed(stored_file("top\\sub\\deep.txt", bytes_of("deep file\n"))));
    w.entry(timed(stored_file("top\\empty.txt", {})));
    w.entry(timed(stored_file("root.bin", pattern(70000, 1))));
    for (int i = 0; i < 200; ++i) {
        char name[64];
        std::snprintf(name, sizeof name, "many\\file%03d.txt", i);
        w.entry(timed(stored_file(name, pattern(static_cast<size_t>(i) * 7, i))));
    }
    EntrySpec ro = timed(stored_file("readonly.txt", bytes_of("read only\n")));
    ro.attributes = 0x21;
    w.entry(ro);
}

void unicode(ArchiveWriter& w) {
    EntrySpec a = timed(stored_file("?t?.txt", bytes_of("utf-8 form\n")));
    a.wide_name = u"\u00e9t\u00e9.txt";
    a.unicode = mv::pack::UnicodeForm::Utf8;
    w.entry(a);
    EntrySpec b = timed(stored_file("d_x.txt", bytes_of("packed form\n")));
    b.wide_name = u"d\u0416x.txt";
    b.unicode = mv::pack::UnicodeForm::Packed;
    w.entry(b);
    EntrySpec c = timed(stored_file("folder\\??.txt", bytes_of("cjk\n")));
    c.wide_name = u"folder\\\u65e5\u672c.txt";
    c.unicode = mv::pack::UnicodeForm::Utf8;
    w.entry(c);
}

void hostile(ArchiveWriter& w) {
    const char* names[] = {"..\\..\\etc\\x1",      "a\\..\\..\\b2",     "a/../b3",          "C:\\dir\\f4",
                           "C:file5",              "C:..\\x6",          "\\\\server\\share\\dir\\f7",
                           ".\\x8",                "..",                 "\\abs9",           "/slash10",
                           "...\\dots11"};
    int i = 0;
    for (const char* n : names) w.entry(timed(stored_file(n, bytes_of(std::string("hostile ") + std::to_string(++i) + "\n"))));
}

void crc(ArchiveWriter& w) {
    w.entry(timed(stored_file("good1.txt", bytes_of("first\n"))));
    EntrySpec bad = timed(stored_file("bad.txt", bytes_of("damaged data\n")));
    bad.data_crc ^= 1;
    w.entry(bad);
    w.entry(timed(stored_file("good2.txt", bytes_of("second\n"))));
}

void damaged_header(ArchiveWriter& w) {
    w.entry(timed(stored_file("good1.txt", bytes_of("first\n"))));
    size_t at = w.entry(timed(stored_file("broken.txt", bytes_of("broken header\n"))));
    w.break_header_crc(at);
    w.entry(timed(stored_file("good2.txt", bytes_of("second\n"))));
}

void unknown_method(ArchiveWriter& w) {
    EntrySpec e = timed(stored_file("old.bin", bytes_of("xxxx")));
    e.method = 0x33;
    e.unpack_version = 20;
    w.entry(e);
    EntrySpec s = timed(stored_file("stored20.txt", bytes_of("stored with version 20\n")));
    s.unpack_version = 20;
    w.entry(s);
}

void folder_over_file(ArchiveWriter& w) {
    w.entry(timed(folder_entry("blocker")));
    w.entry(timed(stored_file("blocker\\inside.txt", bytes_of("inside\n"))));
}

void existing(ArchiveWriter& w) {
    w.entry(timed(stored_file("one.txt", bytes_of("new one\n"))));
    w.entry(timed(stored_file("two.txt", bytes_of("new two\n"))));
    w.entry(timed(stored_file("three.txt", bytes_of("new three\n"))));
}

void bad_name(ArchiveWriter& w) {
    w.entry(timed(stored_file("what?.txt", bytes_of("question\n"))));
    w.entry(timed(stored_file("pipe|star*.txt", bytes_of("pipe\n"))));
}

void big(ArchiveWriter& w) {
    w.entry(timed(stored_file("big.bin", pattern(100u * 1000 * 1000, 7))));
}

void with_comment(ArchiveWriter& w) {
    w.comment(bytes_of(";script\r\nTitle=Test\r\n"));
    w.entry(timed(stored_file("file.txt", bytes_of("commented\n"))));
}

void empty_archive(ArchiveWriter&) {}

// Entries made on a Unix host: the attributes hold the whole mode (type and
// permission bits), a link's data is its target.
EntrySpec unix_entry(EntrySpec e, uint32_t mode) {
    e.host_system = mv::format::kHostUnix;
    e.attributes = mode;
    return timed(e);
}

// Reserved device names of Windows, from a Windows host and from a Unix
// host, beside names that only look like them.
void device_names(ArchiveWriter& w) {
    const char* windows_names[] = {"NUL", "CON.txt", "docs\\aux.h", "com1", "LPT9.log. ", "conin$", "Prn .x",
                                   "console.txt", "nul_.txt", "com0", "docs\\readme.txt"};
    for (const char* n : windows_names) w.entry(timed(stored_file(n, bytes_of(std::string("win ") + n + "\n"))));
    const char* unix_names[] = {"unix/nul", "unix/CON.txt"};
    for (const char* n : unix_names) w.entry(unix_entry(stored_file(n, bytes_of(std::string("unix ") + n + "\n")), 0100644));
}

EntrySpec unix_link(const char* name, const char* target) {
    return unix_entry(stored_file(name, bytes_of(target)), 0120777);
}

void unix_modes(ArchiveWriter& w) {
    const std::vector<uint8_t> elf = {0x7f, 'E', 'L', 'F', 2, 1, 1, 0};
    EntrySpec bin = unix_entry(folder_entry("bin"), 040755);
    bin.dos_time = mv::pack::dos_time(2019, 3, 4, 5, 6, 8);
    w.entry(bin);
    w.entry(unix_entry(stored_file("bin\\tool", bytes_of("echo no interpreter line\n")), 0100755));
    w.entry(unix_entry(stored_file("private.txt", bytes_of("private\n")), 0100600));
    w.entry(unix_entry(stored_file("plain.txt", bytes_of("plain\n")), 0100644));
    w.entry(unix_entry(stored_file("setuid", bytes_of("#!/bin/sh\n")), 0104755));
    w.entry(unix_entry(stored_file("elf644", elf), 0100644));
    EntrySpec locked = unix_entry(folder_entry("locked"), 040555);
    locked.dos_time = mv::pack::dos_time(2018, 1, 2, 3, 4, 6);
    w.entry(locked);
    w.entry(unix_entry(stored_file("locked\\inside.txt", bytes_of("inside a read-only folder\n")), 0100444));
    // From a Windows host: no modes, so a program is known by its first bytes.
    w.entry(timed(stored_file("win_elf", elf)));
    w.entry(timed(stored_file("win_text.txt", bytes_of("text\n"))));
}

void unix_links(ArchiveWriter& w) {
    w.entry(unix_entry(folder_entry("lib"), 040755));
    w.entry(unix_entry(stored_file("lib\\libx.so.1", bytes_of("library\n")), 0100644));
    w.entry(unix_link("lib\\libx.so", "libx.so.1"));
    w.entry(unix_link("top_lib", "lib"));
    w.entry(unix_link("escape", "../outside.txt"));
    w.entry(unix_link("absolute", "/etc/passwd"));
    w.entry(unix_link("top_lib\\through", "libx.so.1"));  // its folder is a link made just before
    w.entry(unix_entry(stored_file("after.txt", bytes_of("after the links\n")), 0100644));
}

// Entries that are never extracted but carry data, between two that are: a
// stored file version, a hidden "__ulv_" name, a volume label. The walk must
// go on behind each one's data.
void unselected(ArchiveWriter& w) {
    w.entry(timed(stored_file("before.txt", bytes_of("before\n"))));
    EntrySpec version = timed(stored_file("old.txt;2", bytes_of("an older version of old.txt\n")));
    version.extra_flags = mv::format::kEntryVersion;
    w.entry(version);
    w.entry(timed(stored_file("__ulv_hidden", bytes_of("hidden entry data\n"))));
    EntrySpec label = timed(stored_file("LABEL", bytes_of("label data\n")));
    label.attributes = mv::format::kAttrVolumeLabel;
    w.entry(label);
    w.entry(timed(stored_file("after.txt", bytes_of("after\n"))));
}

// An archive block that fails its check, then a good entry.
void main_header_crc(ArchiveWriter& w) { w.entry(timed(stored_file("file.txt", bytes_of("content\n")))); }

// A text-model entry whose block asks for 255 MiB of model memory. Its text
// never fills even the packer's heap, so it decodes the same with the
// bigger one, where that much memory can be had.
void ppm_big_model(ArchiveWriter& w) {
    mv::pack::PackSettings settings;
    settings.text = mv::pack::TextModel::always;
    mv::pack::EntryPacker packer(settings);
    std::string text;
    for (int i = 0; i < 2000; ++i) text += "line " + std::to_string(i) + " of a text that the text model packs\n";
    EntrySpec e = timed(stored_file("big_model.txt", {}));
    packer.pack(e, bytes_of(text));
    if (e.packed.size() < 2 || !(e.packed[0] & 0x80) || !(e.packed[0] & 0x20)) std::abort();
    e.packed[1] = 254;  // the memory byte: 254 + 1 MiB
    w.entry(e);
}

// Varied data for the packed scenarios: text, a binary pattern, long runs,
// short periods, random bytes, an empty file, and a file above 4 MiB so the
// window wraps.
std::vector<std::pair<std::string, std::vector<uint8_t>>> varied_files() {
    std::string text;
    for (int i = 0; i < 4000; ++i)
        text += "Line " + std::to_string(i) + ": the quick brown fox jumps over the lazy dog " +
                std::to_string(i * 7919 % 1000) + "\n";
    std::vector<uint8_t> runs(300000, 'a');
    for (size_t i = 0; i < runs.size(); i += 1000) runs[i] = 'b';
    std::vector<uint8_t> period(200000);
    for (size_t i = 0; i < period.size(); ++i) period[i] = static_cast<uint8_t>("xyz"[i % 3]);
    std::vector<uint8_t> far = pattern(5u * 1024 * 1024 + 123, 9);
    for (size_t i = 4u * 1024 * 1024; i < far.size(); ++i) far[i] = far[i - 3u * 1024 * 1024];  // long distances
    return {{"text.txt", bytes_of(text)}, {"binary.bin", pattern(100000, 3)}, {"runs.dat", runs},
            {"period.dat", period}, {"random.bin", pattern(50000, 4)}, {"empty.txt", {}},
            {"dir\\far.bin", far}};
}

void packed_with(ArchiveWriter& w, int level, bool solid, bool damage) {
    mv::pack::PackSettings settings;
    settings.level = level;
    settings.solid = solid;
    mv::pack::EntryPacker packer(settings);
    w.service(mv::pack::packed_comment(bytes_of(";packed script\r\nTitle=Packed\r\n"), level));
    for (auto& f : varied_files()) {
        EntrySpec e = timed(stored_file(f.first, {}));
        packer.pack(e, f.second);
        if (damage && f.first == "text.txt" && e.packed.size() > 100) e.packed[e.packed.size() / 2] ^= 0x55;
        w.entry(e);
    }
}

void packed(ArchiveWriter& w) { packed_with(w, 3, false, false); }
void packed_solid(ArchiveWriter& w) { packed_with(w, 5, true, false); }
void packed_damaged(ArchiveWriter& w) { packed_with(w, 3, false, true); }
// Encrypted fixtures use the fixed test password and salts from a counter, so
// that every build writes the same bytes (and a wrong password always meets
// the same garbage).
constexpr char kTestPassword[] = "secret";

bool counted_salt(uint8_t salt[8]) {
    static uint32_t next = 1;
    std::vector<uint8_t> v = pattern(8, 1000 + next++);
    std::memcpy(salt, v.data(), 8);
    return true;
}

EntrySpec encrypted(EntrySpec e, uint8_t version) {
    if (!mv::pack::encrypt_entry(e, kTestPassword, version, counted_salt)) std::abort();
    return e;
}

// Sizes around the cipher block and the stored copy's 65536-byte step.
void encrypted_files(ArchiveWriter& w, uint8_t version) {
    w.entry(timed(folder_entry("docs")));
    w.entry(encrypted(timed(stored_file("docs\\readme.txt", bytes_of("encrypted readme\n"))), version));
    w.entry(encrypted(timed(stored_file("block16.bin", pattern(16, 2))), version));
    w.entry(encrypted(timed(stored_file("empty.txt", {})), version));
    w.entry(encrypted(timed(stored_file("large.bin", pattern(70001, 3))), version));
}

void encrypted29(ArchiveWriter& w) { encrypted_files(w, 29); }
void encrypted36(ArchiveWriter& w) { encrypted_files(w, 36); }

void encrypted_mix(ArchiveWriter& w) {
    w.entry(encrypted(timed(stored_file("enc29.txt", bytes_of("version 29 data\n"))), 29));
    w.entry(timed(stored_file("plain.txt", bytes_of("not encrypted\n"))));
    w.entry(encrypted(timed(stored_file("enc36.txt", bytes_of("version 36 data\n"))), 36));
}

// Headers encrypted (set up before the archive block, see main); one entry's
// data encrypted too, one in clear behind its encrypted header.
void encrypted_headers(ArchiveWriter& w) {
    w.entry(timed(folder_entry("hidden")));
    w.entry(encrypted(timed(stored_file("hidden\\names.txt", bytes_of("names are hidden too\n"))), 36));
    w.entry(timed(stored_file("clear_data.bin", pattern(5000, 4))));
}

// LZ-packed entries, then encrypted: the cipher works on the packed bytes.
void encrypted_packed(ArchiveWriter& w) {
    mv::pack::PackSettings settings;
    mv::pack::EntryPacker packer(settings);
    std::string text;
    for (int i = 0; i < 3000; ++i) text += "packed and encrypted line " + std::to_string(i) + "\n";
    EntrySpec e = timed(stored_file("packed.txt", {}));
    packer.pack(e, bytes_of(text));
    w.entry(encrypted(e, 29));
    EntrySpec b = timed(stored_file("packed.bin", {}));
    packer.pack(b, pattern(40000, 6));
    w.entry(encrypted(b, 36));
}

// Text-model fixtures: the varied files plus a story and the story with
// every byte value spread through it (the escape symbol occurs as data).
std::vector<std::pair<std::string, std::vector<uint8_t>>> text_model_files() {
    static const char* kEnds[] = {"the miller slept", "the wheel turned", "nobody came"};
    std::string story;
    for (int i = 0; i < 6000; ++i)
        story += std::to_string(i) + ". Once upon a time the river ran past the mill, and " + kEnds[i * 7 % 3] + "\r\n";
    std::vector<uint8_t> all = bytes_of(story);
    for (size_t i = 0, k = 0; i < all.size(); i += 101, ++k) all[i] = static_cast<uint8_t>(k % 256);
    auto files = varied_files();
    files.push_back({"ppm\\story.txt", bytes_of(story)});
    files.push_back({"ppm\\all_bytes.txt", all});
    return files;
}

// Packs the text-model files; ppm_mixed must come out with both LZ and text
// entries (a text entry's stream starts with the block bit set), and a solid
// run must have text entries that keep the model (no new-model flag).
void text_model_with(ArchiveWriter& w, bool solid, mv::pack::TextModel text, bool need_mix) {
    mv::pack::PackSettings settings;
    settings.level = solid ? 5 : 3;
    settings.solid = solid;
    settings.text = text;
    mv::pack::EntryPacker packer(settings);
    bool saw_text = false, saw_lz = false, saw_kept_model = false;
    for (auto& f : text_model_files()) {
        EntrySpec e = timed(stored_file(f.first, {}));
        packer.pack(e, f.second);
        if (e.method != mv::format::kMethodStore && !e.packed.empty()) {
            (e.packed[0] & 0x80 ? saw_text : saw_lz) = true;
            saw_kept_model = saw_kept_model || (e.packed[0] & 0xA0) == 0x80;
        }
        w.entry(e);
    }
    if (!saw_text || (need_mix && !saw_lz) || (solid && !saw_kept_model)) std::abort();
}

void ppm_text(ArchiveWriter& w) { text_model_with(w, false, mv::pack::TextModel::always, false); }
void ppm_solid(ArchiveWriter& w) { text_model_with(w, true, mv::pack::TextModel::always, false); }
void ppm_mixed(ArchiveWriter& w) { text_model_with(w, true, mv::pack::TextModel::automatic, true); }

// Data for the filtered scenarios (tests/e2e/test_extract_filtered.py makes
// the same bytes). x86_like: code-like bytes whose calls and jumps go to 64
// fixed targets; smooth: interleaved ramps with a little noise.
uint32_t next_random(uint32_t& x) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    return x;
}

std::vector<uint8_t> x86_like(size_t n, uint32_t seed) {
    static const uint8_t kOps[16] = {0x55, 0x8B, 0xEC, 0x83, 0xC4, 0x89, 0x45, 0xFC,
                                     0xC3, 0x6A, 0x00, 0x50, 0x5D, 0x33, 0xC0, 0x90};
    uint32_t x = seed * 2654435761u + 1;
    std::vector<uint8_t> v;
    v.reserve(n + 8);
    while (v.size() < n) {
        uint32_t r = next_random(x);
        if ((r & 7) == 0) {
            uint32_t rel = 0x2000 + ((r >> 8) & 63) * 0x310 - static_cast<uint32_t>(v.size() + 5);
            v.push_back((r & 8) ? 0xE9 : 0xE8);
            for (int k = 0; k < 4; ++k) v.push_back(static_cast<uint8_t>(rel >> (8 * k)));
        } else {
            v.push_back(kOps[(r >> 4) & 15]);
        }
    }
    v.resize(n);
    return v;
}

std::vector<uint8_t> smooth(size_t n, uint32_t channels, uint32_t seed) {
    uint32_t x = seed * 2654435761u + 1;
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) {
        uint64_t t = i / channels, c = i % channels;
        v[i] = static_cast<uint8_t>(t * (c + 1) * 3 / 7 + (next_random(x) & 3));
    }
    return v;
}

void filtered_with(ArchiveWriter& w, const char* filter, bool solid,
                   const std::vector<std::pair<std::string, std::vector<uint8_t>>>& files) {
    mv::pack::PackSettings settings;
    settings.level = 3;
    settings.solid = solid;
    std::string error;
    if (filter && !mv::parse_filter_switch(filter, settings.filters, error)) std::fprintf(stderr, "%s\n", error.c_str());
    mv::pack::EntryPacker packer(settings);
    for (auto& f : files) {
        EntrySpec e = timed(stored_file(f.first, {}));
        packer.pack(e, f.second);
        w.entry(e);
    }
}

std::vector<uint8_t> elf_tool() {
    std::vector<uint8_t> v = x86_like(300000, 22);
    const uint8_t elf[4] = {0x7F, 'E', 'L', 'F'};
    std::memcpy(v.data(), elf, 4);
    return v;
}

// E8/E9 chosen by name (.exe, .dll) and by content (ELF header), nothing on
// the text; the exe spans several filter blocks.
void filtered_exe(ArchiveWriter& w) {
    filtered_with(w, nullptr, false,
                  {{"setup.exe", x86_like(700000, 21)}, {"bin\\tool", elf_tool()},
                   {"lib\\small.dll", x86_like(3000, 23)}, {"readme.txt", bytes_of("not filtered\n")}});
}
void filtered_delta(ArchiveWriter& w) {
    filtered_with(w, "delta:3", false, {{"samples.dat", smooth(300000, 3, 24)}, {"short.dat", smooth(5, 3, 25)}});
}
void filtered_rgb(ArchiveWriter& w) { filtered_with(w, "rgb:960:1", false, {{"image.rgb", smooth(960 * 300, 3, 26)}}); }
void filtered_audio(ArchiveWriter& w) {
    filtered_with(w, "audio:2", false, {{"sound.raw", smooth(250001, 2, 27)}});
}
// Solid: a filtered file above 4 MiB (blocks across the window's end), then
// more E8/E9 blocks reusing the filter defined by the first entry.
void filtered_wrap(ArchiveWriter& w) {
    filtered_with(w, nullptr, true,
                  {{"big.exe", x86_like(4u * 1024 * 1024 + 500000, 28)}, {"notes.txt", bytes_of("between\n")},
                   {"after.dll", x86_like(400000, 29)}});
}
// The E8 program with one byte behind its last command changed (and the
// check byte kept right): not a standard program, so the module interprets it.
void filtered_interpreted(ArchiveWriter& w) {
    std::vector<uint8_t> program = mv::standard_program(mv::kFilterE8);
    program.back() ^= 0x5A;
    program[0] ^= 0x5A;
    mv::LzFilter f;
    f.type = mv::kFilterE8;
    f.program = program;
    std::vector<uint8_t> data = x86_like(600000, 30);
    mv::LzEncoderOptions o;
    mv::LzEncoder encoder(o);
    EntrySpec e = timed(stored_file("interpreted.exe", data));
    e.packed = encoder.encode_entry(data.data(), data.size(), false, mv::plan_filter_blocks(f, data.size()));
    e.method = static_cast<uint8_t>(mv::format::kMethodStore + 3);
    e.unpack_version = 29;
    w.entry(e);
}

// Stored times that are no date: the files keep the time they were made.
void bad_times(ArchiveWriter& w) {
    EntrySpec zero = stored_file("zero.txt", bytes_of("time 0\n"));
    zero.dos_time = 0;
    w.entry(zero);
    EntrySpec ones = stored_file("ones.txt", bytes_of("time all ones\n"));
    ones.dos_time = 0xFFFFFFFFu;
    w.entry(ones);
    EntrySpec folder = folder_entry("folder");
    folder.dos_time = 0;
    w.entry(folder);
    w.entry(timed(stored_file("good.txt", bytes_of("a real time\n"))));
}

// Sizes that claim more than the archive holds.
// A comment that claims 0x7FFFFFFF bytes (its CRC covers the bytes present),
// in the byte and the UTF-16 form.
void comment_claim_with(ArchiveWriter& w, bool utf16) {
    std::vector<uint8_t> text = bytes_of("Title=x\r\n");
    if (utf16) {
        std::vector<uint8_t> wide;
        for (uint8_t c : text) wide.insert(wide.end(), {c, 0});
        text = wide;
    }
    EntrySpec s = stored_file(mv::format::kServiceComment, text);
    s.attributes = utf16 ? 1 : 0;
    s.unpacked_size = 0x7FFFFFFF;
    w.service(s);
    w.entry(timed(stored_file("file.txt", bytes_of("behind the comment\n"))));
}
void comment_claim(ArchiveWriter& w) { comment_claim_with(w, false); }
void comment_claim_utf16(ArchiveWriter& w) { comment_claim_with(w, true); }

// An unpacked size of 2^63 and more, then an entry that must still come out.
void size_over_2_63(ArchiveWriter& w) {
    EntrySpec e = timed(stored_file("claims.bin", bytes_of("abc")));
    e.unpacked_size = 0x8000000000000005ull;
    w.entry(e);
    w.entry(timed(stored_file("after.txt", bytes_of("still here\n"))));
}

// A claim of 2^64 - 1 bytes beside two small entries: totals that add the
// claims would wrap round.
void claims_wrap(ArchiveWriter& w) {
    EntrySpec e = timed(stored_file("huge.bin", bytes_of("abcd")));
    e.unpacked_size = ~0ull;
    w.entry(e);
    w.entry(timed(stored_file("one.txt", bytes_of("one\n"))));
    w.entry(timed(stored_file("two.txt", bytes_of("two\n"))));
}

// A stored entry that claims a petabyte unpacked: more than any test disk
// has free (the free-space check before writing).
void claims_a_petabyte(ArchiveWriter& w) {
    EntrySpec e = timed(stored_file("huge.bin", bytes_of("abc")));
    e.unpacked_size = 1ull << 50;
    w.entry(e);
    w.entry(timed(stored_file("after.txt", bytes_of("still here\n"))));
}

// A packed size near 2^63 (the pre-sizing check multiplies it).
void packed_near_2_63(ArchiveWriter& w) {
    EntrySpec e = timed(stored_file("packed.bin", bytes_of("abc")));
    e.claimed_packed_size = 0x7FFFFFFFFFFFFF00ull;
    e.unpacked_size = 0x7FFFFFFFFFFFF000ull;
    w.entry(e);
}

// 48,829 stored bytes that claim 99,999,999 (the CRC is that of the bytes).
void short_stored(ArchiveWriter& w) {
    EntrySpec e = timed(stored_file("short.bin", pattern(48829, 43)));
    e.unpacked_size = 99999999;
    w.entry(e);
}

// Names with control characters: a terminal title, a line break that would
// forge a log line, a screen clear.
void control_names(ArchiveWriter& w) {
    w.entry(timed(stored_file("title\x1b]0;owned\x07.txt", bytes_of("1\n"))));
    w.entry(timed(stored_file("line\nE forged.txt", bytes_of("2\n"))));
    w.entry(timed(stored_file("clear\x1b[2J.txt", bytes_of("3\n"))));
}

// An entry named like the self-extracting file of the tests ("setup.bin").
void self_named(ArchiveWriter& w) {
    w.entry(timed(stored_file("setup.bin", bytes_of("not the installer\n"))));
    w.entry(timed(stored_file("after.txt", bytes_of("after\n"))));
}

// beyond_4g: a stored entry of 4 GiB + 16,384 bytes, zeros then a pattern,
// and a small entry whose data lies beyond 4 GiB in the file. The zeros are
// a hole of the written file (sparse), so the fixture costs no disk.
constexpr uint64_t kBigZeros = (4ull << 30) + 12288;
constexpr size_t kBigTail = 4096;

int write_beyond_4g(const char* path) {
    std::vector<uint8_t> tail = pattern(kBigTail, 41);
    std::vector<uint8_t> zeros(1 << 20, 0);
    uint32_t crc = 0xFFFFFFFFu;
    for (uint64_t left = kBigZeros; left > 0;) {
        size_t n = left < zeros.size() ? static_cast<size_t>(left) : zeros.size();
        crc = mv::crc32_update(crc, zeros.data(), n);
        left -= n;
    }
    crc = mv::crc32_update(crc, tail.data(), tail.size());
    EntrySpec big = timed(stored_file("huge.bin", {}));
    big.unpacked_size = kBigZeros + kBigTail;
    big.claimed_packed_size = big.unpacked_size;
    big.data_crc = ~crc;
    ArchiveWriter w;
    w.begin(0);
    w.entry(big);
    FILE* f = std::fopen(path, "wb");
    if (!f) return 1;
    bool ok = std::fwrite(w.bytes().data(), 1, w.size(), f) == w.size();
    ok = ok && fseeko(f, static_cast<off_t>(kBigZeros), SEEK_CUR) == 0;
    ok = ok && std::fwrite(tail.data(), 1, tail.size(), f) == tail.size();
    w.bytes().clear();
    w.entry(timed(stored_file("after.txt", bytes_of("beyond 4 GiB\n"))));
    w.end();
    ok = ok && std::fwrite(w.bytes().data(), 1, w.size(), f) == w.size();
    return std::fclose(f) == 0 && ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    std::map<std::string, std::function<void(ArchiveWriter&)>> scenarios = {
        {"nested", nested},       {"unicode", unicode},         {"hostile", hostile},
        {"crc", crc},             {"damaged_header", damaged_header}, {"unknown_method", unknown_method},
        {"folder_over_file", folder_over_file}, {"existing", existing}, {"bad_name", bad_name},
        {"big", big},             {"comment", with_comment},    {"empty", empty_archive},
        {"truncated", crc},       {"packed", packed},           {"packed_solid", packed_solid},
        {"packed_damaged", packed_damaged},
        {"encrypted29", encrypted29}, {"encrypted36", encrypted36}, {"encrypted_mix", encrypted_mix},
        {"encrypted_headers", encrypted_headers}, {"encrypted_end_tail", encrypted_headers},
        {"encrypted_packed", encrypted_packed},
        {"ppm_text", ppm_text},   {"ppm_solid", ppm_solid},     {"ppm_mixed", ppm_mixed},
        {"filtered_exe", filtered_exe}, {"filtered_delta", filtered_delta},
        {"filtered_rgb", filtered_rgb},     {"filtered_audio", filtered_audio}, {"filtered_wrap", filtered_wrap},
        {"filtered_interpreted", filtered_interpreted},
        {"unix_modes", unix_modes}, {"unix_links", unix_links},
        {"bad_times", bad_times},   {"comment_claim", comment_claim}, {"comment_claim_utf16", comment_claim_utf16},
        {"size_over_2_63", size_over_2_63}, {"claims_a_petabyte", claims_a_petabyte}, {"packed_near_2_63", packed_near_2_63}, {"short_stored", short_stored},
        {"control_names", control_names},   {"self_named", self_named},
        {"unselected", unselected}, {"main_header_crc", main_header_crc}, {"ppm_big_model", ppm_big_model},
        {"device_names", device_names}, {"claims_wrap", claims_wrap},
    };
    if (argc == 3 && std::strcmp(argv[1], "beyond_4g") == 0) return write_beyond_4g(argv[2]);
    if (argc != 3 || !scenarios.count(argv[1])) {
        std::fprintf(stderr, "usage: mv_fixture SCENARIO OUT\nscenarios: beyond_4g");
        for (auto& s : scenarios) std::fprintf(stderr, " %s", s.first.c_str());
        std::fprintf(stderr, "\n");
        return 2;
    }
    const std::string scenario = argv[1];
    ArchiveWriter w;
    if ((scenario == "encrypted_headers" || scenario == "encrypted_end_tail") &&
        !w.encrypt_headers(kTestPassword, 36, counted_salt))
        return 1;
    const bool solid = scenario == "packed_solid" || scenario == "ppm_solid" || scenario == "ppm_mixed" ||
                       scenario == "filtered_wrap";
    w.begin(solid ? mv::format::kArcSolid : 0);
    scenarios[scenario](w);
    if (scenario == "encrypted_end_tail") {
        // An end block of two cipher blocks whose last 7 bytes were lost to
        // zeros: accepted by its reserved bytes, not taken for a wrong password.
        w.end(mv::format::kEndDataCrc, 0x12345678u);
        std::memset(w.bytes().data() + w.size() - 7, 0, 7);
    } else {
        w.end();
    }
    if (scenario == "truncated") w.truncate(w.size() - 30);
    if (scenario == "main_header_crc") w.break_header_crc(mv::format::kSignatureSize);
    FILE* f = std::fopen(argv[2], "wb");
    if (!f) return 1;
    std::fwrite(w.bytes().data(), 1, w.size(), f);
    return std::fclose(f) == 0 ? 0 : 1;
}
