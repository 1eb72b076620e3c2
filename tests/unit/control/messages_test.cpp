// Message table, translation keys and the translation table in the module file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "archive/format.h"
#include "control/messages.h"
#include "platform/os.h"
#include "support/temp_dir.h"

namespace mv {
namespace {

// Checks how texts are looked up by number and how a table found inside a module file replaces
// them. A translation key is computed from kind, context and text; load_translations takes a file
// path, and message_text and translate then return the entry stored under the key, or the built-in
// text when there is none. The loaded table outlives the call that read it, so tests that depend
// on its absence unload it first, and the fixture unloads it after each of its tests.
std::string key(TextKind kind, const char* context, const char* text) {
    // Room for eight hex digits and the terminator. Returning a string copies them before this
    // array goes away.
    char k[9];
    translation_key(kind, context, text, k);
    return k;
}

TEST(Messages, KeysOfEveryKind) {
    // Fixed values, because a table in a module file is matched by these keys: a changed
    // computation would leave its entries unfound.
    EXPECT_EQ(key(TextKind::Message, nullptr, "Close"), "28968711");
    EXPECT_EQ(key(TextKind::WindowText, "STARTDLG", "Install"), "077e53df");
    EXPECT_EQ(key(TextKind::WindowText, "STARTDLG", ""), "3478d231");
    EXPECT_EQ(key(TextKind::WindowText, "LTR", "LTR"), "50a17ae8");
    EXPECT_EQ(key(TextKind::Message, nullptr, ""), "1b0ecf0b");
}

TEST(Messages, TextsAndRotatingBuffers) {
    // A table still loaded from elsewhere would translate the texts expected below.
    unload_translations();
    EXPECT_STREQ(message_text(125), "Close");
    EXPECT_STREQ(message_text(104), "The file \"%s\" header is corrupt");
    EXPECT_STREQ(message_text(122), "");   // no such id
    EXPECT_STREQ(message_text(1135), "");
    const char* first = message_text(100);
    // A copy is needed because the pointer leads into a buffer that a later request overwrites.
    // The request for 100 is the first, the loop makes seven more, and so the eighth still leaves
    // it intact.
    std::string saved = first;
    for (int i = 0; i < 7; ++i) message_text(125);
    EXPECT_EQ(saved, first);               // valid for 8 requests
    message_text(125);                      // the ninth reuses its buffer
    EXPECT_STREQ(first, "Close");
}

// The Linux string table is the Windows resource table, text for text, except
// for the texts that speak of Windows or of its window controls: those have
// terminal forms, and only those.
TEST(Messages, StringTableMatchesResources) {
    const std::set<int> terminal_forms = {127, 131, 150, 151, 152, 153};
    std::ifstream rc(std::string(MV_SOURCE_DIR) + "/resources/strings.rc");
    std::stringstream all;
    all << rc.rdbuf();
    std::regex row(R"re(^\s*(\d+)\s+"((?:[^"]|"")*)"\s*$)re");
    std::string text = all.str();
    std::istringstream lines(text);
    std::string line;
    int rows = 0;
    std::set<int> windows_ids;
    while (std::getline(lines, line)) {
        std::smatch m;
        if (!std::regex_match(line, m, row)) continue;
        std::string expected = std::regex_replace(m[2].str(), std::regex("\"\""), "\"");
        expected = std::regex_replace(expected, std::regex(R"(\\n)"), "\n");
        int id = std::stoi(m[1].str());
        windows_ids.insert(id);
        char out[256];
        os::load_string_resource(id, out, sizeof out);
        ++rows;
        if (!terminal_forms.count(id)) {
            EXPECT_EQ(expected, out) << "id " << id;
            continue;
        }
        std::string linux_form = out;
        EXPECT_NE(expected, linux_form) << "id " << id << " needs no terminal form";
        char key_text[256];
        os::load_translation_key_text(id, key_text, sizeof key_text);
        EXPECT_EQ(expected, key_text) << "id " << id << ": translated by the Windows text's key";
        EXPECT_FALSE(linux_form.empty()) << "id " << id;
        for (const char* windows_word : {"Windows", "button", "window", "Browse", "tree"})
            EXPECT_EQ(linux_form.find(windows_word), std::string::npos) << "id " << id << ": " << linux_form;
        // The same shape: format fields and line breaks where the original has them.
        EXPECT_EQ(std::count(expected.begin(), expected.end(), '%'), std::count(linux_form.begin(), linux_form.end(), '%'));
        EXPECT_EQ(std::count(expected.begin(), expected.end(), '\n'), std::count(linux_form.begin(), linux_form.end(), '\n'));
    }
    EXPECT_EQ(rows, 54);
    // Texts only the Linux module has, which the Windows table must not hold.
    for (int id : {160, 161, 163, 164, 200, 201, 202, 203, 204, 205, 206, 207, 208, 209}) {
        char out[256];
        EXPECT_GT(os::load_string_resource(id, out, sizeof out), 0) << id;
        EXPECT_EQ(windows_ids.count(id), 0u) << id;
        if (id < 164) {
            EXPECT_EQ(std::string(out).rfind("Cannot create ", 0), 0u) << id;
        }
    }
}

std::string marker() { return std::string("***") + "messages" + "**"; }

class TranslationTable : public ::testing::Test {
protected:
    void TearDown() override { unload_translations(); }
    // The text put before the table sets the offset at which the marker starts, which lets a test
    // place it relative to the reader's blocks.
    std::string module_with(const std::string& before, const std::string& table, const std::string& after = "") {
        std::string path = dir.file("module.bin");
        test::write_file(path, before + table + after);
        return path;
    }
    test::TempDir dir;
};

TEST_F(TranslationTable, TranslatesEntriesWithEscapesAndQuotes) {
    std::string table = marker() + " ignored\r\n" + key(TextKind::Message, nullptr, "Close") + "=\"Schliessen\"\r\n" +
                        "not an entry line\n" + key(TextKind::Message, nullptr, "Error") + "=\"Two\\nlines\"\n" +
                        key(TextKind::WindowText, "STARTDLG", "Install") + "=\"say \"hi\" now\"\n" +
                        key(TextKind::Message, nullptr, "") + "=\"(missing)\"\n";
    load_translations(module_with(std::string(5000, 'x'), table).c_str());
    EXPECT_STREQ(message_text(125), "Schliessen");
    EXPECT_STREQ(message_text(126), "Two\nlines");
    EXPECT_STREQ(message_text(122), "(missing)");  // the empty message's entry
    char out[256];
    translate("Install", out, sizeof out, "STARTDLG", TextKind::WindowText);
    EXPECT_STREQ(out, "say \"hi\" now");
    translate("Cancel", out, sizeof out, "STARTDLG", TextKind::WindowText);
    EXPECT_STREQ(out, "Cancel");
    EXPECT_FALSE(texts_right_to_left());
}

TEST_F(TranslationTable, TerminalFormsAreTranslatedByTheWindowsKey) {
    // A table made for the Windows module keys these by the Windows wording.
    std::string table = marker() + "\n";
    const std::pair<int, const char*> rows[] = {
        {127, "Errors encountered while performing the operation\nLook at the information window for more details"},
        {150, "<ul><li>Press <b>Install</b> button to start extraction.</li><br><br>"},
        {153, "manually.</lI><br><br>"},
    };
    for (const auto& row : rows)
        table += key(TextKind::Message, nullptr, row.second) + "=\"translated " + std::to_string(row.first) + "\"\n";
    load_translations(module_with("", table).c_str());
    for (const auto& row : rows) EXPECT_EQ(std::string(message_text(row.first)), "translated " + std::to_string(row.first));
    char own[256], key_text[256];
    os::load_string_resource(131, own, sizeof own);
    EXPECT_GT(os::load_translation_key_text(131, key_text, sizeof key_text), 0);
    EXPECT_STREQ(message_text(131), own);  // no entry: the terminal form stays
    EXPECT_EQ(os::load_translation_key_text(125, key_text, sizeof key_text), 0);  // the same text on both
}

TEST_F(TranslationTable, MarkerInReadOverlapIsFound) {
    // The first read covers 8192 bytes; a marker starting at 8180 lies in
    // the 16-byte overlap with the second read.
    std::string table = marker() + "\n" + key(TextKind::Message, nullptr, "Close") + "=\"Zu\"\n";
    // The marker has 13 characters and covers offsets 8180 to 8192. The first read ends at 8191,
    // one character short, so only a second read that starts earlier sees it whole.
    load_translations(module_with(std::string(8180, 'x'), table).c_str());
    EXPECT_STREQ(message_text(125), "Zu");
}

TEST_F(TranslationTable, NoTableBehindTheSignatureOrWithoutMarker) {
    uint8_t sig[format::kSignatureSize];
    format::fill_signature(sig);
    // The length is given explicitly, so the first six bytes are taken as they are and a zero byte
    // among them would not end the string.
    std::string signature(reinterpret_cast<char*>(sig), 6);
    std::string table = marker() + "\n" + key(TextKind::Message, nullptr, "Close") + "=\"Zu\"\n";
    // The table itself is valid, but it lies behind the signature, where the search must already
    // have ended.
    load_translations(module_with(std::string(100, 'x') + signature + std::string(100, 'y'), table).c_str());
    EXPECT_STREQ(message_text(125), "Close");
    unload_translations();
    load_translations(module_with(std::string(100, 'x'), "no marker here").c_str());
    EXPECT_STREQ(message_text(125), "Close");
}

TEST_F(TranslationTable, RightToLeftEntry) {
    std::string table = marker() + "\n" + key(TextKind::WindowText, "LTR", "LTR") + "=\"RTL\"\n";
    load_translations(module_with("", table).c_str());
    EXPECT_TRUE(texts_right_to_left());
}

}  // namespace
}  // namespace mv
