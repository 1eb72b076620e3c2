// The bytes of one block header as they are taken from the archive file,
// decrypted on the way in when headers are encrypted, with a read cursor.
// Field reads never leave the bytes actually taken: beyond them they read 0.
#pragma once
#include <cstdint>
#include <vector>

namespace mv {

class ArchiveSource;
struct AesDecryptor;

class HeaderBuffer {
public:
    void reset(AesDecryptor* decryptor);
    // Takes count more header bytes from the source; returns how many arrived.
    uint32_t take(ArchiveSource& source, uint32_t count);
    // A read of the source failed (not merely ended) since the last reset.
    bool read_failed() const { return read_failed_; }

    uint8_t get8();
    uint16_t get16();
    uint32_t get32();
    // Copies n bytes (zeros past the end of the bytes taken).
    void get_bytes(uint8_t* out, uint32_t n);
    void skip(uint32_t n) { cursor_ += n; }

    uint32_t taken() const { return taken_; }
    uint32_t cursor() const { return cursor_; }
    const uint8_t* data() const { return data_.data(); }
    // Bytes read from the file beyond those taken (cipher block padding).
    uint32_t padding() const { return static_cast<uint32_t>(data_.size()) - taken_; }

private:
    std::vector<uint8_t> data_;  // bytes read (and decrypted) so far
    uint32_t taken_ = 0;
    uint32_t cursor_ = 0;
    AesDecryptor* decryptor_ = nullptr;
    bool read_failed_ = false;
};

}  // namespace mv
