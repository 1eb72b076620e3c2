// Installer actions: the pure cutting rules, and the Linux forms of the
// actions on real folders (each test in its own temporary folder, with the
// XDG and temporary folders pointed into it).
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>

#include "control/installer_actions.h"
#include "control/script_lines.h"
#include "control/sfx_context.h"
#include "platform/os_actions.h"
#include "support/temp_dir.h"

namespace mv {
namespace {

// An unquoted command is cut at the first space, which is dropped, or with slash_switches at the
// first '/', which stays with the parameters: "setup.exe/s" gives "setup.exe" and "/s". In a
// quoted command the cut is at the closing quote, and what follows is kept as it is, so the
// parameters there start with a space.
TEST(InstallerActions, CommandCutIntoProgramAndParameters) {
    struct Case {
        const char* command;
        bool slash_switches;
        const char* file;
        const char* parameters;
        // The program part as it stood in the command: an opening quote stays, the closing one is
        // dropped.
        const char* stored;
    };
    const Case cases[] = {
        {"setup.exe/s", true, "setup.exe", "/s", "setup.exe"},
        {"setup.exe /s /q", true, "setup.exe", "/s /q", "setup.exe"},
        {"\"C:\\My Prog\\setup.exe\" /s", true, "C:\\My Prog\\setup.exe", " /s", "\"C:\\My Prog\\setup.exe"},
        {"\"C:\\My Prog\\setup.exe\"", true, "C:\\My Prog\\setup.exe", "", "\"C:\\My Prog\\setup.exe"},
        {"\"no end quote", true, "no end quote", "", "\"no end quote"},
        {"/s", true, "/s", "", "/s"},  // a slash at the start is part of the name
        {"readme.txt", true, "readme.txt", "", "readme.txt"},
        {"bin/tool x", true, "bin", "/tool x", "bin"},
        {"bin/tool x", false, "bin/tool", "x", "bin/tool"},  // where '/' separates folders
        {"./install.sh --yes", false, "./install.sh", "--yes", "./install.sh"},
    };
    for (const Case& c : cases) {
        // The call passes no sizes, so these arrays take the script-line length and not one fitted
        // to the cases.
        char file[kScriptLineSize], parameters[kScriptLineSize], stored[kScriptLineSize];
        split_program_command(c.command, c.slash_switches, file, parameters, stored);
        EXPECT_STREQ(file, c.file) << c.command;
        EXPECT_STREQ(parameters, c.parameters) << c.command;
        EXPECT_STREQ(stored, c.stored) << c.command;
    }
}

// The tail has the shapes parse_command_line yields: " -s" brings its own space, while "/s" comes
// without one and gets a space put in front. An empty tail leaves the command as it was.
TEST(InstallerActions, CommandTail) {
    struct Case {
        const char* command;
        const char* tail;
        const char* result;
    };
    const Case cases[] = {{"setup.exe", " -s", "setup.exe -s"},
                          {"setup.exe", "/s", "setup.exe /s"},
                          {"setup.exe /a", "", "setup.exe /a"}};
    for (const Case& c : cases) {
        char command[64];
        std::snprintf(command, sizeof command, "%s", c.command);
        append_command_tail(command, sizeof command, c.tail);
        EXPECT_STREQ(command, c.result);
    }
    // Six characters and the terminator fill seven of the eight bytes, so one more character fits.
    // The tail is cut to its leading space, and the result still ends in a terminator.
    char small[8] = "abcdef";
    append_command_tail(small, sizeof small, " -s -x");
    EXPECT_STREQ(small, "abcdef ");
}

// ':', '\' and '/' each become one '%', so "C:\" turns into "C%%". Spaces and dots stay.
TEST(InstallerActions, SavedValueName) {
    char out[1024];
    saved_value_name("C:\\Program Files\\App", out, sizeof out);
    EXPECT_STREQ(out, "C%%Program Files%App");
    saved_value_name("/home/u/.local/share/App", out, sizeof out);
    EXPECT_STREQ(out, "%home%u%.local%share%App");
}

// The mask is judged as text, part by part, with both '/' and '\' as separators. Dots are harmless
// inside a name ("a..b", "..x"), but a part made up of dots and spaces, such as "..." or ". .", is
// refused. Nothing is resolved first: "a/../b" is refused although it would end up inside.
TEST(InstallerActions, DeleteMasksStayInside) {
    struct Case {
        const char* mask;
        bool confined;
    };
    const Case cases[] = {
        {"*.txt", true},         {"old\\*.dll", true},  {"a..b", true},        {"..x", true},
        {"..", false},           {"..\\x", false},      {"a\\..\\..\\x", false}, {"a/../b", false},
        {"\\Windows\\*", false}, {"/etc/*", false},     {"C:*", false},        {"C:\\x", false},
        {"...\\x", false},       {". .\\x", false},     {"", false},
    };
    for (const Case& c : cases) EXPECT_EQ(is_confined_mask(c.mask), c.confined) << c.mask;
}

// Both conditions must hold: a wildcard in the mask and a folder that counts as a root. A share
// root with its closing backslash counts, a folder below it does not. Very short paths count too:
// "/ab" with three characters stops, "/tmp" with four does not.
TEST(InstallerActions, WildcardAtARootStopsAtFolders) {
    struct Case {
        const char* folder;
        const char* mask;
        bool stops;
    };
    const Case cases[] = {
        {"C:\\", "*", true},           {"C:\\", "old", false},          {"D:\\a", "*.*", false},
        {"C:\\Program Files\\X", "*", false}, {"\\\\srv\\share\\", "*.tmp", true},
        {"\\\\srv\\share\\dir", "*", false}, {"/", "*", true},         {"/ab", "?", true},
        {"/tmp", "*", false},          {"/", "name", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(wildcard_stops_at_folders(c.folder, c.mask), c.stops) << c.folder << " " << c.mask;
}

// Existence check handed to split_shortcut_source in place of a disk lookup. The context must
// point to a std::set<std::string>, as the cast is unchecked; names are compared exactly,
// including letter case.
bool in_set(const char* name, void* context) { return static_cast<std::set<std::string>*>(context)->count(name) > 0; }

// Spaces between target and arguments are skipped, but those inside the arguments stay, as in "-a
// b". After a quoted target the leading space is kept. When no prefix exists the whole text
// becomes the target and the arguments are empty.
TEST(InstallerActions, ShortcutSource) {
    std::set<std::string> files{"prog.exe", "tool", "tool arg1", "C:\\a b\\p.exe"};
    struct Case {
        const char* source;
        const char* target;
        const char* arguments;
    };
    const Case cases[] = {
        {"prog.exe /x", "prog.exe", "/x"},
        {"prog.exe/x", "prog.exe", "/x"},
        {"prog.exe    -a  b", "prog.exe", "-a  b"},
        {"\"C:\\a b\\p.exe\" -x y", "C:\\a b\\p.exe", " -x y"},
        {"tool arg1 arg2", "tool arg1", "arg2"},  // the last existing prefix wins
        {"missing x", "missing x", ""},
        {"prog.exe", "prog.exe", ""},
        {"\"unclosed", "unclosed", ""},
    };
    for (const Case& c : cases) {
        char target[kScriptLineSize], arguments[kScriptLineSize];
        split_shortcut_source(c.source, true, in_set, &files, target, arguments);
        EXPECT_STREQ(target, c.target) << c.source;
        EXPECT_STREQ(arguments, c.arguments) << c.source;
    }
}

// Only the last part of a name is used, so "sub\Name" lands directly in the link folder. ".lnk" is
// added unless the name already ends in it in any letter case; "a.lnkx" does not, and gets it.
TEST(InstallerActions, ShortcutLinkFile) {
    struct Case {
        const char* name;
        const char* source;
        const char* link;
    };
    const Case cases[] = {
        {"", "prog.exe /x", "L\\x.lnk"},  // the name part of the source as written
        {"My App", "prog.exe", "L\\My App.lnk"},
        {"App.LNK", "prog.exe", "L\\App.LNK"},
        {"sub\\Name", "prog.exe", "L\\Name.lnk"},
        {"", "C:\\dir\\prog.exe", "L\\prog.exe.lnk"},
        {"a.lnkx", "p", "L\\a.lnkx.lnk"},
    };
    for (const Case& c : cases) {
        char out[1024];
        shortcut_link_file("L\\", c.name, c.source, out, sizeof out);
        EXPECT_STREQ(out, c.link) << c.name << " / " << c.source;
    }
}

// The actions on real folders. The current folder, the environment and the
// context fields a test touches are put back afterwards.
class ActionsOnDisk : public ::testing::Test {
protected:
    test::TempDir root;
    // The current folder during each test. The delete masks are given relative to it, without
    // naming it.
    std::string dest;
    char saved_cwd[4096] = {};
    // A full copy of the shared context, so a test may change any field without putting it back
    // itself.
    SfxContext saved_context;

    void SetUp() override {
        ASSERT_NE(getcwd(saved_cwd, sizeof saved_cwd), nullptr);
        saved_context = sfx();
        dest = root.file("dest");
        mkdir(dest.c_str(), 0755);
        // These four keep the actions away from the user's own folders. Of the folders they name,
        // only tmp is created here; the others are left for the actions to make.
        set_env("XDG_CONFIG_HOME", root.file("config"));
        set_env("XDG_DATA_HOME", root.file("data"));
        set_env("XDG_DESKTOP_DIR", root.file("Desktop"));
        set_env("TMPDIR", root.file("tmp"));
        mkdir(root.file("tmp").c_str(), 0755);
        // From here relative names resolve in dest, so the paths built from root must be absolute
        // to go on working.
        ASSERT_EQ(chdir(dest.c_str()), 0);
        // run_program adds this tail to the command it starts, so a leftover one would show up as
        // an extra argument.
        sfx().command_tail[0] = 0;
        sfx().temp_mode = false;
        sfx().dialog = false;
    }
    void TearDown() override {
        // Done before root is destroyed, so the process does not stay in a folder of the test.
        ASSERT_EQ(chdir(saved_cwd), 0);
        // Must be names that SetUp passed to set_env: the lookup result is used without a check
        // for a missing entry.
        for (const char* v : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_DESKTOP_DIR", "TMPDIR"}) {
            auto it = saved_env.find(v);
            // A variable that was unset must be unset again; setting it to "" would not be the
            // same state.
            if (it->second.first) setenv(v, it->second.second.c_str(), 1);
            else unsetenv(v);
        }
        sfx() = saved_context;
    }
    // Call it once per name: a second call would save the test's own value as the old one. The old
    // text is copied before setenv, which may invalidate the pointer from getenv.
    void set_env(const char* name, const std::string& value) {
        const char* old = getenv(name);
        saved_env[name] = {old != nullptr, old ? old : ""};
        setenv(name, value.c_str(), 1);
    }
    // Returns an empty string when the file cannot be opened, so a missing file fails the content
    // checks instead of stopping the test.
    static std::string read(const std::string& path) {
        std::ifstream f(path, std::ios::binary);
        std::stringstream s;
        s << f.rdbuf();
        return s.str();
    }
    // For each variable, whether it was set before the test, and its value then.
    std::map<std::string, std::pair<bool, std::string>> saved_env;
};

TEST_F(ActionsOnDisk, DeleteMatchingStaysInTheDestination) {
    for (const char* f : {"a.txt", "b.txt", "keep.dat"}) test::write_file(dest + "/" + f, "x");
    mkdir((dest + "/sub").c_str(), 0755);
    mkdir((dest + "/sub/deep").c_str(), 0555);  // read-only folders go too
    test::write_file(dest + "/sub/inner.txt", "x");
    std::string outside = root.file("outside");
    mkdir(outside.c_str(), 0755);
    test::write_file(outside + "/precious.txt", "keep me");
    test::write_file(root.file("neighbour.txt"), "keep me");
    ASSERT_EQ(symlink(outside.c_str(), (dest + "/link").c_str()), 0);

    delete_matching("*.txt");
    // A plain folder name takes the folder with all its contents, here a file and a read-only
    // subfolder.
    delete_matching("sub");
    delete_matching("link\\*.txt");  // through the link: refused
    delete_matching("link/precious.txt");
    delete_matching("link");
    // Three ways out of the destination: the parent with either separator, and an absolute path.
    // They have the shapes is_confined_mask refuses.
    delete_matching("..\\neighbour.txt");
    delete_matching("../*");
    delete_matching((root.path() + "/neighbour.txt").c_str());

    EXPECT_FALSE(test::exists(dest + "/a.txt"));
    EXPECT_FALSE(test::exists(dest + "/b.txt"));
    EXPECT_TRUE(test::exists(dest + "/keep.dat"));
    EXPECT_FALSE(test::exists(dest + "/sub"));
    struct stat st;
    // lstat looks at the link itself; stat would follow it and report a link left dangling as
    // gone.
    EXPECT_NE(lstat((dest + "/link").c_str(), &st), 0);  // the link itself went
    EXPECT_EQ(read(outside + "/precious.txt"), "keep me");  // not what it pointed to
    EXPECT_EQ(read(root.file("neighbour.txt")), "keep me");
}

TEST_F(ActionsOnDisk, TempFolderNamesAndRemoval) {
    char first[1024], second[1024];
    temp_folder_name(first, sizeof first);
    EXPECT_EQ(std::string(first), root.file("tmp") + "/UlvSFX0");
    // temp_folder_name takes the first number not in use, so the second call moves on to 1 because
    // this folder now exists.
    mkdir(first, 0755);
    temp_folder_name(second, sizeof second);
    EXPECT_EQ(std::string(second), root.file("tmp") + "/UlvSFX1");

    // A folder this run did not create is never removed, even with the prefix.
    SfxContext& c = sfx();
    c.temp_mode = true;
    std::snprintf(c.temp_folder, sizeof c.temp_folder, "%s", first);
    ASSERT_EQ(chdir(first), 0);
    // The flag tells whether the folder was there before the run entered it. With true it stays;
    // with false, as for the second folder below, it may be removed.
    note_destination_entered(first, true);
    remove_temp_folder();
    EXPECT_TRUE(test::exists(first));

    // The folder the run chose, created and entered goes.
    std::snprintf(c.temp_folder, sizeof c.temp_folder, "%s", second);
    mkdir(second, 0755);
    test::write_file(std::string(second) + "/f.txt", "x");
    ASSERT_EQ(chdir(second), 0);
    note_destination_entered(second, false);
    c.keep_temp_folder = true;
    remove_temp_folder();
    EXPECT_TRUE(test::exists(second));  // the user declined: kept
    c.keep_temp_folder = false;
    remove_temp_folder();
    EXPECT_FALSE(test::exists(second));

    // A destination without the prefix is never removed.
    std::string typed = root.file("tmp/MyFolder");
    // Differs from the folder just removed in its name alone: it also lies in the temporary
    // folder, temp_mode is on, and it is noted as created by this run.
    mkdir(typed.c_str(), 0755);
    std::snprintf(c.temp_folder, sizeof c.temp_folder, "%s", typed.c_str());
    ASSERT_EQ(chdir(typed.c_str()), 0);
    note_destination_entered(typed.c_str(), false);
    remove_temp_folder();
    EXPECT_TRUE(test::exists(typed));
}

TEST_F(ActionsOnDisk, SavedDestinations) {
    SfxContext& c = sfx();
    c.save_path = true;
    // The script's destination is the key under which save_destination files the folder passed to
    // it.
    std::snprintf(c.script_destination, sizeof c.script_destination, "C:\\Program Files\\App");
    // The store is a text file, so a tab and a line break inside a value must survive being
    // written and read back.
    save_destination("D:\\Tab\there\nand a line");
    std::snprintf(c.script_destination, sizeof c.script_destination, "/opt/other");
    save_destination("/srv/other");

    // The buffer works both ways: it goes in holding the script's destination and comes out
    // holding the saved one, or unchanged when nothing is saved, as with "/opt/none".
    char text[1024] = "c:\\program files\\app";  // value names ignore letter case
    read_saved_destination(text, sizeof text);
    EXPECT_STREQ(text, "D:\\Tab\there\nand a line");
    std::snprintf(text, sizeof text, "/opt/other");
    read_saved_destination(text, sizeof text);
    EXPECT_STREQ(text, "/srv/other");
    std::snprintf(text, sizeof text, "/opt/none");
    read_saved_destination(text, sizeof text);
    EXPECT_STREQ(text, "/opt/none");
    // An edited saved value wins.
    std::string file = root.file("config/mossvik-sfx/destinations");
    std::string content = read(file);
    size_t at = content.find("/srv/other");
    ASSERT_NE(at, std::string::npos);
    // 10 is the length of "/srv/other". The edit is seen by the next read, so values must come
    // from the file and not from memory.
    content.replace(at, 10, "/srv/edited");
    test::write_file(file, content);
    std::snprintf(text, sizeof text, "/opt/other");
    read_saved_destination(text, sizeof text);
    EXPECT_STREQ(text, "/srv/edited");

    c.save_path = false;  // without SavePath nothing is read or written
    // An entry for this key is still in the file, so unchanged text shows that the setting alone
    // blocks the read.
    std::snprintf(text, sizeof text, "/opt/other");
    read_saved_destination(text, sizeof text);
    EXPECT_STREQ(text, "/opt/other");
}

TEST_F(ActionsOnDisk, ShortcutBecomesADesktopFile) {
    test::write_file(dest + "/prog", "#!/bin/sh\nexit 0\n");
    test::write_file(dest + "/icon.png", "png");
    const char* fields[kScriptFields] = {"P", "prog --flag \"two words\" 100%", "Group", "Does things", "My App",
                                         "icon.png", ""};
    make_shortcut(fields);
    std::string entry = read(root.file("data/applications/Group/My App.desktop"));
    EXPECT_NE(entry.find("[Desktop Entry]\n"), std::string::npos);
    EXPECT_NE(entry.find("\nExec=" + dest + "/prog --flag \"two words\" 100%%\n"), std::string::npos) << entry;
    EXPECT_NE(entry.find("\nName=My App\n"), std::string::npos);
    EXPECT_NE(entry.find("\nComment=Does things\n"), std::string::npos);
    EXPECT_NE(entry.find("\nIcon=" + dest + "/icon.png\n"), std::string::npos);
    EXPECT_NE(entry.find("\nPath=" + dest + "\n"), std::string::npos);

    const char* desktop[kScriptFields] = {"D", "prog /x", "", "", "", "", "Terminal"};
    make_shortcut(desktop);
    std::string on_desktop = root.file("Desktop/x.desktop");
    struct stat st;
    ASSERT_EQ(stat(on_desktop.c_str(), &st), 0);
    EXPECT_TRUE(st.st_mode & S_IXUSR);  // launchers on the desktop must be executable
    EXPECT_NE(read(on_desktop).find("\nExec=" + dest + "/prog /x\n"), std::string::npos);
    EXPECT_NE(read(on_desktop).find("\nTerminal=true\n"), std::string::npos);  // the seventh field, any case
    EXPECT_NE(entry.find("\nTerminal=false\n"), std::string::npos);

    // Control characters in the folder and the name the script gives become '_'.
    const char* odd[kScriptFields] = {"P", "prog", "Gr\noup", "", "My\nApp\t", "", ""};
    make_shortcut(odd);
    EXPECT_NE(read(root.file("data/applications/Gr_oup/My_App_.desktop")).find("\nName=My"), std::string::npos);

    const char* startup[kScriptFields] = {"t", "\"prog\" a\\b", "", "", "Auto", "", ""};
    make_shortcut(startup);
    EXPECT_NE(read(root.file("config/autostart/Auto.desktop")).find("\nExec=" + dest + "/prog \"a\\\\\\\\b\"\n"),
              std::string::npos);
}

TEST_F(ActionsOnDisk, PresetupRunsDirectlyAndIsWaitedFor) {
    std::string record = root.file("record.txt");
    // The script records its current folder and each argument in brackets, so the cutting of
    // arguments is visible. "done" is written only after a pause, so it is in the record only if
    // run_program waited for the end.
    test::write_file(dest + "/rec.exe",
                     "#!/bin/sh\n{ pwd; for a in \"$@\"; do echo \"[$a]\"; done; } > '" + record + "'\nsleep 0.3\n"
                     "echo done >> '" + record + "'\n");
    chmod((dest + "/rec.exe").c_str(), 0644);  // archives carry no execute bit
    std::snprintf(sfx().command_tail, sizeof sfx().command_tail, " -s");
    run_program("rec a \"b c\" $HOME;x", true);  // found with .exe added, as on Windows
    // "$HOME;x" arrives unchanged as one argument, which shows that no shell interprets the
    // command. The command tail comes last, as an argument of its own.
    EXPECT_EQ(read(record), dest + "\n[a]\n[b c]\n[$HOME;x]\n[-s]\ndone\n");

    // The first run left a record; without removing it the check below would fail whatever the
    // second call did.
    std::remove(record.c_str());
    run_program("absent a b", true);
    EXPECT_FALSE(test::exists(record));
}

}  // namespace
}  // namespace mv
