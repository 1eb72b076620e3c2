// The dialog hook starts empty; the control layer installs it at start-up.
#include "ui/dialog_hook_seam.h"

namespace mv {

DialogHook g_dialog_hook = nullptr;

}  // namespace mv
