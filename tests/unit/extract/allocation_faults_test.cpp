// Lack of memory at every allocation of a real extraction: a clean run of an
// archive with a stored, an LZ, a text-model, a filtered and an encrypted
// entry is counted, then run again with each of its allocations failing in
// turn. Every such run ends with "not enough memory" and its exit code, never
// with a crash, another code or a file written in part (the sanitizer build
// also finds a block the failure path forgets to give back).
//
// The same for an install that keeps a record and leaves an uninstaller, into
// a fresh destination and again over an earlier install (files set aside, the
// earlier record merged): a run either stops with "not enough memory" and the
// destination is as it was, or it finishes with the files in place and a
// record that is whole (or, when a line of it found no memory, the earlier
// record as it was), never a half-written one.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "control/install_record.h"
#include "control/install_rollback.h"
#include "control/messages.h"
#include "control/sfx_context.h"
#include "control/uninstaller_copy.h"
#include "extract/extraction_request.h"
#include "extract/extractor.h"
#include "extract/run_state.h"
#include "pack/archive_writer.h"
#include "pack/encrypted_entry.h"
#include "pack/entry_packer.h"
#include "platform/creation_journal.h"
#include "platform/install_record_format.h"
#include "platform/lead_bytes.h"
#include "platform/os.h"
#include "platform/os_faults.h"
#include "support/recording_reporter.h"
#include "support/fresh_folder_test.h"
#include "support/temp_dir.h"
#include "platform/text_copy.h"
#include "ui/message_ids.h"

namespace mv {
namespace {

bool fixed_salt(uint8_t salt[8]) {
    for (int i = 0; i < 8; ++i) salt[i] = static_cast<uint8_t>(0x51 + i);
    return true;
}

// Words in a changing order: text both the LZ coder and the text model pack.
std::vector<uint8_t> text_bytes(size_t n, uint32_t seed) {
    static const char* const kWords[] = {"window ", "filter ", "model ", "entry ", "block ", "stream\n"};
    std::vector<uint8_t> v;
    uint32_t x = seed;
    while (v.size() < n) {
        x = x * 1103515245u + 12345u;
        for (const char* w = kWords[(x >> 16) % 6]; *w && v.size() < n; ++w) v.push_back(static_cast<uint8_t>(*w));
    }
    return v;
}

// A program image: an ELF header and call instructions, so the packer puts
// the E8/E9 filter on it, in several blocks.
std::vector<uint8_t> program_bytes(size_t n) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>((i * 7) ^ (i >> 9));
    for (size_t i = 64; i + 5 < n; i += 23) v[i] = 0xE8;
    v[0] = 0x7F, v[1] = 'E', v[2] = 'L', v[3] = 'F';
    return v;
}

struct Entry {
    const char* name;
    std::vector<uint8_t> data;
    pack::TextModel text;
    bool stored;
    bool encrypted;
};

class AllocationFaults : public test::FreshFolderTest {
protected:

    std::vector<uint8_t> archive_bytes(const std::vector<Entry>& entries) {
        pack::ArchiveWriter w;
        w.begin();
        for (const Entry& e : entries) {
            pack::EntrySpec spec;
            if (e.stored) {
                spec = pack::stored_file(e.name, e.data);
            } else {
                pack::PackSettings settings;
                settings.text = e.text;
                pack::EntryPacker packer(settings);
                spec.name = e.name;
                packer.pack(spec, e.data);
            }
            if (e.encrypted) {
                EXPECT_TRUE(pack::encrypt_entry(spec, "sesame", 36, fixed_salt));
            }
            w.entry(spec);
        }
        w.end();
        return w.bytes();
    }
    void write_archive(const std::vector<Entry>& entries) { test::write_file(dir_.file("archive.ulv"), archive_bytes(entries)); }

    int extract() {
        run_state() = RunState{};
        reset_error();
        reporter_.lines.clear();
        for (const char* name : {"stored.bin", "notes.txt", "model.txt", "tool.exe", "secret.txt"})
            unlink(dir_.file(std::string("out/") + name).c_str());
        ExtractionRequest request;
        request.overwrite_all = true;
        std::snprintf(request.password, sizeof request.password, "sesame");
        return extract_all(dir_.file("archive.ulv").c_str(), request);
    }

    test::RecordingReporter reporter_;
};

TEST_F(AllocationFaults, EachAllocationOfARealExtractionFailsCleanly) {
    const std::vector<Entry> entries = {
        {"out\\stored.bin", text_bytes(100000, 1), pack::TextModel::never, true, false},
        {"out\\notes.txt", text_bytes(300000, 2), pack::TextModel::never, false, false},
        {"out\\model.txt", text_bytes(200000, 3), pack::TextModel::always, false, false},
        {"out\\tool.exe", program_bytes(600000), pack::TextModel::never, false, false},
        {"out\\secret.txt", text_bytes(150000, 4), pack::TextModel::never, false, true},
    };
    write_archive(entries);

    const uint64_t before = os::allocations_counted();
    ASSERT_EQ(extract(), 0) << reporter_.text();
    const uint64_t count = os::allocations_counted() - before;
    for (const Entry& e : entries) {
        std::string file = dir_.file(std::string("out/") + (e.name + 4));
        ASSERT_EQ(test::read_file(file), e.data) << e.name;
    }
    // The window, the input buffer, the text model's heap, the filter
    // machine's memory and records at the least.
    ASSERT_GE(count, 6u);

    const std::string no_memory = std::string("E ") + message_text(kMsgNoMemory);
    // The archive's read-ahead window is the one block the run can do
    // without: when it cannot be had, the run reads the file directly and
    // must finish with every file whole.
    uint32_t done_without = 0;
    for (uint64_t nth = 1; nth <= count; ++nth) {
        SCOPED_TRACE("allocation " + std::to_string(nth) + " of " + std::to_string(count));
        os::fail_nth(os::Fault::Allocation, static_cast<uint32_t>(nth));
        const int code = extract();
        os::fail_nth(os::Fault::Allocation, 0);
        if (code == 0) {
            ++done_without;
            for (const Entry& e : entries)
                EXPECT_EQ(test::read_file(dir_.file(std::string("out/") + (e.name + 4))), e.data) << e.name;
            continue;
        }
        EXPECT_EQ(code, kExitMemory) << reporter_.text();
        EXPECT_NE(reporter_.text().find(no_memory), std::string::npos) << reporter_.text();
        // What was written is whole; the entry being written when memory ran
        // out is not left behind.
        for (const Entry& e : entries) {
            std::string file = dir_.file(std::string("out/") + (e.name + 4));
            if (test::exists(file)) {
                EXPECT_EQ(test::read_file(file), e.data) << e.name;
            }
        }
    }
    EXPECT_LE(done_without, 1u);
}


// Every file and folder under root by its name below root: a file's bytes,
// "<folder>" for a folder.
using Tree = std::map<std::string, std::vector<uint8_t>>;
Tree tree_of(const std::string& root) {
    Tree t;
    for (const auto& e : std::filesystem::recursive_directory_iterator(root)) {
        std::string name = std::filesystem::relative(e.path(), root).string();
        if (e.is_directory()) t[name] = {'<', 'f', 'o', 'l', 'd', 'e', 'r', '>'};
        else t[name] = test::read_file(e.path().string());
    }
    return t;
}

void put_tree(const std::string& root, const Tree& t) {
    std::filesystem::remove_all(root);
    std::filesystem::create_directories(root);
    for (const auto& [name, bytes] : t) {
        std::string path = root + "/" + name;
        if (bytes == std::vector<uint8_t>{'<', 'f', 'o', 'l', 'd', 'e', 'r', '>'}) std::filesystem::create_directories(path);
        else test::write_file(path, bytes);
    }
}

// The names that differ between two trees, for a failure's message.
std::string differences(const Tree& a, const Tree& b) {
    std::string out;
    for (const auto& [name, bytes] : a)
        if (!b.count(name) || b.at(name) != bytes) out += " " + name;
    for (const auto& [name, bytes] : b)
        if (!a.count(name)) out += " +" + name;
    return out;
}

// A record's lines in order of their text, the lines about files set aside
// apart: a file that found no memory to be set aside is replaced in place,
// and its record rightly lacks that line.
struct RecordLines {
    std::vector<std::string> lines, set_aside;
};
RecordLines record_lines(const std::vector<uint8_t>& record) {
    RecordLines r;
    std::string text(record.begin(), record.end());
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(at, end - at);
        (line.rfind("X ", 0) == 0 ? r.set_aside : r.lines).push_back(line);
        at = end + 1;
    }
    std::sort(r.lines.begin(), r.lines.end());
    return r;
}

// A whole record of this install: the clean run's lines (but for files set
// aside there and replaced in place here), the uninstaller's line only with
// the uninstaller.
bool is_whole_record(const std::vector<uint8_t>& record, const std::vector<uint8_t>& clean, bool uninstaller) {
    RecordLines got = record_lines(record), want = record_lines(clean);
    if (!uninstaller) want.lines.erase(std::remove(want.lines.begin(), want.lines.end(), "U uninstall"), want.lines.end());
    for (const std::string& x : got.set_aside)
        if (std::find(want.set_aside.begin(), want.set_aside.end(), x) == want.set_aside.end()) return false;
    return got.lines == want.lines && !record.empty() && record.back() == '\n';
}

class RecordedInstallFaults : public AllocationFaults {
protected:
    void SetUp() override {
        AllocationFaults::SetUp();
        saved_ = sfx();
        destination_ = dir_.file("dest");
    }
    void TearDown() override {
        sfx() = saved_;
        end_creation_journal();
        AllocationFaults::TearDown();
    }

    // A module file: a program part (the uninstaller is a copy of it), then
    // the archive.
    std::string write_module(const char* name, const std::vector<Entry>& entries) {
        std::vector<uint8_t> bytes(8192);
        for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 13 + 1);
        std::vector<uint8_t> archive = archive_bytes(entries);
        bytes.insert(bytes.end(), archive.begin(), archive.end());
        test::write_file(dir_.file(name), bytes);
        return dir_.file(name);
    }

    // What the module does from the destination on: the record and journal
    // around the extraction, then the uninstaller and the final record, or
    // the install taken back when it stopped.
    int install(const std::string& module) {
        run_state() = RunState{};
        reset_error();
        reporter_.lines.clear();
        SfxContext& c = sfx();
        copy_text(c.module_path, sizeof c.module_path, module.c_str());
        c.linux_rules = true;
        apply_uninstall_command(c, "Tool", "Maker");
        EXPECT_TRUE(os::set_current_folder(destination_.c_str(), nullptr));
        start_creation_journal();
        set_journal_base(destination_.c_str());
        begin_install_record(destination_.c_str());
        ExtractionRequest request;
        request.overwrite_all = true;
        const int code = extract_all(module.c_str(), request);
        if (code == 0) {
            leave_uninstaller(c);
            finish_install_record(uninstall_display_name(c, install_record_destination()));
        } else {
            roll_back_install();
        }
        EXPECT_TRUE(os::set_current_folder(dir_.path().c_str(), nullptr));
        return code;
    }

    std::string destination_;
    SfxContext saved_;
};

TEST_F(RecordedInstallFaults, EachAllocationOfARecordedInstallFailsCleanly) {
    const std::string first = write_module("first-sfx", {
        {"out\\notes.txt", text_bytes(120000, 5), pack::TextModel::never, false, false},
        {"out\\only-first.txt", text_bytes(3000, 6), pack::TextModel::never, true, false},
        {"readme.txt", text_bytes(2000, 7), pack::TextModel::never, true, false},
    });
    const std::string second = write_module("second-sfx", {
        {"out\\notes.txt", text_bytes(90000, 8), pack::TextModel::never, false, false},
        {"out\\tool.exe", program_bytes(200000), pack::TextModel::never, false, false},
        {"readme.txt", text_bytes(2000, 7), pack::TextModel::never, true, false},
    });
    const std::string no_memory = std::string("E ") + message_text(kMsgNoMemory);

    // A fresh destination; then the second install over the first, which
    // sets aside the files it replaces and keeps the record's line about the
    // file only the first one made.
    struct Case {
        const char* what;
        bool over_first;
    };
    for (const Case& k : {Case{"fresh destination", false}, Case{"reinstall", true}}) {
        SCOPED_TRACE(k.what);
        put_tree(destination_, {});
        if (k.over_first) {
            ASSERT_EQ(install(first), 0) << reporter_.text();
        }
        const Tree before = tree_of(destination_);
        const std::string module = k.over_first ? second : first;

        const uint64_t counted = os::allocations_counted();
        ASSERT_EQ(install(module), 0) << reporter_.text();
        const uint64_t count = os::allocations_counted() - counted;
        const Tree after = tree_of(destination_);
        ASSERT_TRUE(after.count(kRecordName));
        ASSERT_TRUE(after.count("uninstall"));
        const std::vector<uint8_t>& record = after.at(kRecordName);
        ASSERT_TRUE(is_record_text(reinterpret_cast<const char*>(record.data()), record.size()));
        if (k.over_first) {
            const std::string text(record.begin(), record.end());
            EXPECT_NE(text.find("only-first.txt"), std::string::npos) << text;  // carried over
            EXPECT_NE(text.find("tool.exe"), std::string::npos) << text;
        }
        // The record's lines, the journal, the uninstaller's copy buffer and
        // the extraction's own blocks.
        ASSERT_GE(count, 10u);

        for (uint64_t nth = 1; nth <= count; ++nth) {
            SCOPED_TRACE("allocation " + std::to_string(nth) + " of " + std::to_string(count));
            put_tree(destination_, before);
            os::fail_nth(os::Fault::Allocation, static_cast<uint32_t>(nth));
            const int code = install(module);
            os::fail_nth(os::Fault::Allocation, 0);
            Tree now = tree_of(destination_);
            if (code != 0) {
                EXPECT_EQ(code, kExitMemory) << reporter_.text();
                EXPECT_NE(reporter_.text().find(no_memory), std::string::npos) << reporter_.text();
                EXPECT_TRUE(now == before) << "not taken back:" << differences(now, before);
                continue;
            }
            // Finished: every file in place, nothing set aside left over, no
            // running or new record; the record is this install's, whole, or
            // the one that was there before.
            const bool uninstaller = now.count("uninstall") != 0;
            std::vector<uint8_t> now_record;
            if (now.count(kRecordName)) now_record = now.at(kRecordName);
            now.erase(kRecordName);
            now.erase("uninstall");
            Tree expected = after;
            expected.erase(kRecordName);
            expected.erase("uninstall");
            EXPECT_TRUE(now == expected) << "files differ:" << differences(now, expected);
            const std::vector<uint8_t> earlier = before.count(kRecordName) ? before.at(kRecordName) : std::vector<uint8_t>{};
            EXPECT_TRUE(now_record == earlier || is_whole_record(now_record, record, uninstaller))
                << "half-written record:\n" << std::string(now_record.begin(), now_record.end());
        }
    }
}

}  // namespace
}  // namespace mv
