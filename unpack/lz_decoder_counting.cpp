// The counting instance of the LZ decoder's main loop (see lz_decode_loop.h):
// built apart from the module's instance (lz_decoder_fast.cpp), at the
// module's size setting, and reached only through count_symbols, so that
// programs that never count do not link it.
#include "unpack/lz_decode_loop.h"

namespace mv {

template void LzDecoder::decode_loop<true>();

void LzDecoder::count_symbols(bool on) {
    counting = on;
    counting_loop = on ? &LzDecoder::decode_loop<true> : nullptr;
}

}  // namespace mv
