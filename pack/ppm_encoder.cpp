// Text-block encoding: block headers and the escape language on top of the
// shared model and the carryless range encoder.
#include "pack/ppm_encoder.h"

#include "pack/ppm_symbol_encoder.h"
#include "unpack/ppm_model.h"

namespace mv {

// Turns bytes, matches, runs and filter records into model-coded symbols behind a block header.
// start_block must succeed first; accepted items then all pass through encode_symbol, and
// finish_block ends the coder's output. A symbol that fails to code is not reported on the spot
// but remembered in model_failed_, so the result of finish_block decides whether the block is
// usable. The order field holds 2..16 as 1..15 and then moves in steps of three, so 19 gives 16
// and 22 gives 17.
int PpmEncoder::order_code(unsigned max_order) {
    if (max_order >= 2 && max_order <= 16) return static_cast<int>(max_order - 1);
    if (max_order > 16 && max_order <= kPpmMaxOrder && (max_order - 16) % 3 == 0)
        return static_cast<int>((max_order - 16) / 3 + 16 - 1);
    return -1;
}

// On a tie the lowest byte value wins, so empty data gives 0.
uint8_t PpmEncoder::choose_escape_char(const uint8_t* data, size_t size) {
    size_t counts[256] = {};
    for (size_t i = 0; i < size; ++i) ++counts[data[i]];
    unsigned best = 0;
    for (unsigned c = 1; c < 256; ++c)
        if (counts[c] < counts[best]) best = c;
    return static_cast<uint8_t>(best);
}

bool PpmEncoder::start_block(std::vector<uint8_t>& out, const PpmBlockOptions& options) {
    uint8_t flags = 0x80;
    int code = 0;
    if (options.new_model) {
        code = order_code(options.max_order);
        if (code < 0 || options.memory_mib < 1 || options.memory_mib > 256) return false;
        flags |= kPpmFlagNewModel | static_cast<uint8_t>(code);
    } else if (!model_ready_) {
        return false;
    }
    if (options.escape_char > 255) return false;
    if (options.escape_char >= 0) flags |= kPpmFlagEscapeChar;

    if (options.new_model) {
        // Cleared first so that a failed start leaves no model for a later keep-model block. The
        // header is pushed only after this point, so a false return leaves out untouched.
        model_ready_ = false;
        if (!model_.start(options.memory_mib << 20, options.max_order)) return false;
        model_ready_ = true;
        model_failed_ = false;
    }
    out.push_back(flags);
    if (options.new_model) out.push_back(static_cast<uint8_t>(options.memory_mib - 1));
    if (options.escape_char >= 0) {
        escape_char_ = static_cast<uint8_t>(options.escape_char);
        out.push_back(escape_char_);
    }
    coder_.start(out);
    return true;
}

// Only a new model clears model_failed_, so keep-model blocks after a failure return false too.
bool PpmEncoder::finish_block() {
    coder_.finish();
    return !coder_.failed() && !model_failed_;
}

void PpmEncoder::encode_symbol(uint8_t symbol) {
    if (!ppm_encode_symbol(model_, coder_, symbol)) model_failed_ = true;
}

// Both go as raw symbols: in encode_literal, a code equal to the escape symbol, such as 2 with the
// default, would itself be escaped.
void PpmEncoder::encode_escape(uint8_t code) {
    encode_symbol(escape_char_);
    encode_symbol(code);
}

void PpmEncoder::encode_literal(uint8_t byte) {
    if (byte == escape_char_)
        encode_escape(kPpmEscapeLiteral);
    else
        encode_symbol(byte);
}

void PpmEncoder::encode_bytes(const uint8_t* data, size_t size) {
    // Shorter runs cost less as literals: the model predicts them well.
    constexpr size_t kRunWorthIt = 32;
    size_t i = 0;
    while (i < size) {
        const uint8_t b = data[i];
        encode_literal(b);
        ++i;
        // Counts the repeats after the literal b, which is the previous byte that the run copies.
        // Of 262 equal bytes, one goes as a literal, 259 as a run, and the last two return to the
        // outer loop as literals.
        size_t run = 0;
        while (i + run < size && data[i + run] == b) ++run;
        if (run < kRunWorthIt) continue;
        while (run >= kPpmRunMinLength) {
            const uint32_t n = run < kPpmRunMaxLength ? static_cast<uint32_t>(run) : kPpmRunMaxLength;
            encode_run(n);
            run -= n;
            i += n;
        }
    }
}

bool PpmEncoder::encode_match(uint32_t distance, uint32_t length) {
    if (distance < kPpmMatchMinDistance || distance > kPpmMatchMaxDistance) return false;
    if (length < kPpmMatchMinLength || length > kPpmMatchMaxLength) return false;
    // Distance 1000 with length 40 goes as 0, 3, 230 and then 8.
    const uint32_t d = distance - kPpmMatchMinDistance;
    encode_escape(kPpmEscapeMatch);
    encode_symbol(static_cast<uint8_t>(d >> 16));
    encode_symbol(static_cast<uint8_t>(d >> 8));
    encode_symbol(static_cast<uint8_t>(d));
    encode_symbol(static_cast<uint8_t>(length - kPpmMatchMinLength));
    return true;
}

bool PpmEncoder::encode_run(uint32_t length) {
    if (length < kPpmRunMinLength || length > kPpmRunMaxLength) return false;
    encode_escape(kPpmEscapeRun);
    encode_symbol(static_cast<uint8_t>(length - kPpmRunMinLength));
    return true;
}

bool PpmEncoder::encode_filter_record(uint8_t first, const uint8_t* body, size_t size) {
    if (size == 0 || size > 0xFFFF) return false;
    first &= 0xF8;
    encode_escape(kPpmEscapeFilter);
    if (size <= 6) {
        encode_symbol(static_cast<uint8_t>(first | (size - 1)));
    } else if (size <= 255 + 7) {
        encode_symbol(static_cast<uint8_t>(first | 6));
        encode_symbol(static_cast<uint8_t>(size - 7));
    } else {
        encode_symbol(static_cast<uint8_t>(first | 7));
        encode_symbol(static_cast<uint8_t>(size >> 8));
        encode_symbol(static_cast<uint8_t>(size));
    }
    // The size sent above fixes how many symbols follow, so a body byte equal to the escape symbol
    // goes out as it is.
    for (size_t i = 0; i < size; ++i) encode_symbol(body[i]);
    return true;
}

}  // namespace mv
