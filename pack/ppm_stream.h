// Entries coded as text blocks inside a version-29 stream. An entry becomes
// one block: its header (a new model, or for a later entry of a solid run a
// header that keeps the model and, when it pays, changes the escape symbol),
// then the entry's bytes as model symbols with match and run escapes where
// they save symbols, then the end-of-entry escape. The header's first byte
// has its top bit set: that is the bit that tells the decoder a text block
// follows, and an entry's stream starts on a byte boundary.
//
// In a solid run the model and the escape symbol carry over from one text
// entry to the next, also across LZ entries in between (the decoder keeps
// both). Matches reach only into the entry being coded: the bytes before it
// may have come from the LZ encoder, which this class does not see.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "pack/ppm_encoder.h"

namespace mv {

struct PpmStreamOptions {
    unsigned max_order = 6;
    unsigned memory_mib = 16;  // the decoder allocates one MiB more
    bool use_matches = true;
    // Shortest repeat coded as a match escape: the model predicts shorter
    // repeats of text for fewer bits than the five escape symbols cost.
    uint32_t min_match = 64;
};

// The model parameters of a packing level (1 fast .. 5 best).
PpmStreamOptions ppm_options_for_level(int level);

class PpmStream {
public:
    explicit PpmStream(const PpmStreamOptions& options = {});
    ~PpmStream();
    PpmStream(const PpmStream&) = delete;
    PpmStream& operator=(const PpmStream&) = delete;

    // Codes one entry into `out` (replacing its contents). solid = true goes
    // on with the model and escape symbol of the run's earlier text entries
    // (a fresh model when there is none yet); false starts a new stream.
    // False when the entry cannot be coded this way (the heap cannot be
    // allocated, or a symbol could not be coded); the caller codes it another
    // way, and the next text entry of the run starts a new model, since this
    // one has moved on without the decoder.
    bool encode_entry(const uint8_t* data, size_t size, bool solid, std::vector<uint8_t>& out);

    // Codes the entry's leading `text_size` bytes as a text block and ends it
    // with the next-block escape instead of the end of the entry, for a
    // caller that appends an LZ block with the rest. Same result rules.
    bool encode_entry_prefix(const uint8_t* data, size_t text_size, bool solid, std::vector<uint8_t>& out);

    const PpmEncoder& encoder() const { return *encoder_; }

private:
    bool encode(const uint8_t* data, size_t size, bool solid, bool last, std::vector<uint8_t>& out);
    void encode_data(const uint8_t* data, size_t size);

    PpmStreamOptions options_;
    std::unique_ptr<PpmEncoder> encoder_;
    std::vector<uint32_t> heads_;  // match finder: last position of each hash
    // A block that failed left the model ahead of the decoder's.
    bool model_void_ = false;
};

}  // namespace mv
