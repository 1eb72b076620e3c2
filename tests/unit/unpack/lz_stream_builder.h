// Test-side writer of LZ streams, bit by bit: hand-chosen code lengths,
// every symbol kind, filter records and block ends, plus a plain model of
// the output each symbol should produce. Tests build hostile or exact
// streams with it without depending on the packer.
#pragma once
#include <cstdint>
#include <cstring>
#include <vector>

#include "unpack/data_channel.h"
#include "unpack/lz_alphabet.h"
#include "unpack/memory_channel.h"

namespace mv::test {

class BitWriter {
public:
    void put(uint32_t value, uint32_t bits) {
        for (uint32_t i = bits; i-- > 0;) put_bit((value >> i) & 1);
    }
    void put_bit(uint32_t bit) {
        if (used_ == 0) bytes_.push_back(0);
        if (bit) bytes_.back() |= static_cast<uint8_t>(0x80 >> used_);
        used_ = (used_ + 1) & 7;
    }
    void align() {
        while (used_ != 0) put_bit(0);
    }
    size_t bit_count() const { return bytes_.size() * 8 - (used_ ? 8 - used_ : 0); }
    const std::vector<uint8_t>& bytes() const { return bytes_; }

private:
    std::vector<uint8_t> bytes_;
    uint32_t used_ = 0;
};

// The variable-length number of filter records, in its shortest form.
inline void put_number(BitWriter& w, uint32_t v) {
    if (v < 16) {
        w.put(v, 6);
    } else if (v < 256) {
        w.put(1, 2);
        w.put(v, 8);
    } else if (v >= 0xFFFFFF00u) {
        w.put(1, 2);
        w.put(0, 4);
        w.put(v & 0xFF, 8);
    } else if (v < 65536) {
        w.put(2, 2);
        w.put(v, 16);
    } else {
        w.put(3, 2);
        w.put(v, 32);
    }
}

// Canonical codes in the order the decoder assigns them: by length, then by
// symbol.
inline std::vector<uint32_t> canonical_codes(const uint8_t* lengths, uint32_t n) {
    std::vector<uint32_t> codes(n, 0);
    uint32_t count[16] = {};
    for (uint32_t i = 0; i < n; ++i) ++count[lengths[i]];
    count[0] = 0;
    uint32_t next[16] = {};
    uint32_t code = 0;
    for (uint32_t l = 1; l < 16; ++l) {
        code = (code + count[l - 1]) << 1;
        next[l] = code;
    }
    for (uint32_t i = 0; i < n; ++i) {
        if (lengths[i]) codes[i] = next[lengths[i]]++;
    }
    return codes;
}

class LzStreamBuilder {
public:
    static constexpr uint32_t kMain = 0, kDist = lz::kMainSize, kLow = kDist + lz::kDistanceSize,
                              kRep = kLow + lz::kLowDistanceSize;

    LzStreamBuilder() {
        // Default code: fixed lengths that cover every symbol of every table.
        for (uint32_t i = 0; i < lz::kMainSize; ++i) lengths_[kMain + i] = 9;
        for (uint32_t i = 0; i < lz::kDistanceSize; ++i) lengths_[kDist + i] = 6;
        for (uint32_t i = 0; i < lz::kLowDistanceSize; ++i) lengths_[kLow + i] = 5;
        for (uint32_t i = 0; i < lz::kRepeatSize; ++i) lengths_[kRep + i] = 5;
    }

    uint8_t* lengths() { return lengths_; }

    // A table header at the next byte boundary. keep = code the lengths as
    // deltas against the previous ones; runs = use the run codes 16..19.
    void tables(bool keep = false, bool runs = false) {
        w.align();
        w.put(0, 1);
        w.put(keep ? 1 : 0, 1);
        if (!keep) std::memset(previous_, 0, sizeof previous_);
        // Pre-code: every symbol 5 bits long, sent as plain 4-bit lengths.
        uint8_t pre[20];
        for (int i = 0; i < 20; ++i) {
            pre[i] = 5;
            w.put(5, 4);
        }
        auto pre_codes = canonical_codes(pre, 20);
        auto put_pre = [&](uint32_t s) { w.put(pre_codes[s], 5); };
        for (uint32_t i = 0; i < lz::kTablesSize;) {
            if (runs) {
                uint32_t n = 1;
                while (i + n < lz::kTablesSize && lengths_[i + n] == lengths_[i]) ++n;
                if (lengths_[i] == 0 && n >= 3) {
                    if (n > 138) n = 138;
                    if (n <= 10) {
                        put_pre(18);
                        w.put(n - 3, 3);
                    } else {
                        put_pre(19);
                        w.put(n - 11, 7);
                    }
                    i += n;
                    continue;
                }
                if (i > 0 && lengths_[i] == lengths_[i - 1] && n >= 3) {
                    if (n > 138) n = 138;
                    if (n <= 10) {
                        put_pre(16);
                        w.put(n - 3, 3);
                    } else {
                        put_pre(17);
                        w.put(n - 11, 7);
                    }
                    i += n;
                    continue;
                }
            }
            put_pre((lengths_[i] - previous_[i]) & 15);
            ++i;
        }
        std::memcpy(previous_, lengths_, sizeof previous_);
        main_ = canonical_codes(lengths_ + kMain, lz::kMainSize);
        dist_ = canonical_codes(lengths_ + kDist, lz::kDistanceSize);
        low_ = canonical_codes(lengths_ + kLow, lz::kLowDistanceSize);
        rep_ = canonical_codes(lengths_ + kRep, lz::kRepeatSize);
        low_prev_ = 0;
        low_repeats_ = 0;
    }

    void symbol(uint32_t s) { w.put(main_[s], lengths_[kMain + s]); }
    // The code of symbol s of the table that starts at lengths()[table].
    void code(uint32_t table, uint32_t s) {
        const std::vector<uint32_t>& codes = table == kMain ? main_ : table == kDist ? dist_ : table == kLow ? low_ : rep_;
        w.put(codes[s], lengths_[table + s]);
    }
    // Appends to the output model without writing bits (for hand-coded symbols).
    void expect(const std::vector<uint8_t>& bytes) { out.insert(out.end(), bytes.begin(), bytes.end()); }

    void literal(uint8_t b) {
        symbol(b);
        out.push_back(b);
    }
    void literals(const std::vector<uint8_t>& bytes) {
        for (uint8_t b : bytes) literal(b);
    }

    // Symbols 271..298. low_repeat: send low symbol 16 (reuse the previous
    // low value) where a low symbol is due; the distance must fit it.
    void long_match(uint32_t length, uint32_t distance, bool low_repeat = false) {
        uint32_t bonus = (distance >= 0x2000) + (distance >= 0x40000);
        uint32_t l = length - 3 - bonus;
        uint32_t i = 27;
        while (lz::kLengthBase[i] > l) --i;
        symbol(lz::kFirstLong + i);
        w.put(l - lz::kLengthBase[i], lz::kLengthBits[i]);
        uint32_t d = distance - 1;
        uint32_t c = 59;
        while (lz::kDistance.base[c] > d) --c;
        w.put(dist_[c], lengths_[kDist + c]);
        uint32_t extra = d - lz::kDistance.base[c];
        uint32_t e = lz::kDistance.bits[c];
        if (e != 0) {
            if (c <= 9) {
                w.put(extra, e);
            } else {
                if (e > 4) w.put(extra >> 4, e - 4);
                uint32_t low = extra & 15;
                if (low_repeats_ > 0) {
                    --low_repeats_;
                    check(low == low_prev_);
                } else if (low_repeat) {
                    check(low == low_prev_);
                    w.put(low_[16], lengths_[kLow + 16]);
                    low_repeats_ = 15;
                } else {
                    w.put(low_[low], lengths_[kLow + low]);
                    low_prev_ = low;
                }
            }
        }
        push_distance(distance);
        copy(length, distance);
    }
    // Symbols 263..270: length 2.
    void short_match(uint32_t distance) {
        uint32_t d = distance - 1;
        uint32_t i = 7;
        while (lz::kShortBase[i] > d) --i;
        symbol(lz::kFirstShort + i);
        w.put(d - lz::kShortBase[i], lz::kShortBits[i]);
        push_distance(distance);
        copy(2, distance);
    }
    // Symbols 259..262.
    void repeat_match(uint32_t index, uint32_t length) {
        symbol(lz::kFirstRepeat + index);
        uint32_t d = recent_[index];
        for (uint32_t k = index; k > 0; --k) recent_[k] = recent_[k - 1];
        recent_[0] = d;
        uint32_t l = length - 2;
        uint32_t c = 27;
        while (lz::kLengthBase[c] > l) --c;
        w.put(rep_[c], lengths_[kRep + c]);
        w.put(l - lz::kLengthBase[c], lz::kLengthBits[c]);
        copy(length, d);
    }
    // Symbol 258.
    void last_match() {
        symbol(lz::kLastMatch);
        if (last_length_ != 0) copy(last_length_, last_distance_, false);
    }
    // Symbol 256 and the two bits after it: 1 (tables follow; call tables()
    // next), 00 (end, tables kept), 01 (end, new tables next entry).
    void end_of_block(bool new_tables_follow, bool renew_next_entry = false) {
        symbol(lz::kEndOfBlock);
        if (new_tables_follow) {
            w.put(1, 1);
        } else {
            w.put(renew_next_entry ? 1 : 0, 2);
        }
    }
    // Symbol 257 with a record of the given first byte and bytes.
    void filter_record(uint8_t first, const std::vector<uint8_t>& bytes) {
        symbol(lz::kFilterRecord);
        w.put(first, 8);
        uint32_t n = static_cast<uint32_t>(bytes.size());
        if ((first & 7) == 6) w.put(n - 7, 8);
        if ((first & 7) == 7) w.put(n, 16);
        for (uint8_t b : bytes) w.put(b, 8);
    }

    // Starts a new entry: its packed data is a stream of its own; solid keeps
    // the codes and the window model.
    void next_entry(bool solid) {
        w = BitWriter{};
        if (!solid) {
            out.clear();
            for (auto& r : recent_) r = 0;
            last_length_ = last_distance_ = 0;
        }
        entry_start_ = out.size();
    }
    std::vector<uint8_t> entry_output() const {
        return std::vector<uint8_t>(out.begin() + static_cast<std::ptrdiff_t>(entry_start_), out.end());
    }

    // Extra zero bytes behind the stream, as a packer pads it.
    std::vector<uint8_t> bytes(size_t padding = 8) const {
        std::vector<uint8_t> b = w.bytes();
        b.resize(b.size() + padding, 0);
        return b;
    }

    bool failed = false;
    BitWriter w;
    std::vector<uint8_t> out;  // everything the stream decodes to, all entries

private:
    void check(bool ok) {
        if (!ok) failed = true;
    }
    void push_distance(uint32_t d) {
        recent_[3] = recent_[2];
        recent_[2] = recent_[1];
        recent_[1] = recent_[0];
        recent_[0] = d;
    }
    void copy(uint32_t length, uint32_t distance, bool remember = true) {
        if (remember) {
            last_length_ = length;
            last_distance_ = distance;
        }
        check(distance <= out.size());
        for (uint32_t k = 0; k < length; ++k) out.push_back(out[out.size() - distance]);
    }

    uint8_t lengths_[lz::kTablesSize] = {};
    uint8_t previous_[lz::kTablesSize] = {};
    std::vector<uint32_t> main_, dist_, low_, rep_;
    uint32_t low_prev_ = 0, low_repeats_ = 0;
    uint32_t recent_[4] = {};
    uint32_t last_length_ = 0, last_distance_ = 0;
    size_t entry_start_ = 0;
};

// The decoders' channel over memory, in reads of at most 1 MiB unless a test
// asks for smaller ones.
struct MemoryChannel : mv::MemoryChannel {
    explicit MemoryChannel(std::vector<uint8_t> packed, uint32_t chunk = 1u << 20)
        : mv::MemoryChannel(std::move(packed), chunk) {}
};

}  // namespace mv::test
