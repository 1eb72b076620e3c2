// See lz_filter_record.h. The fields are packed most significant bit first
// into a byte string padded with zero bits, which is exactly what the
// decoder's record reader takes apart.
#include "pack/lz_filter_record.h"

namespace mv {

namespace {

// Packs one filter record into bytes and keeps the encoder's copy of the decoder's filter state.
// FilterNumbering::assign decides which of number, program and length must be sent;
// filter_record_bytes then writes the chosen fields through a FieldWriter and puts the flag and
// size bytes in front, as the size is known only afterwards. Records must be assigned in the order
// they are written, because each call builds on the state the previous one left.
class FieldWriter {
public:
    void put(uint32_t value, uint32_t count) {
        for (uint32_t i = count; i-- > 0;) {
            if ((bits_ & 7) == 0) bytes_.push_back(0);
            if ((value >> i) & 1) bytes_.back() |= static_cast<uint8_t>(0x80u >> (bits_ & 7));
            ++bits_;
        }
    }
    void number(uint32_t v) {
        if (v < 16) {
            put(0, 2);
            put(v, 4);
        } else if (v < 256) {
            put(1, 2);
            put(v, 8);
        } else if (v >= 0xFFFFFF00u) {
            // Values within 256 of wrapping, in effect small negatives, go as their low byte. The
            // four zero bits tell them from the plain 8-bit form, whose top four bits are never
            // all zero because v is at least 16 there.
            put(1, 2);
            put(0, 4);
            put(v & 0xFF, 8);
        } else if (v < 0x10000) {
            put(2, 2);
            put(v, 16);
        } else {
            put(3, 2);
            put(v, 32);
        }
    }
    void bytes(const std::vector<uint8_t>& b) {
        for (uint8_t x : b) put(x, 8);
    }
    std::vector<uint8_t>& result() { return bytes_; }

private:
    std::vector<uint8_t> bytes_;
    uint32_t bits_ = 0;
};

}  // namespace

std::vector<uint8_t> filter_record_bytes(const FilterRecordFields& f) {
    uint32_t first = 0;
    FieldWriter w;
    if (f.write_number) {
        first |= 0x80;
        w.number(f.number + 1);
    }
    // Written unconditionally, so the payload is never empty and size - 1 below cannot wrap.
    w.number(f.start);
    if (f.write_length) {
        first |= 0x20;
        w.number(f.length);
    }
    if (f.register_mask != 0) {
        first |= 0x10;
        w.put(f.register_mask & 0x7F, 7);
        for (uint32_t i = 0; i < 7; ++i) {
            if (f.register_mask & (1u << i)) w.number(f.registers[i]);
        }
    }
    if (!f.program.empty()) {
        w.number(static_cast<uint32_t>(f.program.size()));
        w.bytes(f.program);
    }
    if (!f.user_data.empty()) {
        first |= 0x08;
        w.number(static_cast<uint32_t>(f.user_data.size()));
        w.bytes(f.user_data);
    }
    std::vector<uint8_t>& payload = w.result();
    const uint32_t size = static_cast<uint32_t>(payload.size());
    std::vector<uint8_t> out;
    out.reserve(size + 3);
    if (size <= 6) {
        out.push_back(static_cast<uint8_t>(first | (size - 1)));
    } else if (size - 7 < 256) {
        // A size of 10 goes as 6 in the low bits, then a byte of 3.
        out.push_back(static_cast<uint8_t>(first | 6));
        out.push_back(static_cast<uint8_t>(size - 7));
    } else {
        out.push_back(static_cast<uint8_t>(first | 7));
        out.push_back(static_cast<uint8_t>(size >> 8));
        out.push_back(static_cast<uint8_t>(size));
    }
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

void FilterNumbering::assign(const std::vector<uint8_t>& program, uint32_t length, FilterRecordFields& f) {
    uint32_t number = 0;
    while (number < programs_.size() && programs_[number] != program) ++number;
    const bool is_new = number == programs_.size();
    if (is_new) {
        programs_.push_back(program);
        lengths_.push_back(0);
        f.program = program;
    } else {
        f.program.clear();
    }
    f.number = number;
    // After a reset last_ is 0, so the first program, number 0, goes without its number.
    f.write_number = number != last_;
    f.length = length;
    // A new program was entered with length 0, so any other length is sent with it.
    f.write_length = lengths_[number] != length;
    lengths_[number] = length;
    last_ = number;
}

}  // namespace mv
