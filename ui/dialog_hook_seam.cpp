// The seam pointers start empty; the control layer fills them at start-up.
#include "ui/dialog_hook_seam.h"

namespace mv {

DialogHook g_dialog_hook = nullptr;
MessageTextSource g_message_text_source = nullptr;
WindowTextTranslator g_window_text_translator = nullptr;
ReadingDirection g_right_to_left = nullptr;

}  // namespace mv
