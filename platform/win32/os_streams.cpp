// Windows side of the security and stream seam. Descriptors go to
// SetFileSecurityW/A unchanged; streams are files with a ':' name, so they
// need nothing here beyond saying so.
#include <windows.h>

#include "platform/os.h"
#include "platform/os_streams.h"

namespace mv::os {

namespace {

bool enable_one(HANDLE token, const char* privilege) {
    TOKEN_PRIVILEGES tp;
    tp.PrivilegeCount = 1;
    tp.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
    if (!LookupPrivilegeValueA(nullptr, privilege, &tp.Privileges[0].Luid)) return false;
    // The call succeeds also when the privilege is not assigned; only a
    // last error of 0 says it really was enabled.
    return AdjustTokenPrivileges(token, FALSE, &tp, 0, nullptr, nullptr) && GetLastError() == ERROR_SUCCESS;
}

}  // namespace

bool enable_privileges() {
    HANDLE token;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES, &token)) return false;
    const bool security_privilege_held = enable_one(token, "SeSecurityPrivilege");
    enable_one(token, "SeRestorePrivilege");  // lets foreign owners be set; its result does not matter
    CloseHandle(token);
    return security_privilege_held;
}

bool security_descriptors_supported() { return nt_version() != 0; }

bool set_file_security(const char* name, const char16_t* wide_name, uint32_t information, const void* descriptor,
                       uint32_t) {
    PSECURITY_DESCRIPTOR sd = const_cast<void*>(descriptor);
    if (wide_name && *wide_name && nt_version() != 0)
        return SetFileSecurityW(reinterpret_cast<const wchar_t*>(wide_name), information, sd) != 0;
    return SetFileSecurityA(name, information, sd) != 0;
}

StreamStore stream_store() { return nt_version() != 0 ? StreamStore::named_files : StreamStore::none; }

uint32_t stream_attribute_limit() { return 0; }

StreamWrite write_stream_attribute(const char*, const char16_t*, const char16_t*, size_t, const void*, uint32_t) {
    return StreamWrite::unsupported;
}

int32_t read_stream_attribute(const char*, const char*, void*, uint32_t) { return -1; }

}  // namespace mv::os
