// The service blocks that follow a written entry: its security descriptor
// ("ACL") and its alternate streams ("STM"), restored on the file or folder
// the entry has just produced. Which OS operations are used is given by
// OsStreamCalls, so that tests can watch what reaches the system.
#pragma once
#include <cstdint>

#include "platform/os_streams.h"

namespace mv {

class ArchiveReader;
struct ExtractionRequest;

struct OsStreamCalls {
    bool (*descriptors_supported)();
    bool (*enable_privileges)();
    bool (*set_file_security)(const char* name, const char16_t* wide_name, uint32_t information,
                              const void* descriptor, uint32_t size);
    os::StreamStore (*stream_store)();
    uint32_t (*stream_attribute_limit)();
    os::StreamWrite (*write_stream_attribute)(const char* name, const char16_t* wide_name,
                                              const char16_t* stream_name, size_t units, const void* data,
                                              uint32_t size);
};

// The real system's operations.
const OsStreamCalls& system_stream_calls();

class StreamRestore {
public:
    explicit StreamRestore(const OsStreamCalls& calls = system_stream_calls()) : calls_(calls) {}

    // The block the reader has just read: "ACL" (when the request restores
    // security) or "STM"; any other name is left alone. name/wide_name: the
    // local path of the entry's output (wide may be null).
    void apply_service_block(ExtractionRequest& request, ArchiveReader& reader, const char* name,
                             const char16_t* wide_name);
    // password: the one for encrypted blocks (may be empty).
    void restore_security(ArchiveReader& reader, const char* password, const char* name,
                          const char16_t* wide_name);
    void restore_stream(ArchiveReader& reader, const char* password, const char* name, const char16_t* wide_name);

    // Asked for at the first descriptor applied, then kept.
    bool privileges_attempted = false;
    bool security_privilege_held = false;

private:
    const OsStreamCalls& calls_;
};

// The one the extraction uses: the privileges are a matter of the process.
StreamRestore& process_stream_restore();

// Restores what the service block the reader has just read gives to the file
// written last (name and wide_name; wide_name may be null).
void restore_service_block(ExtractionRequest& request, ArchiveReader& reader, const char* name,
                           const char16_t* wide_name);

}  // namespace mv
