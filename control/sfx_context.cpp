// The process-wide SfxContext instance.
#include "control/sfx_context.h"

namespace mv {

namespace {
SfxContext g_context;  // zero-initialised static storage
}

SfxContext& sfx() { return g_context; }

}  // namespace mv
