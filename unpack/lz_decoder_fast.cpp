// The instance of the LZ decoder's main loop that the module runs (see
// lz_decode_loop.h): built apart so that it alone gets the strongest speed
// setting in the size-optimised module.
#include "unpack/lz_decode_loop.h"

namespace mv {

template void LzDecoder::decode_loop<false>();

}  // namespace mv
