// Pieces shared by the dialog procedures of the Windows UI backend: the hook
// call, message texts, the module instance, the libraries the dialogs need,
// and the shell choosers. Internal to ui/win32.
#pragma once
#include "ui/message_ids.h"
#include <windows.h>

#include <cstdint>

namespace mv::win32ui {

// Buffers for paths and names shown in the dialogs (1023 characters + 0).
inline constexpr int kPathCapacity = 1024;

HINSTANCE module_instance();

// Every dialog procedure calls this first, for every message.
void call_dialog_hook(HWND window, UINT message, const char* dialog_name);

// Text of a string-table message through the control layer's source when it
// set one, otherwise untranslated from the module's own string table. The
// result stays valid for the next seven requests.
const char* message(uint32_t id);

// Loads the rich edit libraries and initialises the common controls once per
// process, before the first dialog is created.
void load_ui_components();

// The module's icon 100 and bitmap 101; null when the resource is absent.
HICON module_icon();
HBITMAP module_bitmap();

// Gives a dialog the module's icon, big and small (caption, task bar).
void set_window_icons(HWND window);

// Copies at most capacity - 1 bytes and terminates; capacity > 0.
void copy_text(char* out, int capacity, const char* text);

// The system's folder browser; on success the chosen folder is in out
// (kPathCapacity bytes).
// The folder browser, opened at `start` (or its nearest existing parent).
bool browse_folder(HWND owner, const char* title, const char* start, char* out);

// The open-file chooser; name (kPathCapacity bytes) is the initial and the
// chosen name. pattern may be null.
bool choose_file(HWND owner, const char* title, char* name, const char* pattern);

// File-system name completion in an edit field (or the edit of a combo box).
void enable_path_completion(HWND field);

// A size for display, grouped by the user's thousands separator.
void format_number(uint32_t value, char* out, int capacity);

// The part of a path after its last folder separator or drive colon.
const char* name_part(const char* path);

}  // namespace mv::win32ui
