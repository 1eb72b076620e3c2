// The counting instance of the LZ decoder's main loop (see lz_decode_loop.h):
// built apart from the module's instance (lz_decoder_fast.cpp), at the
// module's size setting.
#include "unpack/lz_decode_loop.h"

namespace mv {

template void LzDecoder::decode_loop<true>();

}  // namespace mv
