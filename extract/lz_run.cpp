/*
 * Wraps the LZ decoder so that a lack of memory, found before or during decoding, is reported and
 * returned as false.
 */
#include "extract/lz_run.h"

#include "extract/error_report.h"
#include "extract/unpack_channel.h"
#include "unpack/lz_decoder.h"

namespace mv {

LzRun::LzRun(UnpackChannel& channel) : decoder_(new LzDecoder(channel)) {}

LzRun::~LzRun() = default;

bool LzRun::decode(int64_t unpacked_size, int unpack_version, bool solid) {
    if (!decoder_->ok()) {
        report_out_of_memory();
        return false;
    }
    decoder_->set_dest_size(unpacked_size);
    decoder_->decode(unpack_version, solid);
    if (decoder_->out_of_memory()) {
        report_out_of_memory();
        return false;
    }
    // True says only that memory sufficed; whether the decoded bytes are right is not judged here.
    return true;
}

bool run_lz_decoder(UnpackChannel& channel, int64_t unpacked_size, int unpack_version, bool solid) {
    LzRun run(channel);
    return run.decode(unpacked_size, unpack_version, solid);
}

}  // namespace mv
