// The service blocks that follow a written entry: its security descriptor
// ("ACL") and its alternate streams ("STM").
#pragma once

namespace mv {

class ArchiveReader;
struct ExtractionRequest;

// Restores what the service block the reader has just read gives to the file
// written last (name and wide_name; wide_name may be null).
void restore_service_block(ExtractionRequest& request, ArchiveReader& reader, const char* name,
                           const char16_t* wide_name);

}  // namespace mv
