// The terminal has no dialog windows to translate.
#include "ui/dialog_hook_seam.h"

namespace mv {

void install_translating_dialog_hook() {}

}  // namespace mv
