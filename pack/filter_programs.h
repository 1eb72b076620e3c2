// Our standard filter programs, written in the filter machine's own
// instructions, and what the packer needs to emit a filter record for each:
// the program bytes and the initial registers. Each program is padded to the
// length of its row in the standard table with trailing bytes chosen so that
// its CRC-32 and check byte match that row: a decoder that recognises it runs
// the built-in filter, one that does not interprets it, and both produce the
// same output. The programs take a few constants in registers the built-ins
// do not read (the record carries them), which keeps each program inside its
// table length.
#pragma once
#include <cstdint>
#include <vector>

#include "unpack/standard_filters.h"

namespace mv {

class VmAssembler;
struct LzFilter;

struct FilterSetup {
    std::vector<uint8_t> program;          // the program bytes of the record
    uint32_t registers[7] = {};            // initial R0..R6
    uint8_t register_mask = 0;             // registers the record must set (bit i: Ri)
    std::vector<uint8_t> user_data;        // user data of the record (none for ours)
};

// The genuine program of a standard filter type (1..7), padded and matched
// to its table row. Empty for an unknown type.
std::vector<uint8_t> standard_program(uint32_t type);

// The program unpadded (what the padding is added to); for tests and sizes.
std::vector<uint8_t> standard_program_body(uint32_t type, uint32_t* bits);

// Record contents for one application of a standard filter on a block of
// block_length bytes. channels: delta and audio channels; width and
// green: RGB row width in bytes and position of the first green byte.
FilterSetup filter_setup(uint32_t type, uint32_t block_length, uint32_t channels = 0, uint32_t width = 0,
                         uint32_t green = 0);

// The program column of the filter rows (pack/filter_table.h): each standard
// program in the machine's instructions, before padding.
void write_e8_program(VmAssembler& out);
void write_e8e9_program(VmAssembler& out);
void write_itanium_program(VmAssembler& out);
void write_delta_program(VmAssembler& out);
void write_rgb_program(VmAssembler& out);
void write_audio_program(VmAssembler& out);
void write_case_program(VmAssembler& out);

// The registers column: the constants and parameters a record of the filter
// sets for a block (R3 and R4 are set for every filter).
void x86_registers(const LzFilter& parameters, uint32_t block_length, FilterSetup& f);
void delta_registers(const LzFilter& parameters, uint32_t block_length, FilterSetup& f);
void rgb_registers(const LzFilter& parameters, uint32_t block_length, FilterSetup& f);
void audio_registers(const LzFilter& parameters, uint32_t block_length, FilterSetup& f);
void case_registers(const LzFilter& parameters, uint32_t block_length, FilterSetup& f);

// Pads body (the bits after the check byte, body_bits of them) to a program
// of exactly `length` bytes whose complemented CRC-32 is crc and whose check
// byte holds; false if no such padding exists.
bool match_program_signature(const std::vector<uint8_t>& body, uint32_t body_bits, uint32_t length, uint32_t crc,
                             std::vector<uint8_t>& program);

}  // namespace mv
