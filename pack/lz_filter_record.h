// Filter records as our LZ encoder writes them after main symbol 257: the
// record bytes (first byte, size, then the bit-packed fields with their
// variable-length numbers), and the encoder's mirror of the decoder's filter
// list (which programs have numbers, the number used last, each number's
// last block length) so a record defines a program only once per stream and
// leaves out every field the decoder can infer.
#pragma once
#include <cstdint>
#include <vector>

namespace mv {

// Fields of one record; what the decoder derives by itself is left out.
struct FilterRecordFields {
    uint32_t number = 0;            // filter number
    bool write_number = false;      // false: the decoder takes the number used last
    uint32_t start = 0;             // block start, relative to the decoder's write position
    uint32_t length = 0;
    bool write_length = false;      // false: the number's last length
    uint32_t registers[7] = {};
    uint8_t register_mask = 0;      // registers written (bit i: Ri)
    std::vector<uint8_t> program;   // non-empty: the filter is defined here
    std::vector<uint8_t> user_data;
};

// The bytes that follow symbol 257 in the stream: first byte, size, fields
// (numbers in the shortest of their five forms).
std::vector<uint8_t> filter_record_bytes(const FilterRecordFields& f);

// What the decoder knows about filters at this point of the stream.
class FilterNumbering {
public:
    void reset() {
        programs_.clear();
        lengths_.clear();
        last_ = 0;
    }
    // Fills number, write_number, program, length and write_length of f for
    // an application of `program` to a block of `length` bytes, and updates
    // the mirror as the decoder will when it reads the record.
    void assign(const std::vector<uint8_t>& program, uint32_t length, FilterRecordFields& f);
    uint32_t defined() const { return static_cast<uint32_t>(programs_.size()); }

private:
    std::vector<std::vector<uint8_t>> programs_;
    std::vector<uint32_t> lengths_;
    uint32_t last_ = 0;
};

}  // namespace mv
