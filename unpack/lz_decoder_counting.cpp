// The counting instance of the LZ decoder's main loop (see lz_decode_loop.h):
// built apart from the module's instance (lz_decoder_fast.cpp), at the
// module's size setting. Only count_symbols refers to it, so it is linked
// only into programs that count (the encoder's tests), not into the module.
#include "unpack/lz_decode_loop.h"

namespace mv {

template void LzDecoder::decode_loop<true>();

void LzDecoder::count_symbols(bool on) {
    counting = on;
    counting_loop = on ? &LzDecoder::decode_loop<true> : nullptr;
}

}  // namespace mv
