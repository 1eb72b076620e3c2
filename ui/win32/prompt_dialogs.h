// The modal prompts of the Windows backend, each run from its dialog template
// and owned by the start dialog when it exists. Internal to ui/win32.
#pragma once
#include <windows.h>

#include <cstdint>

#include "ui/sfx_ui.h"
#include "ui/win32/html_viewer.h"

namespace mv::win32ui {

// "GETPASSWORD1": true for OK with the typed password (at most 127
// characters) in out; Cancel empties out.
bool run_password_dialog(HWND owner, const char* shown_name, char* out, int capacity);

// "ASKNEXTVOL": true for OK with the typed or chosen name in name_in_out;
// Cancel leaves it unchanged.
bool run_next_volume_dialog(HWND owner, char* name_in_out, int capacity);

// "REPLACEFILEDLG" for the existing file name_in_out; "Rename" runs
// "RENAMEDLG" and comes back to the question when that is cancelled.
ReplaceAnswer run_replace_dialog(HWND owner, char* name_in_out, int capacity, uint32_t size, uint32_t dos_time);

// "RENAMEDLG": true for OK with the new name (at most 79 characters).
bool run_rename_dialog(HWND owner, char* name_in_out, int capacity);

// "LICENSEDLG": true for Accept; without a text it is accepted unseen. The
// text is shown by `viewer` over the license text control.
bool run_license_dialog(HWND owner, const char* title, const char* html, HtmlViewer& viewer);

}  // namespace mv::win32ui
