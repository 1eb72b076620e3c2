// The seam pointers start empty; the control layer fills them at start-up.
#include "ui/dialog_hook_seam.h"

namespace mv {

DialogHook g_dialog_hook = nullptr;
MessageTextSource g_message_text_source = nullptr;

}  // namespace mv
