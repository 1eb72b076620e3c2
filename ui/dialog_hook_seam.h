// The seam through which the control layer reaches into every dialog without
// the UI backend depending on it: the dialog hook (translation, scaling and
// right-to-left layout of a dialog), a process-wide pointer set once at
// start-up; null means "untouched dialogs".
#pragma once
#include <cstdint>

namespace mv {

// Called first by every dialog procedure, for every message, with the
// dialog's window, the message number and its resource name ("STARTDLG",
// "LICENSEDLG", "GETPASSWORD1", "ASKNEXTVOL", "REPLACEFILEDLG", "RENAMEDLG").
using DialogHook = void (*)(void* window, uint32_t message, const char* dialog_name);
extern DialogHook g_dialog_hook;

// Installs the backend's translating hook as g_dialog_hook (Windows: titles
// and control texts translated through the module's text lookup, dialogs
// scaled and mirrored; elsewhere the backend's own prompts translate their
// texts and this does nothing).
void install_translating_dialog_hook();

}  // namespace mv
