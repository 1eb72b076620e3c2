// The process-wide SfxContext instance.
#include "control/sfx_context.h"

#include "common/allocation_hook.h"

namespace mv {

namespace {
SfxContext g_context;  // zero-initialised static storage
}

SfxContext& sfx() { return g_context; }

void release_start_text(SfxContext& c) {
    release(c.start_text, c.start_text_capacity, MemoryPurpose::Script);
    c.start_text = nullptr;
    c.start_text_length = c.start_text_capacity = 0;
}

void release_license_text(SfxContext& c) {
    release(c.license_text, c.license_text_size, MemoryPurpose::Script);
    c.license_text = nullptr;
    c.license_text_size = 0;
}

}  // namespace mv
