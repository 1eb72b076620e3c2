// The module's check of its own signature, before the script is read or
// anything is written: required when the command line names a key
// (--verify-key PUB on Linux, /verify=PUB on Windows) or when the user has a
// trusted-key list (platform/os_trust.h). The file must then carry a
// signature by one of those keys that matches its bytes; otherwise the
// module says why and ends with code 2.
#pragma once
#include <cstddef>
#include <cstdint>

namespace mv {

struct SfxContext;

enum class SignatureVerdict {
    not_required,  // no key given or configured
    good,          // signed by a trusted key, and the bytes match
    unsigned_file,
    untrusted_key,  // signed, but by a key that is not trusted
    mismatch,       // signed by a trusted key, the bytes do not match
    unreadable,     // the module's file could not be read
    bad_key,        // the key given on the command line is no key
};

// The verdict for a file. key_option is the command line's key (empty:
// none): a key in text or a file holding key lines; trusted_list the
// configured lists' text (lines with a key each; '#' starts a comment; a
// list with any other line counts as configured even when it names no
// usable key, so a damaged list refuses rather than passes). key_id gets
// the file's signing key id when it is signed (else empty).
SignatureVerdict check_signature(const char* module_path, const char* key_option, const char* trusted_list,
                                 char key_id[17]);

// The check as the flow runs it: the configured list read from the system;
// on any verdict but not_required and good, the message and exit code 2.
void enforce_own_signature(const SfxContext& c);

// One line telling whether the file is signed and by which key id, checked
// against the key it names (without a trusted key): for --check and --info.
void signature_state_line(const char* module_path, char* out, int32_t capacity);

// The value of a "/verify=PUB" switch in the Windows command tail (outside
// quotes, at the start or after a space; the value may be quoted). False
// when there is none.
bool find_verify_switch(const char* tail, char* out, size_t capacity);

}  // namespace mv
