#include "extract/lz_run.h"

#include "extract/error_report.h"
#include "extract/unpack_channel.h"
#include "unpack/lz_decoder.h"

namespace mv {

LzRun::LzRun(UnpackChannel& channel) : decoder_(make_held<LzDecoder>(MemoryPurpose::Decoder, channel)) {}

LzRun::~LzRun() = default;

bool LzRun::decode(int64_t unpacked_size, int unpack_version, bool solid) {
    if (!decoder_ || !decoder_->ok()) {
        report_out_of_memory();
        return false;
    }
    decoder_->set_dest_size(unpacked_size);
    if (decoder_->decode(unpack_version, solid) == DecodeResult::OutOfMemory) {
        report_out_of_memory();
        return false;
    }
    return true;
}

bool run_lz_decoder(UnpackChannel& channel, int64_t unpacked_size, int unpack_version, bool solid) {
    LzRun run(channel);
    return run.decode(unpacked_size, unpack_version, solid);
}

}  // namespace mv
