// The archive reader as the extraction layer runs it: the password of
// encrypted headers is asked through the run's reporter, long searches keep
// the window responsive, and what the reader met is reported.
#pragma once
#include <cstdint>

namespace mv {

class ArchiveReader;

// Gives the reader the password buffer and the host the extraction layer
// implements.
void attach_reader(ArchiveReader& reader, char* password, int32_t capacity);

// Reports every notice the reader left (with the exit code each raises) and
// the failure that stopped it: a read error, lack of memory or a cancelled
// password stops the run. True when the reader may go on.
bool report_reader_issues(ArchiveReader& reader);

}  // namespace mv
