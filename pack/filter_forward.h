// Forward transforms of the standard filters: what the packer does to a block
// so that the decoder's built-in filter (or the genuine program) gives the
// original bytes back. Each is the exact inverse of its decoder side and
// reports false when the block or parameters are outside what the decoder
// can restore; the packer then stores the block unfiltered.
#pragma once
#include <cstdint>
#include <vector>

namespace mv {

struct LzFilter;

// x86 calls (e9 false) or calls and jumps (e9 true), in place. file_pos is
// the block's position in the entry's output (the decoder passes the bytes
// written so far); only its low 32 bits matter. A relative target becomes
// absolute when the decoder's rule maps it back; others are chosen so that
// the rule leaves or restores them. False if some operand has no encoding
// (possible only when file positions reach 16 MiB and more).
bool forward_x86(uint8_t* block, uint32_t size, uint64_t file_pos, bool e9);

// Delta over `channels` interleaved channels: out (size bytes) holds each
// channel's differences, channel after channel.
bool forward_delta(const uint8_t* raw, uint32_t size, uint32_t channels, uint8_t* out);

// RGB rows of `width` bytes (a multiple of 3, at least 6), the first green
// byte at `green` (0..2).
bool forward_rgb(const uint8_t* raw, uint32_t size, uint32_t width, uint32_t green, uint8_t* out);

// Audio of `channels` interleaved 8-bit channels.
bool forward_audio(const uint8_t* raw, uint32_t size, uint32_t channels, uint8_t* out);

// The forward column of the filter rows (pack/filter_table.h): each
// transforms block in place with the filter's parameters; false leaves it
// unchanged.
bool forward_e8_block(std::vector<uint8_t>& block, uint64_t file_pos, const LzFilter& f);
bool forward_e8e9_block(std::vector<uint8_t>& block, uint64_t file_pos, const LzFilter& f);
bool forward_delta_block(std::vector<uint8_t>& block, uint64_t file_pos, const LzFilter& f);
bool forward_rgb_block(std::vector<uint8_t>& block, uint64_t file_pos, const LzFilter& f);
bool forward_audio_block(std::vector<uint8_t>& block, uint64_t file_pos, const LzFilter& f);

// The packer's entry point: transforms block in place for standard filter
// `type` (see filter_programs.h for the record); false leaves it unchanged.
bool apply_forward_filter(uint32_t type, std::vector<uint8_t>& block, uint64_t file_pos, uint32_t channels = 0,
                          uint32_t width = 0, uint32_t green = 0);

}  // namespace mv
