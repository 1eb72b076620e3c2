// Security descriptors and streams are not restored yet: their blocks are
// passed over, as on a system that has neither.
#include "extract/service_blocks.h"

namespace mv {

void restore_service_block(ExtractionRequest&, ArchiveReader&, const char*, const char16_t*) {}

}  // namespace mv
