// The LZ decoder's main loop, shared by two files: lz_decoder_fast.cpp builds
// the instance the module runs (for speed), lz_decoder_counting.cpp the one
// that also counts symbol kinds for the encoder's tests (for size: the
// module never counts, and never links it). The loop keeps the bit position and the window
// position in locals (stores into the window may alias any member, so
// members would be reloaded after every byte) and writes them back only
// around calls that use them.
#pragma once
#include <cstring>

#include "unpack/lz_decoder.h"

namespace mv {

namespace lz_loop {

using namespace lz;

inline constexpr int32_t kBufferSize = BitReader::kBufferSize;

// Free window bytes below which the loop writes the window out. The inner
// loop decodes symbols without checking their copies while more than this
// many bytes are free, so it must cover the longest match (a text-model
// match, up to 287 bytes, checks its own room).
inline constexpr uint32_t kFlushRoom = 260;
static_assert(kFlushRoom >= kMaxLzMatch, "a match the inner loop copies unchecked must fit the free room");

// The most bits one LZ symbol takes with its fields: a long match's main
// code and length bits, its distance code and bits, and a low distance code.
inline constexpr uint32_t longest_symbol_bits() {
    uint32_t main = 0, distance = 0;
    for (uint8_t b : kMainFieldBits.bits) main = b > main ? b : main;
    for (uint8_t b : kDistanceFieldBits.bits) distance = b > distance ? b : distance;
    return 3 * kMaxCodeBits + main + distance;
}
inline constexpr int32_t kLongestSymbolBytes = (longest_symbol_bits() + 7) / 8;
// Bytes the loop touches past the bit position while it decodes one symbol:
// the symbol itself, the up to 63 bits the bit buffer holds ahead of the
// position, and the 8-byte load that tops the buffer up.
inline constexpr int32_t kLoopReadAhead = kLongestSymbolBytes + 8 + 8;
// The input buffer is refilled once fewer than this many bytes are left
// before its end (input_end - kRefillMargin): while more input exists, every
// byte the loop touches is input, not what the buffer held before.
inline constexpr int32_t kRefillMargin = 30;
static_assert(kLoopReadAhead <= kRefillMargin, "a symbol decoded before the refill must not read past the input");
// Once the input is over the position may stand at the buffer's end; the
// reads of the symbol decoded from there stay inside the reader's slack.
static_assert(kLoopReadAhead <= BitReader::kSlack, "reads past the last input byte stay in the buffer's slack");

inline uint32_t load_be32(const uint8_t* p) {
    return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
           (static_cast<uint32_t>(p[2]) << 8) | p[3];
}

inline uint64_t load_be64(const uint8_t* p) {
    return (static_cast<uint64_t>(load_be32(p)) << 32) | load_be32(p + 4);
}

inline constexpr uint32_t kWindowSlack = LzDecoder::kWindowSlack;

template <uint32_t kBytes>
inline void move_word(uint8_t* d, const uint8_t* s) {
    uint8_t word[kBytes];
    std::memcpy(word, s, kBytes);
    std::memcpy(d, word, kBytes);
}

// Copies length bytes from s to d in whole words without writing a byte
// outside [d, d + length): a final word ends exactly at the end. Words
// read after earlier words were stored, so a source that overlaps the
// destination must lie at least one word behind it.
template <uint32_t kBytes>
inline void copy_words(uint8_t* d, const uint8_t* s, uint32_t length) {
    uint32_t k = 0;
    for (; k + kBytes <= length; k += kBytes) move_word<kBytes>(d + k, s + k);
    if (k < length) move_word<kBytes>(d + length - kBytes, s + length - kBytes);
}

// Copies a match inside the window exactly as a byte-by-byte copy in
// increasing order would: a distance shorter than the length repeats the
// last bytes. Runs that wrap around the window's end, and the rare source
// ahead of the destination (a distance of nearly the window size), go byte
// by byte; all others in words. Bytes past the match keep their values
// (they are the window's oldest, which a later match may still reach, or
// bytes not yet written out).
inline void copy_bytes(uint8_t* window, uint32_t& write_pos, uint32_t length, uint32_t distance) {
    uint32_t src = (write_pos - distance) & kWindowMask;
    if (src + length <= kWindowSize && write_pos + length <= kWindowSize) {
        uint8_t* d = window + write_pos;
        const uint8_t* s = window + src;
        // How far the source run lies behind the destination in the
        // buffer; a source in the buffer's upper part (an earlier lap of
        // the window) overlaps only when it starts within length bytes
        // ahead of the destination.
        bool ahead = src > write_pos;
        uint32_t back = write_pos - src;
        bool apart = ahead ? src - write_pos >= length : back >= length;
        write_pos += length;
        if (apart) {
            if (length > 32) {
                copy_words<16>(d, s, length);
            } else {
                // One 32-byte piece, and the bytes it writes past the match
                // put back: fewer branches than words fitted to the length.
                uint8_t saved[32], word[32];
                std::memcpy(saved, d + length, 32);
                std::memcpy(word, s, 32);
                std::memcpy(d, word, 32);
                std::memcpy(d + length, saved, 32);
            }
        } else if (ahead) {
            while (length-- != 0) *d++ = *s++;
        } else if (back >= 16) {
            copy_words<16>(d, s, length);
        } else if (back >= 8) {
            copy_words<8>(d, s, length);
        } else if (back == 1) {
            std::memset(d, *s, length);
        } else {
            while (length-- != 0) *d++ = *s++;
        }
        return;
    }
    while (length-- != 0) {
        window[write_pos] = window[(write_pos - distance) & kWindowMask];
        write_pos = (write_pos + 1) & kWindowMask;
    }
}

}  // namespace lz_loop

template <bool kCount>
void LzDecoder::decode_loop() {
    using namespace lz;
    using namespace lz_loop;
    const uint8_t* in = input.buffer();
    uint8_t* win = window.get();
    uint32_t wp, fp;
    // Bit buffer: bitsleft valid bits at the top of bitbuf, taken from the
    // bytes before in_next (the bits below them are the stream's next bits
    // too, or zero). The stream position is in_next - bitsleft bits.
    const uint8_t* in_next;
    uint64_t bitbuf;
    uint32_t bitsleft;
    uint32_t rd0, rd1, rd2, rd3, prev_distance, prev_length, low_prev;
    int32_t low_repeats;
    int32_t limit;
    uint64_t literals = 0;
    // Symbol counts cost a few per cent, so only a decoder asked for them
    // runs the counting instance of this loop.
    auto tally = [](uint64_t& counter) {
        if constexpr (kCount) ++counter;
    };
    auto position = [&] { return static_cast<uint32_t>(in_next - in) * 8 - bitsleft; };
    // Tops the buffer up to 56..63 bits without a branch; it reads at most
    // 15 bytes past the position, which the buffer's slack covers.
    auto refill_bits = [&] {
        bitbuf |= load_be64(in_next) >> bitsleft;
        uint32_t bytes = (63 - bitsleft) >> 3;
        in_next += bytes;
        bitsleft += bytes * 8;
    };
    auto take = [&](uint32_t n) -> uint32_t {
        uint32_t r = static_cast<uint32_t>((bitbuf >> 32) >> (32 - n));
        bitbuf <<= n;
        bitsleft -= n;
        return r;
    };
    auto take_symbol = [&](const DecodeTable& table) -> uint32_t {
        uint32_t n;
        uint32_t symbol = table.decode(static_cast<uint32_t>(bitbuf >> 48), n);
        bitbuf <<= n;
        bitsleft -= n;
        return symbol;
    };
    // Takes the code whose direct entry q was looked up at the top of the
    // bit buffer (or, for q == 0, found by the limit search), giving its
    // symbol and the count of field bits behind it (field_bits[symbol]).
    auto take_looked_up = [&](uint32_t q, const DecodeTable& table, const uint8_t* field_bits,
                              uint32_t& field) __attribute__((always_inline)) -> uint32_t {
        uint32_t symbol, n;
        if (q != 0) {
            symbol = q & ((1u << DecodeTable::kSymbolBits) - 1);
            n = (q >> DecodeTable::kSymbolBits) & 15;
            field = q >> DecodeTable::kFieldShift;
        } else {
            symbol = table.decode_slow(static_cast<uint32_t>(bitbuf >> 48), n, DecodeTable::kQuickBits + 1);
            field = field_bits[symbol];
        }
        bitbuf <<= n;
        bitsleft -= n;
        return symbol;
    };
    auto take_entry = [&](const DecodeTable& table, const uint8_t* field_bits, uint32_t& field)
                          __attribute__((always_inline)) -> uint32_t {
        return take_looked_up(table.quick[static_cast<uint32_t>(bitbuf >> (64 - DecodeTable::kQuickBits))], table,
                              field_bits, field);
    };
    auto save = [&] {
        write_pos = wp;
        uint32_t bo = position();
        input.byte_pos = static_cast<int32_t>(bo >> 3);
        input.bit_pos = static_cast<int32_t>(bo & 7);
        recent_distances[0] = rd0;
        recent_distances[1] = rd1;
        recent_distances[2] = rd2;
        recent_distances[3] = rd3;
        last_distance = prev_distance;
        last_length = prev_length;
        low_offset_prev = low_prev;
        low_offset_repeats = low_repeats;
    };
    auto load = [&] {
        wp = write_pos;
        fp = flush_pos;
        in_next = in + input.byte_pos;
        bitbuf = 0;
        bitsleft = 0;
        refill_bits();
        take(static_cast<uint32_t>(input.bit_pos));
        limit = input_limit;
        rd0 = recent_distances[0];
        rd1 = recent_distances[1];
        rd2 = recent_distances[2];
        rd3 = recent_distances[3];
        prev_distance = last_distance;
        prev_length = last_length;
        low_prev = low_offset_prev;
        low_repeats = low_offset_repeats;
    };
    // A copy that would reach the unwritten bytes at fp flushes first.
    auto overruns = [&](uint32_t length) { return fp != wp && ((fp - wp) & kWindowMask) <= length; };
    enum { kRun, kEnd, kDone } state = kRun;
    auto room_for = [&](uint32_t length) {
        save();
        bool room = make_room(length);
        load();
        if (written_size > dest_size) {
            state = kDone;
            return false;
        }
        if (!room) state = kEnd;
        return room;
    };

    // Decodes the fields of match symbol s (258..298) into length and
    // distance and updates the recent distances; field holds the bits that
    // followed the symbol's code (kMainFieldBits), already taken. False for
    // symbol 258 before any match (nothing to copy).
    auto read_match = [&](uint32_t s, uint32_t field, uint32_t& length, uint32_t& distance)
                          __attribute__((always_inline)) -> bool {
        if (s >= kFirstLong) {
            uint32_t i = s - kFirstLong;
            length = kLengthBase[i] + 3 + field;
            uint32_t stream_bits;
            uint32_t c = take_entry(distance_table, kDistanceFieldBits.bits.data(), stream_bits);
            // Codes from kFirstLowDistanceCode take their low 4 bits from
            // the low distance code. No branch on the code.
            bool uses_low = c >= kFirstLowDistanceCode;
            distance = kDistance.base[c] + 1 + (take(stream_bits) << (uses_low ? 4 : 0));
            if (uses_low) {
                if (low_repeats > 0) {
                    --low_repeats;
                    distance += low_prev;
                    tally(counts.low_distance_reused);
                } else {
                    if (bitsleft < 15) refill_bits();
                    uint32_t low = take_symbol(low_distance_table);
                    if (low == 16) {
                        low_repeats = 15;
                        distance += low_prev;
                        tally(counts.low_distance_repeats);
                    } else {
                        distance += low;
                        low_prev = low;
                        tally(counts.low_distance_codes);
                    }
                }
            }
            // Far matches are longer: one more byte from 8192, two from
            // 262144 (without a branch; which one applies is hard to guess).
            uint32_t bonus = static_cast<uint32_t>(distance >= 0x2000) + static_cast<uint32_t>(distance >= 0x40000);
            length += bonus;
            if constexpr (kCount) {
                if (bonus == 1) ++counts.length_bonus_one;
                if (bonus == 2) ++counts.length_bonus_two;
            }
            tally(counts.long_matches);
            tally(counts.distance_codes[c]);
            tally(counts.length_codes[i]);
            rd3 = rd2;
            rd2 = rd1;
            rd1 = rd0;
            rd0 = distance;
        } else if (s >= kFirstShort) {
            uint32_t i = s - kFirstShort;
            distance = kShortBase[i] + 1 + field;
            length = 2;
            tally(counts.short_matches);
            rd3 = rd2;
            rd2 = rd1;
            rd1 = rd0;
            rd0 = distance;
        } else if (s >= kFirstRepeat) {
            uint32_t i = s - kFirstRepeat;
            if (i == 0) {
                distance = rd0;
            } else if (i == 1) {
                distance = rd1;
                rd1 = rd0;
            } else if (i == 2) {
                distance = rd2;
                rd2 = rd1;
                rd1 = rd0;
            } else {
                distance = rd3;
                rd3 = rd2;
                rd2 = rd1;
                rd1 = rd0;
            }
            rd0 = distance;
            uint32_t length_bits;
            uint32_t c = take_entry(repeat_table, kLengthBits, length_bits);
            length = kLengthBase[c] + 2 + take(length_bits);
            tally(counts.repeat_matches[s - kFirstRepeat]);
        } else {  // kLastMatch
            if (prev_length == 0) {
                tally(counts.empty_last_matches);
                return false;
            }
            tally(counts.last_matches);
            length = prev_length;
            distance = prev_distance;
        }
        prev_distance = distance;
        prev_length = length;
        return true;
    };

    load();
    for (;;) {
        wp &= kWindowMask;
        if (static_cast<int32_t>(position() >> 3) > limit) {
            save();
            bool refilled = refill();
            load();
            if (!refilled) break;
        }
        if (fp != wp && ((fp - wp) & kWindowMask) < kFlushRoom) {
            save();
            flush();
            load();
            if (written_size > dest_size) {
                state = kDone;
                break;
            }
            // Still no room: only a filter block that cannot complete holds
            // the window this long.
            if (fp != wp && ((fp - wp) & kWindowMask) < kFlushRoom) break;
        }

        if (block_mode == BlockMode::kPpm) {
            save();
            Step step = ppm_step();
            load();
            if (step == Step::kGoOn) continue;
            if (step == Step::kReturn) state = kDone;
            break;
        }

        // The checks above pass for every further symbol as long as the
        // input position stays at or before the refill limit and more than
        // kMaxLzMatch bytes are free before the unwritten ones: such symbols
        // run in the inner loop without them, and no copy there can reach
        // unwritten bytes. The inner loop also stops kMaxLzMatch bytes
        // before the window's end, so no symbol in it wraps the position;
        // from closer to the end (where the one symbol may wrap it) it
        // decodes one symbol only. One bound for each: the input pointer
        // runs ahead of the bit position, so comparing it is the stricter
        // test.
        const uint32_t room = fp == wp ? kWindowSize : (fp - wp) & kWindowMask;
        const uint32_t room_end = wp + room - kFlushRoom;
        uint32_t wp_stop = room_end < kWindowSize - kMaxLzMatch ? room_end : kWindowSize - kMaxLzMatch;
        if (wp_stop <= wp) wp_stop = 0;
        // With kMaxLzMatch bytes or fewer free, the one symbol decoded here
        // checks its copy as well and the inner loop ends after it.
        const bool checked = room <= kMaxLzMatch;
        bool stop = false;
        uint32_t s;
        // The direct entry of the next main symbol is looked up as soon as
        // the current symbol's fields are taken, before its match is
        // copied, so that the lookup does not wait behind the copy's loads.
        // 56 bits cover a symbol and its fields, up to the low distance
        // symbol of a long match, which may need a second top-up.
        auto next_entry = [&] {
            refill_bits();
            return main_table.quick[static_cast<uint32_t>(bitbuf >> (64 - DecodeTable::kQuickBits))];
        };
        // After a literal at least 41 bits are left, so the entry can be
        // looked up before the top-up (which changes only the bits below
        // them) and need not wait for its load.
        auto next_entry_after_literal = [&] {
            uint32_t next = main_table.quick[static_cast<uint32_t>(bitbuf >> (64 - DecodeTable::kQuickBits))];
            refill_bits();
            return next;
        };
        uint32_t q = next_entry();
        for (;;) {
            uint32_t field_bits;
            s = take_looked_up(q, main_table, kMainFieldBits.bits.data(), field_bits);
            if (s < 256) {
                win[wp++] = static_cast<uint8_t>(s);
                if constexpr (kCount) ++literals;
                q = next_entry_after_literal();
            } else if (s >= kLastMatch) {
                uint32_t length, distance;
                uint32_t field = take(field_bits);
                if (read_match(s, field, length, distance)) {
                    if (checked && overruns(length) && !room_for(length)) {
                        stop = true;
                        break;
                    }
                    q = next_entry();
                    copy_bytes(win, wp, length, distance);
                } else {
                    q = next_entry();
                }
            } else {
                break;
            }
            // in_next already covers the next symbol's top-up: a stricter
            // test than the position itself, as before.
            if (checked || in_next - in > limit || wp >= wp_stop) break;
        }
        if (stop) break;
        if (s < kEndOfBlock || s >= kLastMatch) continue;

        if (s == kEndOfBlock) {
            save();
            uint32_t bits = input.peek16();
            if (bits & 0x8000) {
                input.skip_bits(1);
                tables_valid = false;
                tally(counts.end_of_block_new_table);
                bool read = read_tables();
                load();
                if (!read) break;
                continue;
            }
            input.skip_bits(2);
            entry_end_read = true;
            tables_valid = (bits & 0x4000) == 0;
            tally(tables_valid ? counts.end_of_entry_keep_tables : counts.end_of_entry_new_tables);
            load();
            break;
        }
        // kFilterRecord
        save();
        bool added = read_filter_record_lz();
        load();
        if (!added) break;
    }
    save();
    counts.literals += literals;
    if (state != kDone) flush();
}

}  // namespace mv
