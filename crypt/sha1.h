// SHA-1 as the key derivation uses it. The digest is standard SHA-1 of the
// bytes as they were when each block was compressed; the protect_input switch
// decides whether a block compressed straight out of the caller's data is
// left untouched (set) or is left holding the last 16 words of its message
// schedule (clear). Archives of the older encryption scheme were made with the
// clear form, and a long password then changes the bytes hashed in later
// rounds of the derivation, so both forms are kept bit for bit.
#pragma once
#include <cstddef>
#include <cstdint>

namespace mv {

struct Sha1 {
    uint32_t h[5];     // chaining words h0..h4
    uint64_t count;    // bits hashed so far
    uint8_t buffer[64];
};

// A digest is always consumed as its five words h0..h4.
struct Sha1Digest {
    uint32_t h[5];
};

void sha1_init(Sha1& ctx);

// Adds length bytes. With protect_input clear, each whole 64-byte block that
// is compressed directly from data is overwritten with W[64..79] as native
// little-endian words (see the file comment); data must then be writable.
void sha1_update(Sha1& ctx, uint8_t* data, size_t length, bool protect_input);

// Pads, writes h0..h4 to out and clears the context.
void sha1_final(Sha1& ctx, Sha1Digest& out, bool protect_input);

// Compression of whole blocks with the fastest code the processor allows
// (state h0..h4). The blocks are only read.
void sha1_compress_blocks(uint32_t state[5], const uint8_t* blocks, size_t count);

// The portable compression of one block; with schedule_out given, the last 16
// schedule words W[64..79] are stored there as native little-endian words
// (schedule_out may equal block).
void sha1_compress_portable(uint32_t state[5], const uint8_t* block, uint8_t* schedule_out);

// Stores W[64..79] of block into out as native little-endian words (out may
// equal block). Used by the fast compression, which never writes its input.
void sha1_schedule_tail(const uint8_t* block, uint8_t* out);

#if defined(__i386__) || defined(__x86_64__)
// SHA-extension compression (only call when crypto_features().sha).
void sha1_compress_shani(uint32_t state[5], const uint8_t* blocks, size_t count);
#endif

}  // namespace mv
