// ui_demo: runs the module's dialogs through the UI interface with scripted
// handlers, so tests under Wine can drive each dialog and check what the
// interface hands back. It prints its results as key=value lines and exits
// with 0 when the dialog ended with OK/Accept/Install, 1 otherwise.
//   ui_demo load                          harden the DLL search and load the UI libraries
//   ui_demo start [title=T] [progress=P/T] [install=sync|post] [end=1] [text=HTML]
//                                         (prints how long showing the start text took)
//   ui_demo license TITLE TEXT
//   ui_demo password NAME
//   ui_demo nextvol NAME
//   ui_demo replace NAME SIZE DOSTIME
//   ui_demo rename NAME
//   ui_demo writeerror TEXT
//   ui_demo yesno TEXT CAPTION
//   ui_demo message TEXT CAPTION
// A leading --hook installs a dialog hook that renames every dialog to
// "<resource name>/font" (or "/nofont" when the set-font message did not
// reach the hook before the initialisation), so tests can see that each
// dialog procedure calls the hook with its own name.
// The start dialog: the first Install writes a normal and an error line,
// moves the progress bar to 50 % and relabels the button "Close"; the second
// ends the dialog with 1 (with end=1 already the first does). Cancel ends it
// with 0.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/dll_safety.h"
#include "ui/dialog_hook_seam.h"
#include "ui/sfx_ui.h"

namespace {

constexpr int kNameCapacity = 1024;

const char* option(int argc, char** argv, const char* key) {
    size_t n = std::strlen(key);
    for (int i = 2; i < argc; ++i)
        if (std::strncmp(argv[i], key, n) == 0 && argv[i][n] == '=') return argv[i] + n + 1;
    return nullptr;
}

void naming_hook(void* window, uint32_t message, const char* dialog_name) {
    static bool font_seen = false;
    if (message == WM_SETFONT) font_seen = true;
    if (message == WM_INITDIALOG) {
        char title[64];
        std::snprintf(title, sizeof(title), "%s/%s", dialog_name, font_seen ? "font" : "nofont");
        SetWindowTextA(static_cast<HWND>(window), title);
        font_seen = false;
    }
}

class DemoHandlers final : public mv::StartDialogHandlers {
public:
    DemoHandlers(int argc, char** argv) : argc_(argc), argv_(argv) {}

    void on_init() override {
        mv::SfxUi& ui = mv::the_ui();
        if (const char* title = option(argc_, argv_, "title")) ui.set_title(title);
        const char* text = option(argc_, argv_, "text");
        DWORD start = GetTickCount();
        ui.show_start_text(text ? text : "<ul><li>Press <b>Install</b> button to start extraction.</li><br><br>"
                                          "<li>Use <b>Browse</b> button to select the destination &amp; more.</li></ul>");
        std::printf("start_text_ms=%lu\n", static_cast<unsigned long>(GetTickCount() - start));
        std::fflush(stdout);
        ui.add_destination_choice("C:\\choice");
        if (const char* progress = option(argc_, argv_, "progress")) {
            char* end = nullptr;
            unsigned long position = std::strtoul(progress, &end, 10);
            unsigned long total = end && *end == '/' ? std::strtoul(end + 1, nullptr, 10) : 0;
            ui.set_progress(static_cast<uint32_t>(position), static_cast<uint32_t>(total));
        }
        if (const char* install = option(argc_, argv_, "install")) ui.press_install(std::strcmp(install, "sync") == 0);
    }
    void on_install() override {
        mv::SfxUi& ui = mv::the_ui();
        ++installs_;
        std::printf("install=%d visible=%d\n", installs_, visible_now() ? 1 : 0);
        if (finished_ || option(argc_, argv_, "end")) {
            ui.end_start_dialog(1);
            return;
        }
        char destination[kNameCapacity];
        ui.get_destination(destination, sizeof(destination));
        std::printf("destination=%s\n", destination);
        ui.focus_info_window();
        ui.write_info_line("Extracting readme.txt", false);
        ui.write_info_line("CRC failed in broken.bin", true);
        ui.write_info_line("Extracting after.txt", false);
        ui.set_progress(3000000, 6000000);
        ui.set_install_label("Close");
        ui.enable_browse(false);
        finished_ = true;
        std::fflush(stdout);
    }
    void on_cancel() override { mv::the_ui().end_start_dialog(0); }

private:
    // Whether a dialog of this thread (the start dialog) is on screen while
    // the handler runs.
    static BOOL CALLBACK note_visible(HWND window, LPARAM visible) {
        char class_name[16] = "";
        GetClassNameA(window, class_name, sizeof(class_name));
        if (std::strcmp(class_name, "#32770") == 0 && IsWindowVisible(window)) *reinterpret_cast<bool*>(visible) = true;
        return TRUE;
    }
    static bool visible_now() {
        bool visible = false;
        EnumThreadWindows(GetCurrentThreadId(), note_visible, reinterpret_cast<LPARAM>(&visible));
        return visible;
    }

    int argc_;
    char** argv_;
    int installs_ = 0;
    bool finished_ = false;
};

int run(int argc, char** argv) {
    mv::SfxUi& ui = mv::the_ui();
    const char* what = argv[1];
    char name[kNameCapacity] = "";
    if (argc >= 3) std::snprintf(name, sizeof(name), "%s", argv[2]);

    if (std::strcmp(what, "load") == 0) {
        const char* names[] = {"riched32.dll", "riched20.dll", "COMCTL32.DLL", "shlwapi.dll"};
        for (const char* library : names)
            std::printf("%s=%s\n", library, mv::load_system_library(library) ? "loaded" : "absent");
        return 0;
    }
    if (std::strcmp(what, "start") == 0) {
        DemoHandlers handlers(argc, argv);
        int result = ui.run_start_dialog(handlers);
        std::printf("result=%d\n", result);
        return result == 1 ? 0 : 1;
    }
    if (std::strcmp(what, "license") == 0 && argc >= 4) {
        bool accepted = ui.run_license_dialog(argv[2], argv[3]);
        std::printf("accepted=%d\n", accepted ? 1 : 0);
        return accepted ? 0 : 1;
    }
    if (std::strcmp(what, "password") == 0) {
        char password[128];
        bool ok = ui.ask_password(name, password, sizeof(password));
        std::printf("ok=%d\npassword=%s\n", ok ? 1 : 0, password);
        return ok ? 0 : 1;
    }
    if (std::strcmp(what, "nextvol") == 0) {
        bool ok = ui.ask_next_volume(name, sizeof(name));
        std::printf("ok=%d\nname=%s\n", ok ? 1 : 0, name);
        return ok ? 0 : 1;
    }
    if (std::strcmp(what, "replace") == 0 && argc >= 5) {
        uint32_t size = static_cast<uint32_t>(std::strtoul(argv[3], nullptr, 10));
        uint32_t dos_time = static_cast<uint32_t>(std::strtoul(argv[4], nullptr, 0));
        mv::ReplaceAnswer answer = ui.ask_replace(name, sizeof(name), size, dos_time);
        std::printf("answer=%c\nname=%s\n", static_cast<char>(answer), name);
        return answer == mv::ReplaceAnswer::Cancel ? 1 : 0;
    }
    if (std::strcmp(what, "rename") == 0) {
        bool ok = ui.ask_rename(name, sizeof(name));
        std::printf("ok=%d\nname=%s\nlength=%u\n", ok ? 1 : 0, name, static_cast<unsigned>(std::strlen(name)));
        return ok ? 0 : 1;
    }
    if (std::strcmp(what, "writeerror") == 0) {
        SetLastError(1234);
        bool retry = ui.write_error_prompt(name);
        std::printf("retry=%d\nlast_error=%lu\n", retry ? 1 : 0, GetLastError());
        return retry ? 0 : 1;
    }
    if (std::strcmp(what, "yesno") == 0 && argc >= 4) {
        bool yes = ui.ask_yes_no(argv[2], argv[3]);
        std::printf("yes=%d\n", yes ? 1 : 0);
        return yes ? 0 : 1;
    }
    if (std::strcmp(what, "message") == 0 && argc >= 4) {
        ui.message_box(argv[2], argv[3]);
        std::printf("shown=1\n");
        return 0;
    }
    std::fprintf(stderr, "ui_demo: unknown or incomplete command %s\n", what);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    mv::harden_dll_search();
    if (argc >= 2 && std::strcmp(argv[1], "--hook") == 0) {
        mv::g_dialog_hook = naming_hook;
        --argc;
        ++argv;
    }
    if (argc < 2) {
        std::fprintf(stderr, "usage: ui_demo COMMAND [arguments]\n");
        return 2;
    }
    int status = run(argc, argv);
    std::fflush(stdout);
    return status;
}
