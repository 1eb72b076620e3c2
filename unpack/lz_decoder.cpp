// The LZ decoder's table reading, input refill, entry start and PPM block
// symbols; the main loop is in lz_decode_loop.h.
#include "unpack/lz_decoder.h"

#include <cstring>
#include <new>

#include "common/unpack_versions.h"
#include "unpack/lz_decode_loop.h"

namespace mv {

using namespace lz;
using namespace lz_loop;

// Built in lz_decoder_fast.cpp; the counting instance (lz_decoder_counting.cpp)
// is reached only through counting_loop.
extern template void LzDecoder::decode_loop<false>();

// Decodes one entry's packed bytes into a circular window and prepares the state the main loop
// runs on. decode resets that state, fills the input buffer, reads tables unless a solid entry
// still has valid ones, then enters the loop. The first bit of a block selects Huffman tables or
// the PPM model, which takes its bytes through next_byte from the same buffer, so both kinds of
// block share one input position. write_pos and flush_pos bound the output still waiting in the
// window, and copies check that gap before they run.
LzDecoder::LzDecoder(DataChannel& data_channel)
    : channel(data_channel), window(new (std::nothrow) uint8_t[kWindowSize + kWindowSlack]()) {}

LzDecoder::~LzDecoder() = default;

void LzDecoder::reset(bool solid) {
    input.byte_pos = 0;
    input.bit_pos = 0;
    input_end = 0;
    input_limit = 0;
    written_size = 0;
    // Input position and output count start anew for a solid entry too; what follows is the
    // history that such an entry continues from.
    if (solid) return;
    tables_valid = false;
    std::memset(recent_distances, 0, sizeof recent_distances);
    last_distance = 0;
    last_length = 0;
    std::memset(previous_lengths, 0, sizeof previous_lengths);
    write_pos = 0;
    flush_pos = 0;
    escape_char = 2;
    discard_filters();
}

bool LzDecoder::refill() {
    int32_t kept = input_end - input.byte_pos;
    if (kept < 0) return false;
    uint8_t* buffer = input.buffer();
    // Unread bytes move to the front once more than half the buffer is consumed; before that, new
    // data is appended behind them. With a 32768-byte buffer, position 20000 and end 30001, 10001
    // bytes move and 22767 are free, so 22752 are requested, the next lower multiple of 16.
    if (input.byte_pos > kBufferSize / 2) {
        if (kept > 0) std::memmove(buffer, buffer + input.byte_pos, static_cast<size_t>(kept));
        input.byte_pos = 0;
        input_end = kept;
    }
    uint32_t want = static_cast<uint32_t>(kBufferSize - input_end) & ~15u;
    int32_t got = channel.read_packed(buffer + input_end, want);
    // The count is clamped so that input_end cannot pass the space that was offered.
    if (got > 0) input_end += static_cast<uint32_t>(got) > want ? static_cast<int32_t>(want) : got;
    input_limit = input_end - 30;
    return got >= 0;
}

uint8_t LzDecoder::next_byte() {
    if (input.byte_pos > kBufferSize - 30) refill();
    // After a failed refill the position may run past the buffer; it stops
    // inside the slack (beyond input_end, so the next refill fails) and
    // reads zeros from there.
    if (input.byte_pos >= kBufferSize + BitReader::kSlack / 2) return 0;
    return input.buffer()[input.byte_pos++];
}

bool LzDecoder::read_tables() {
    if (input.byte_pos > input_end - 25 && !refill()) return false;
    // Tables start at a byte boundary.
    if (input.bit_pos != 0) input.skip_bits(8 - input.bit_pos);
    uint32_t bits = input.peek16();
    // The flag bit is tested without being consumed, so the model's first next_byte call gets the
    // byte that contains it.
    if (bits & 0x8000) {
        block_mode = BlockMode::kPpm;
        bool started = model.start_block(*this, escape_char);
        if (started) ++counts.ppm_blocks;
        return started;
    }
    block_mode = BlockMode::kLz;
    low_offset_prev = 0;
    low_offset_repeats = 0;
    // New lengths are coded as differences from the previous ones; a clear 0x4000 bit makes zero
    // the base instead.
    if ((bits & 0x4000) == 0) std::memset(previous_lengths, 0, sizeof previous_lengths);
    input.skip_bits(2);

    uint8_t precode_lengths[kPrecodeSize];
    for (uint32_t i = 0; i < kPrecodeSize;) {
        uint32_t v = input.peek16() >> 12;
        input.skip_bits(4);
        // 15 is an escape: followed by 0 it means a real length of 15, otherwise a run of zeros
        // two longer than the next four bits say. 15 then 3 gives five zeros, cut off at the end
        // of the array.
        if (v == 15) {
            uint32_t zeros = input.peek16() >> 12;
            input.skip_bits(4);
            if (zeros == 0) {
                precode_lengths[i++] = 15;
            } else {
                for (uint32_t n = zeros + 2; n != 0 && i < kPrecodeSize; --n) precode_lengths[i++] = 0;
            }
        } else {
            precode_lengths[i++] = static_cast<uint8_t>(v);
        }
    }
    build_decode_table(precode_lengths, kPrecodeSize, precode_table);

    uint8_t lengths[kTablesSize];
    for (uint32_t i = 0; i < kTablesSize;) {
        if (input.byte_pos > input_end - 5 && !refill()) return false;
        uint32_t code_length = 0;
        uint32_t s = precode_table.decode(input.peek16(), code_length);
        input.skip_bits(static_cast<int32_t>(code_length));
        if (s < 16) {
            // The sum wraps modulo 16: a previous length of 14 and a symbol of 5 give 3.
            lengths[i] = static_cast<uint8_t>((s + previous_lengths[i]) & 15);
            ++i;
            continue;
        }
        uint32_t n;
        // 16 and 18 carry 3 extra bits for runs of 3 to 10; the others carry 7 bits for runs of 11
        // to 138. Below 18 the last length is repeated, from 18 on the run is zeros.
        if (s == 16 || s == 18) {
            n = 3 + (input.peek16() >> 13);
            input.skip_bits(3);
        } else {
            n = 11 + (input.peek16() >> 9);
            input.skip_bits(7);
        }
        // A repeat as the very first length has nothing to repeat: the
        // tables are damaged.
        if (s < 18 && i == 0) return false;
        uint8_t value = s < 18 ? lengths[i - 1] : 0;
        for (; n != 0 && i < kTablesSize; --n) lengths[i++] = value;
    }
    tables_valid = true;
    // Lengths taken from beyond the input's end are rejected before they can replace the decode
    // tables.
    if (input.byte_pos > input_end) return false;

    // One array holds the lengths of all four codes back to back, so the offsets must follow this
    // order.
    build_decode_table(lengths, kMainSize, main_table, kMainFieldBits.bits.data());
    build_decode_table(lengths + kMainSize, kDistanceSize, distance_table, kDistanceFieldBits.bits.data());
    build_decode_table(lengths + kMainSize + kDistanceSize, kLowDistanceSize, low_distance_table);
    build_decode_table(lengths + kMainSize + kDistanceSize + kLowDistanceSize, kRepeatSize, repeat_table, kLengthBits);
    std::memcpy(previous_lengths, lengths, sizeof lengths);
    ++counts.table_reads;
    return true;
}

void LzDecoder::decode(int unpack_version, bool solid) {
    if (!is_lz_unpack_version(unpack_version)) return;
    if (!ok()) {
        memory_failed = true;
        return;
    }
    reset(solid);
    if (!refill()) return;
    // A solid entry with valid tables goes straight on with them, its input starting with symbols
    // and not with a table header.
    if ((!solid || !tables_valid) && !read_tables()) return;
    if (counting_loop != nullptr) {
        (this->*counting_loop)();
    } else {
        decode_loop<false>();
    }
}

// Flushes early when a copy of length bytes would reach bytes not yet
// written out. False when even then there is no room: a filter block that
// never completes holds the window, and the stream is damaged.
bool LzDecoder::make_room(uint32_t length) {
    ++counts.early_flushes;
    flush();
    // Equal positions mean that all output is written and the whole window is free, though their
    // difference is 0. Otherwise flush stopped at an incomplete filter block and the gap up to it
    // must exceed the copy.
    return flush_pos == write_pos || ((flush_pos - write_pos) & kWindowMask) > length;
}

void LzDecoder::copy_match(uint32_t length, uint32_t distance) {
    copy_bytes(window.get(), write_pos, length, distance);
}

LzDecoder::Step LzDecoder::ppm_step() {
    int ch = model.decode_symbol();
    if (ch < 0) return Step::kStop;
    // Any symbol but the escape is a literal; after the escape, the next symbol selects the
    // operation.
    if (ch != escape_char) {
        window[write_pos++] = static_cast<uint8_t>(ch);
        if (counting) ++counts.literals;
        return Step::kGoOn;
    }
    int n = model.decode_symbol();
    if (counting && n >= 0 && n <= 5) ++counts.ppm_escapes[n];
    uint32_t length, distance;
    switch (n) {
    case -1:
        return Step::kStop;
    case 0:
        return read_tables() ? Step::kGoOn : Step::kStop;
    case 2:
        return Step::kStop;
    case 3:
        return read_filter_record_ppm() ? Step::kGoOn : Step::kStop;
    case 4: {
        distance = 0;
        for (int k = 0; k < 3; ++k) {
            int b = model.decode_symbol();
            if (b < 0) return Step::kStop;
            // The distance comes high byte first, and 2 is added after the loop: bytes 0, 1, 0
            // give 258. A length byte of 10 then gives 42.
            distance = (distance << 8) | static_cast<uint32_t>(b);
        }
        int l = model.decode_symbol();
        if (l < 0) return Step::kStop;
        length = static_cast<uint32_t>(l) + 32;
        distance += 2;
        break;
    }
    case 5: {
        int l = model.decode_symbol();
        if (l < 0) return Step::kStop;
        length = static_cast<uint32_t>(l) + 4;
        // Distance 1 repeats the last byte written, so this case codes a run of 4 or more equal
        // bytes.
        distance = 1;
        break;
    }
    default:  // 1, and any value without a meaning: the escape byte itself
        window[write_pos++] = static_cast<uint8_t>(escape_char);
        if (counting) ++counts.literals;
        return Step::kGoOn;
    }
    // A gap equal to length also needs a flush: the copy would bring write_pos onto flush_pos,
    // which reads as nothing left to write.
    if (flush_pos != write_pos && ((flush_pos - write_pos) & kWindowMask) <= length) {
        bool room = make_room(length);
        if (written_size > dest_size) return Step::kReturn;
        if (!room) return Step::kStop;
    }
    copy_match(length, distance);
    return Step::kGoOn;
}

}  // namespace mv
