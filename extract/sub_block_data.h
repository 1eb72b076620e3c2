// Reading the data of a sub-block (a comment, a security descriptor, a
// stream) with its header, method and data checks.
#pragma once

namespace mv {

class ArchiveReader;
class DiskFile;
struct ByteArray;

// Reads the data of the sub-block whose header the reader has just read
// into memory (array) or into a file; an encrypted one needs the password.
bool read_sub_block_data(ArchiveReader& reader, const char* password, ByteArray* array, DiskFile* file);

}  // namespace mv
