// Split archives are not read yet: every continuation meets a missing volume,
// and the walk ends there.
#include "extract/volume_switch.h"

namespace mv {

bool switch_to_next_volume(ArchiveReader&, UnpackChannel&, char) { return false; }

}  // namespace mv
