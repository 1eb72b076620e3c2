// Runs the archive's installer script of this process in one phase, against
// the start dialog of the linked UI backend and the real installer actions.
#pragma once

#include "control/sfx_context.h"

namespace mv {

// Runs sfx().script in `phase`; does nothing without a script.
void run_script_phase(ScriptPhase phase);

}  // namespace mv
