/*
 * Appends bytes to one growing buffer and keeps two marks in it: take() moves taken_ forward, the
 * get functions move cursor_ and find data only below taken_, so a field has to be taken before it
 * is read. Without a decryptor the buffer ends at taken_. With one it may run ahead, because
 * ciphertext comes in 16-byte blocks, and the surplus serves the next take(). reset() empties the
 * buffer and picks the mode.
 */
#include "archive/header_buffer.h"

#include <cstring>

#include "crypt/aes_decryptor.h"
#include "archive/archive_source.h"

namespace mv {

void HeaderBuffer::reset(AesDecryptor* decryptor) {
    data_.clear();
    taken_ = 0;
    cursor_ = 0;
    decryptor_ = decryptor;
    read_failed_ = false;
}

uint32_t HeaderBuffer::take(ArchiveSource& file, uint32_t count) {
    if (!decryptor_) {
        size_t old = data_.size();
        data_.resize(old + count);
        int32_t n = file.read(data_.data() + old, count);
        if (n < 0) {
            read_failed_ = true;
            n = 0;
        }
        data_.resize(old + static_cast<size_t>(n));
        taken_ += static_cast<uint32_t>(n);
        return static_cast<uint32_t>(n);
    }
    // Encrypted: the bytes still undecrypted-but-read (padding of earlier
    // reads) cover part of the request; the rest is read in whole blocks.
    uint32_t available = static_cast<uint32_t>(data_.size()) - taken_;
    if (available < count) {
        // Rounds up to whole cipher blocks: a first take of 7 reads 16 and leaves 9 over; a
        // following take of 20 lacks 11 and reads 16 more.
        uint32_t missing = (count - available + 15) & ~15u;
        size_t old = data_.size();
        data_.resize(old + missing);
        int32_t n = file.read(data_.data() + old, missing);
        if (n < 0) {
            read_failed_ = true;
            n = 0;
        }
        uint32_t whole = static_cast<uint32_t>(n) & ~15u;
        data_.resize(old + whole);
        if (whole) decrypt(*decryptor_, data_.data() + old, whole);
        if (n == 0) return 0;
        available = static_cast<uint32_t>(data_.size()) - taken_;
        if (available < count) count = available;
    }
    taken_ += count;
    return count;
}

uint8_t HeaderBuffer::get8() {
    uint8_t v = cursor_ < taken_ ? data_[cursor_] : 0;
    // Moves even past the end, so cursor() can exceed taken() after a short header.
    ++cursor_;
    return v;
}

uint16_t HeaderBuffer::get16() {
    // Read in its own statement, since the operands of | have no fixed order and the low byte must
    // come first.
    uint16_t lo = get8();
    return static_cast<uint16_t>(lo | (get8() << 8));
}

uint32_t HeaderBuffer::get32() {
    uint32_t v = get16();
    return v | (static_cast<uint32_t>(get16()) << 16);
}

void HeaderBuffer::get_bytes(uint8_t* out, uint32_t n) {
    for (uint32_t i = 0; i < n; ++i) out[i] = get8();
}

}  // namespace mv
