// Linux side of keeping secrets: prctl and the core limit, the environment
// overwritten in place, the permission bits of a password file.
#include "platform/os_secrets.h"

#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>

namespace mv::os {
namespace {

bool g_kept_out = false;
bool g_have_limit = false;
struct rlimit g_core_limit;

}  // namespace

void keep_out_of_dumps() {
    if (g_kept_out) return;
    g_kept_out = true;
    prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
    // prlimit is one system call (the static C library's setrlimit brings a
    // whole all-threads mechanism the single-threaded module does not need).
    struct rlimit limit;
    if (prlimit(0, RLIMIT_CORE, nullptr, &limit) == 0) {
        g_core_limit = limit;
        g_have_limit = true;
        limit.rlim_cur = 0;
        prlimit(0, RLIMIT_CORE, &limit, nullptr);
    }
}

// Async-signal-safe: called in the child of fork.
void restore_child_core_limit() {
    if (g_have_limit) prlimit(0, RLIMIT_CORE, &g_core_limit, nullptr);
}

void remove_environment(const char* name) {
    char* value = getenv(name);
    if (value) explicit_bzero(value, strlen(value));
    unsetenv(name);
}

bool readable_by_others(const char* name) {
    struct stat st;
    return stat(name, &st) == 0 && (st.st_mode & (S_IRGRP | S_IROTH)) != 0;
}

}  // namespace mv::os
