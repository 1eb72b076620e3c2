// The flow's side of the extraction layer's reporting: lines go to the
// information window (and the optional log) with their translated texts,
// prompts go to the UI, the password is asked once and kept for the run.
#pragma once

namespace mv {

// Installs the reporter as the run's reporter (start-up).
void install_flow_reporter();

}  // namespace mv
