// The installer script's commands and phases, run against a recording host.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "control/script_commands.h"

namespace mv {
namespace {

struct RecordingHost : ScriptHost {
    std::vector<std::string> calls;
    std::map<std::string, std::string> env{{"TEMP", "C:\\Temp"}, {"EMPTY", ""}, {"LINE", "x\ny"}};
    std::string program_files = "C:\\Program Files";
    bool have_program_files = true;
    std::string saved;  // the saved destination, when there is one
    bool answer = true;

    void set_title(const char* t) override { calls.push_back(std::string("title:") + t); }
    void set_destination(const char* p) override { calls.push_back(std::string("dest:") + p); }
    void add_destination_choice(const char* p) override { calls.push_back(std::string("choice:") + p); }
    // The bar separates question and title, so an empty title still leaves a trailing bar in the
    // expected text.
    bool ask_yes_no(const char* q, const char* t) override {
        calls.push_back(std::string("ask:") + q + "|" + t);
        return answer;
    }
    void end_start_dialog(int r) override { calls.push_back("end:" + std::to_string(r)); }
    bool stopped = false;
    void request_stop() override { stopped = true; }
    // Turns false once a stop was requested, which lets the running script notice a declined
    // question.
    bool running() override { return !stopped; }
    bool get_environment(const char* name, char* out, uint32_t capacity) override {
        auto it = env.find(name);
        if (it == env.end()) return false;
        std::snprintf(out, capacity, "%s", it->second.c_str());
        return true;
    }
    bool program_files_folder(char* out, uint32_t capacity) override {
        if (!have_program_files) return false;
        std::snprintf(out, capacity, "%s", program_files.c_str());
        return true;
    }
    // Leaves the buffer untouched when nothing is saved, so the caller must have put a valid text
    // there beforehand.
    void read_saved_destination(char* text, size_t capacity) override {
        if (!saved.empty()) std::snprintf(text, capacity, "%s", saved.c_str());
    }
    void temp_folder_name(char* out, size_t capacity) override { std::snprintf(out, capacity, "C:\\Temp\\UlvSFX0"); }
    void run_program(const char* c, bool presetup) override {
        calls.push_back(std::string(presetup ? "presetup:" : "setup:") + c);
    }
    void delete_matching(const char* m) override { calls.push_back(std::string("delete:") + m); }
    // Joins all fields, empty ones included, so a value that lands in the wrong field changes the
    // recorded text.
    void make_shortcut(const char* const f[kScriptFields]) override {
        std::string s = "shortcut";
        for (int i = 0; i < kScriptFields; ++i) s += std::string("|") + f[i];
        calls.push_back(s);
    }
};

struct ScriptRun {
    // Zeroed, so the text pointers are null until a command sets them, and freeing them is
    // harmless in tests that never do.
    SfxContext context{};
    RecordingHost host;
    // The context owns these two texts, and they are released here with free once the test is done
    // with them.
    ~ScriptRun() {
        std::free(context.start_text);
        std::free(context.license_text);
    }
    void phase(const std::string& script, ScriptPhase p) {
        // Passes the length along with the data, since run_script goes by the size it is given.
        run_script(host, context, script.data(), script.size(), p);
    }
    void all(const std::string& script) {
        for (ScriptPhase p : {ScriptPhase::Prepare, ScriptPhase::StartDialog, ScriptPhase::LicenseDialog,
                              ScriptPhase::Accepted, ScriptPhase::PreExtract, ScriptPhase::DeleteOld,
                              ScriptPhase::PostExtract, ScriptPhase::Exit})
            phase(script, p);
    }
};

TEST(ScriptCommands, KeywordsIgnoreLetterCase) {
    struct Case {
        const char* word;
        ScriptKeyword keyword;
    };
    // A keyword must match in full apart from letter case: a trailing blank or a missing last
    // letter makes it no keyword.
    const Case cases[] = {
        {"tempmode", ScriptKeyword::TempMode}, {"SAVEPATH", ScriptKeyword::SavePath},
        {"Presetup", ScriptKeyword::Presetup}, {"extsign", ScriptKeyword::ExtSign},
        {"Path ", ScriptKeyword::None},        {"; comment", ScriptKeyword::None},
        {"Pat", ScriptKeyword::None},          {"", ScriptKeyword::None},
    };
    for (const Case& c : cases) EXPECT_EQ(find_script_keyword(c.word), c.keyword) << c.word;
}

TEST(ScriptCommands, PathForms) {
    struct Case {
        const char* value;
        bool have_program_files;
        const char* destination;
    };
    const Case cases[] = {
        {"", true, "C:\\Program Files\\"},
        {".\\sub\\app", true, "sub\\app"},
        {"\\Apps\\x", true, "\\Apps\\x"},
        {"D:Apps", true, "D:Apps"},
        {"D:\\Apps", true, "D:\\Apps"},
        {"My App", true, "C:\\Program Files\\My App"},
        {"\"My App\"", true, "C:\\Program Files\\My App"},
        {"\"D:\\Quoted Dir\"", true, "D:\\Quoted Dir"},
        {"My App", false, "My App"},  // no program-files value: no prefix
        {"%TEMP%\\App", true, "C:\\Temp\\App"},
        {"./unix/form", true, "unix/form"},
        {"/opt/app", true, "/opt/app"},
        // Nothing left, or a control character: the current folder.
        {".\\", true, "."},
        {"./", true, "."},
        {"%EMPTY%", false, "."},
        {".\\%EMPTY%", true, "."},
        {"%LINE%", true, "."},
        {".\\a%LINE%", true, "."},
    };
    for (const Case& c : cases) {
        ScriptRun r;
        r.host.have_program_files = c.have_program_files;
        r.phase(std::string("Path=") + c.value + "\n", ScriptPhase::StartDialog);
        EXPECT_STREQ(r.context.script_destination, c.destination) << c.value;
        std::vector<std::string> want{std::string("dest:") + c.destination, std::string("choice:") + c.destination};
        EXPECT_EQ(r.host.calls, want) << c.value;
    }
}

TEST(ScriptCommands, ProgramFilesWithTrailingSeparatorGetsNoSecond) {
    ScriptRun r;
    r.host.program_files = "/home/u/.local/share/";
    r.phase("Path=App\n", ScriptPhase::StartDialog);
    EXPECT_STREQ(r.context.script_destination, "/home/u/.local/share/App");
}

TEST(ScriptCommands, SavedDestinationFillsTheFieldAndTheList) {
    ScriptRun r;
    r.host.saved = "E:\\Chosen";
    r.all("SavePath\nPath=App\n");
    EXPECT_TRUE(r.context.save_path);
    EXPECT_STREQ(r.context.script_destination, "C:\\Program Files\\App");
    // The saved folder takes the field, while the list offers the script's own path first and the
    // saved one after it. script_destination keeps the script's path, so the saved choice does not
    // replace it there.
    std::vector<std::string> want{"dest:E:\\Chosen", "choice:C:\\Program Files\\App", "choice:E:\\Chosen"};
    EXPECT_EQ(r.host.calls, want);
}

TEST(ScriptCommands, TextValuesAndBlocks) {
    ScriptRun r;
    r.phase("Text=A %TEMP%\nText\n{\nB %TEMP%\n}\nText=C\n", ScriptPhase::StartDialog);
    ASSERT_NE(r.context.start_text, nullptr);
    // A value on the command line has its variables expanded, but a block is taken literally, so
    // the second %TEMP% stays. Block lines end in a carriage return and line feed, and a <br>
    // joins each piece to the one before.
    EXPECT_STREQ(r.context.start_text, "A C:\\Temp<br>B %TEMP%\r\n<br>C");
    // The stored length leaves out the terminator.
    EXPECT_EQ(r.context.start_text_length, std::strlen(r.context.start_text));
    ScriptRun other;
    other.phase("Text=A\n", ScriptPhase::Prepare);  // Text acts only when the start dialog is filled
    EXPECT_EQ(other.context.start_text, nullptr);
}

TEST(ScriptCommands, TwoTextCommands) {
    ScriptRun r;
    r.phase("Text=A\nText=B\n", ScriptPhase::StartDialog);
    EXPECT_STREQ(r.context.start_text, "A<br>B");
}

TEST(ScriptCommands, BlockLinesAreCommandsToo) {
    ScriptRun r;
    // The braces do not hide their lines from the command scan, so Overwrite=2 both becomes
    // licence text and sets the skip policy.
    r.all("License=Terms\n{\nOverwrite=2\n}\n");
    EXPECT_EQ(r.context.skip_all, 1);
    EXPECT_STREQ(r.context.license_title, "Terms");
    EXPECT_STREQ(r.context.license_text, "Overwrite=2\r\n");
}

TEST(ScriptCommands, LaterLicenseReplacesTheText) {
    ScriptRun r;
    r.phase("License=First\n{\none\n}\nLicense\n{\ntwo\n}\n", ScriptPhase::LicenseDialog);
    EXPECT_STREQ(r.context.license_title, "First");  // an empty value keeps the title
    EXPECT_STREQ(r.context.license_text, "two\r\n");
    ScriptRun other;
    other.phase("License\n{\nx\n}\n", ScriptPhase::StartDialog);
    EXPECT_EQ(other.context.license_text, nullptr);
}

TEST(ScriptCommands, Silent) {
    struct Case {
        int32_t before;
        const char* script;
        int32_t after;
    };
    // A missing or unreadable number counts as 2. Once the value is 1, later commands cannot
    // change it, so Silent=1 followed by Silent=2 stays at 1, whereas a 2 can still be lowered to
    // 0.
    const Case cases[] = {
        {0, "Silent\n", 2}, {0, "Silent=1\n", 1}, {0, "Silent=7\n", 7},  {0, "Silent=x\n", 2},
        {1, "Silent=2\n", 1},  // a command-line 1 survives
        {2, "Silent=0\n", 0}, {0, "Silent=1\nSilent=2\n", 1},
    };
    for (const Case& c : cases) {
        ScriptRun r;
        r.context.silent = c.before;
        r.phase(c.script, ScriptPhase::PostExtract);  // every phase
        EXPECT_EQ(r.context.silent, c.after) << c.script;
    }
}

TEST(ScriptCommands, Overwrite) {
    struct Case {
        const char* script;
        int32_t overwrite_all, skip_all;
    };
    const Case cases[] = {
        {"Overwrite\n", 1, 0},   {"Overwrite=1\n", 1, 0}, {"Overwrite=0\n", 0, 0},
        {"Overwrite=2\n", 0, 1}, {"Overwrite=3\n", 5, 6},  // 3 leaves the policy as it was
        {"Overwrite=z\n", 5, 6},
    };
    for (const Case& c : cases) {
        ScriptRun r;
        // Starting values that no row's command stores, so finding 5 and 6 afterwards proves that
        // the command left both fields alone.
        r.context.overwrite_all = 5;
        r.context.skip_all = 6;
        r.phase(c.script, ScriptPhase::Accepted);
        EXPECT_EQ(r.context.overwrite_all, c.overwrite_all) << c.script;
        EXPECT_EQ(r.context.skip_all, c.skip_all) << c.script;
    }
}

TEST(ScriptCommands, TempModeQuestions) {
    struct Case {
        const char* value;
        const char* asked;  // nullptr: no question
    };
    // With a comma, the text before it is the question and the next field, without its leading
    // blank, is the title; a third field such as Title is not used. Only without a comma does an
    // at sign separate the two. In the field form a backslash and n become a line break and a
    // doubled backslash becomes one.
    const Case cases[] = {
        {"", nullptr},
        {"Install now?@Setup", "Install now?|Setup"},
        {"Go on, please?@x,Title", "Go on|please?@x"},  // the comma form wins, the at sign stays
        {"Line one\\nC:\\\\dir,Caption", "Line one\nC:\\dir|Caption"},
        {"Only a question", "Only a question|"},
        {"Q@", "Q@|"},  // nothing after the at sign: the field form
    };
    for (const Case& c : cases) {
        ScriptRun r;
        // An empty value drops the equals sign as well, so that row tests the bare keyword.
        std::string script = std::string("TempMode") + (c.value[0] ? "=" : "") + c.value + "\n";
        r.phase(script, ScriptPhase::Prepare);
        EXPECT_TRUE(r.context.temp_mode);
        // Already set after the first phase, before the question is asked.
        EXPECT_EQ(r.context.silent, 2);
        r.phase(script, ScriptPhase::Accepted);
        std::vector<std::string> want{"dest:C:\\Temp\\UlvSFX0"};
        if (c.asked) want.push_back(std::string("ask:") + c.asked);
        EXPECT_EQ(r.host.calls, want) << c.value;
        EXPECT_STREQ(r.context.temp_folder, "C:\\Temp\\UlvSFX0");
        EXPECT_FALSE(r.host.stopped);
    }
}

TEST(ScriptCommands, TempModeDeclinedOrSilenced) {
    ScriptRun no;
    no.host.answer = false;
    no.all("TempMode=Extract?,Setup\nTempMode=Again?\n");
    EXPECT_TRUE(no.context.keep_temp_folder);
    EXPECT_TRUE(no.host.stopped);
    // The refusal of the first command ends the dialog with 1 and requests a stop. The second
    // command still sets the destination, but its question is no longer asked.
    std::vector<std::string> want{"dest:C:\\Temp\\UlvSFX0", "ask:Extract?|Setup", "end:1", "dest:C:\\Temp\\UlvSFX0"};
    EXPECT_EQ(no.host.calls, want);

    ScriptRun quiet;
    // With silence chosen by the switch, the temporary folder is still set but no question
    // appears, and the value stays 1 where TempMode would otherwise make it 2.
    quiet.context.silent = 1;
    quiet.context.silent_switch = true;
    quiet.all("TempMode=Extract?\n");
    EXPECT_EQ(quiet.context.silent, 1);
    EXPECT_EQ(quiet.host.calls, std::vector<std::string>{"dest:C:\\Temp\\UlvSFX0"});
}

TEST(ScriptCommands, EachCommandActsInItsPhase) {
    const std::string script =
        "Title=T\nPresetup=check.exe a\nDelete=old\\*.txt\nShortcut=D, \"prog.exe\" /x, Grp, Desc, Name, icon.ico\n"
        "Setup=setup.exe /s\nExtSign=whatever\n; a comment\nUnknown=1\n";
    struct Case {
        ScriptPhase phase;
        std::vector<std::string> calls;
    };
    const Case cases[] = {
        {ScriptPhase::Prepare, {}},
        {ScriptPhase::StartDialog, {"title:T"}},
        {ScriptPhase::LicenseDialog, {}},
        {ScriptPhase::Accepted, {}},
        {ScriptPhase::PreExtract, {"presetup:check.exe a"}},
        {ScriptPhase::DeleteOld, {"delete:old\\*.txt"}},
        {ScriptPhase::PostExtract, {"shortcut|D|prog.exe /x|Grp|Desc|Name|icon.ico|"}},
        {ScriptPhase::Exit, {"setup:setup.exe /s"}},
    };
    for (const Case& c : cases) {
        ScriptRun r;
        r.phase(script, c.phase);
        EXPECT_EQ(r.host.calls, c.calls) << static_cast<int>(c.phase);
    }
}

// The commands that only set the run's flags do it while the run is being
// prepared, before the start dialog, and in no later phase.
TEST(ScriptCommands, FlagCommandsActWhileTheRunIsPrepared) {
    const std::string script = "SavePath\nMarkOfTheWeb=0\nTempMode\n";
    for (ScriptPhase p : {ScriptPhase::Prepare, ScriptPhase::StartDialog, ScriptPhase::LicenseDialog,
                          ScriptPhase::Accepted, ScriptPhase::PreExtract, ScriptPhase::DeleteOld,
                          ScriptPhase::PostExtract, ScriptPhase::Exit}) {
        ScriptRun r;
        r.phase(script, p);
        const bool prepare = p == ScriptPhase::Prepare;
        EXPECT_EQ(r.context.save_path, prepare) << static_cast<int>(p);
        EXPECT_EQ(r.context.no_zone_mark, prepare) << static_cast<int>(p);
        EXPECT_EQ(r.context.temp_mode, prepare) << static_cast<int>(p);
        EXPECT_EQ(r.context.silent, prepare ? 2 : 0) << static_cast<int>(p);
    }
}

TEST(ScriptCommands, EmptyScriptDoesNothing) {
    ScriptRun r;
    // A null pointer is acceptable with length zero. The next call has text but also length zero,
    // so the length alone decides that there is nothing to run.
    run_script(r.host, r.context, nullptr, 0, ScriptPhase::StartDialog);
    run_script(r.host, r.context, "Title=x", 0, ScriptPhase::StartDialog);
    EXPECT_TRUE(r.host.calls.empty());
}

TEST(ScriptCommands, ManyTextBlocksStayBounded) {
    // Every Text line opens a block running to the end of the script.
    std::string script;
    // Each block would copy all the lines after it: with 20000 lines of five characters that adds
    // up to about a thousand million characters if nothing limited it.
    for (int i = 0; i < 20000; ++i) script += "Text\n";
    ScriptRun r;
    r.phase(script, ScriptPhase::StartDialog);
    ASSERT_NE(r.context.start_text, nullptr);
    EXPECT_LE(r.context.start_text_length, kStartTextLimit);
    EXPECT_LE(r.context.start_text_capacity, kStartTextLimit);
    // More than half of the limit must be used, so dropping the texts altogether would not pass as
    // staying within bounds.
    EXPECT_GT(r.context.start_text_length, kStartTextLimit / 2);
}

}  // namespace
}  // namespace mv
