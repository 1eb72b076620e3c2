// Our text-block encoder: the decoder's model (unpack/ppm_context_model.h)
// driven by the carryless range encoder, writing what PpmModel reads: the
// block header (flags with the order, the memory byte, the escape symbol),
// then the coded symbols, then the coder's last four bytes.
//
// The symbols carry the LZ stream's text-block language: bytes, and after the
// escape symbol a code (0 next block's tables, 1 the escape byte itself, 2 end
// of entry, 3 filter record, 4 match, 5 run). The LZ stream framing around a
// block (the block bit before the header, the switch to and from LZ) is the
// LZ encoder's part; this class gives it the pieces.
//
// Window rule for matches and runs: the decoder flushes its window whenever
// fewer than 260 bytes separate the write position from the unflushed data,
// once per decoded item. One item may therefore write at most 259 bytes
// without reaching unflushed data (or looking fully flushed). A run writes
// 4..259 bytes, always safe; a match escape could write 32..287, so we never
// write one longer than 259 bytes (length byte <= 227).
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "pack/ppm_range_encoder.h"
#include "unpack/ppm_context_model.h"

namespace mv {

struct PpmBlockOptions {
    bool new_model = true;     // restart the model with the parameters below
    unsigned max_order = 6;    // 2..16, or 19, 22, ... 64
    unsigned memory_mib = 16;  // 1..256
    int escape_char = -1;      // 0..255 sends a new escape symbol; -1 keeps it
};

// Escape codes of text blocks.
enum PpmEscapeCode : uint8_t {
    kPpmEscapeNextBlock = 0,
    kPpmEscapeLiteral = 1,
    kPpmEscapeEndOfEntry = 2,
    kPpmEscapeFilter = 3,
    kPpmEscapeMatch = 4,
    kPpmEscapeRun = 5,
};

constexpr uint32_t kPpmMatchMinLength = 32;
constexpr uint32_t kPpmSafeCopyLength = 259;  // see the window rule above
constexpr uint32_t kPpmMatchMaxLength = kPpmSafeCopyLength;
constexpr uint32_t kPpmMatchMinDistance = 2;
constexpr uint32_t kPpmMatchMaxDistance = 0x3FFFFF;  // window size - 1
constexpr uint32_t kPpmRunMinLength = 4;
constexpr uint32_t kPpmRunMaxLength = 255 + 4;

class PpmEncoder {
public:
    // The five-bit order field for a maximum order, or -1 when the order has
    // no code (17, 18, 20, ...; 1 is not a model).
    static int order_code(unsigned max_order);
    // A byte that occurs least often in the data: a good escape symbol.
    static uint8_t choose_escape_char(const uint8_t* data, size_t size);

    // Appends a block header to `out` and codes the block's symbols into it
    // from now on. False for parameters without a code, a keep-model block
    // before any model, or a heap that cannot be allocated.
    bool start_block(std::vector<uint8_t>& out, const PpmBlockOptions& options);
    // Ends the block: the coder's last bytes. False when a symbol could not
    // be coded (the block is void and must be coded another way).
    bool finish_block();

    // One raw model symbol.
    void encode_symbol(uint8_t symbol);
    // A byte of data: the escape symbol itself goes as escape + 1.
    void encode_literal(uint8_t byte);
    // Data bytes; runs of 32 or more equal bytes go as run escapes.
    void encode_bytes(const uint8_t* data, size_t size);
    // A copy of `length` bytes from `distance` bytes back (escape + 4).
    // False (nothing written) outside 2..0x3FFFFF or 32..259.
    bool encode_match(uint32_t distance, uint32_t length);
    // `length` copies of the previous byte (escape + 5). False outside 4..259.
    bool encode_run(uint32_t length);
    // A filter record's bytes (escape + 3): `first` holds the record's flag
    // bits above bit 2; the size goes into its low bits and, for 7 or more
    // bytes, into following symbols. False for an empty or oversize record.
    bool encode_filter_record(uint8_t first, const uint8_t* body, size_t size);
    // The entry ends here (escape + 2), or the next block's header follows
    // after finish_block (escape + 0).
    void encode_end_of_entry() { encode_escape(kPpmEscapeEndOfEntry); }
    void encode_next_block() { encode_escape(kPpmEscapeNextBlock); }
    void encode_escape(uint8_t code);

    // The decoder's escape symbol: 2 at the start of a non-solid entry, then
    // whatever the last header sent.
    uint8_t escape_char() const { return escape_char_; }
    void set_escape_char(uint8_t c) { escape_char_ = c; }
    bool has_model() const { return model_ready_; }
    // The model, for tests and statistics.
    const PpmContextModel& model() const { return model_; }

private:
    PpmContextModel model_;
    PpmRangeEncoder coder_;
    uint8_t escape_char_ = 2;
    bool model_ready_ = false;
    bool model_failed_ = false;
};

}  // namespace mv
