// The Windows module finishes every folder where the archive lists it and
// makes no links: nothing waits for the end of the run.
#include "platform/finishing_steps.h"

namespace mv {

void FinishingSteps::add_link(const char*, const char*, const char*, bool, const ArchiveTime&) {}
void FinishingSteps::add_folder(const char*, const ArchiveTime&, bool, uint32_t) {}
int32_t FinishingSteps::run(StepReport, void*) { return 0; }

}  // namespace mv
