// Seams through which the control layer reaches into every dialog without the
// UI backend depending on it: the dialog hook (translation, scaling and
// right-to-left layout of a dialog) and the source of message texts. Both are
// process-wide pointers set once at start-up; null means "untouched dialogs"
// and "texts straight from the module's string table".
#pragma once
#include <cstdint>

namespace mv {

// Called first by every dialog procedure, for every message, with the
// dialog's window, the message number and its resource name ("STARTDLG",
// "LICENSEDLG", "GETPASSWORD1", "ASKNEXTVOL", "REPLACEFILEDLG", "RENAMEDLG").
using DialogHook = void (*)(void* window, uint32_t message, const char* dialog_name);
extern DialogHook g_dialog_hook;

// Returns the (translated) text of a string-table message, valid until a few
// further requests; an id without a text gives "".
using MessageTextSource = const char* (*)(uint32_t id);
extern MessageTextSource g_message_text_source;

// Translation of a dialog's window texts (title and control texts, the
// scale entry for the empty text) with the dialog's resource name as
// context, and the reading direction; set by the control layer.
using WindowTextTranslator = void (*)(const char* text, char* out, int32_t capacity, const char* dialog_name);
extern WindowTextTranslator g_window_text_translator;
using ReadingDirection = bool (*)();  // true: right to left
extern ReadingDirection g_right_to_left;

// Installs the backend's translating hook as g_dialog_hook (Windows: titles
// and control texts translated, dialogs scaled and mirrored; elsewhere the
// backend's own prompts translate their texts and this does nothing).
void install_translating_dialog_hook();

}  // namespace mv
