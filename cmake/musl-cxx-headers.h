/* Included first in every C++ file of the static Linux module. The C++
   headers were configured for another C library: they ask its version with a
   macro, name its locale type and its character-class bits, and declare
   against a few of its thread calls. musl gets those names here, so the
   headers compile; the module uses none of the locale or thread parts, so
   nothing of them reaches the program. */
#ifndef MV_MUSL_CXX_HEADERS_H
#define MV_MUSL_CXX_HEADERS_H

#ifndef __GLIBC_PREREQ
#define __GLIBC_PREREQ(major, minor) 0
#endif

#ifdef __cplusplus
#include <locale.h>
#include <pthread.h>
#include <time.h>

typedef locale_t __locale_t;

/* Character classes as the headers' ctype tables number them. */
enum {
    _ISupper = 0x100, _ISlower = 0x200, _ISalpha = 0x400, _ISdigit = 0x800,
    _ISxdigit = 0x1000, _ISspace = 0x2000, _ISprint = 0x4000, _ISgraph = 0x8000,
    _ISblank = 0x1, _IScntrl = 0x2, _ISpunct = 0x4, _ISalnum = 0x8
};

extern "C" {
int pthread_cond_clockwait(pthread_cond_t*, pthread_mutex_t*, clockid_t, const struct timespec*);
int pthread_mutex_clocklock(pthread_mutex_t*, clockid_t, const struct timespec*);
int pthread_rwlock_clockrdlock(pthread_rwlock_t*, clockid_t, const struct timespec*);
int pthread_rwlock_clockwrlock(pthread_rwlock_t*, clockid_t, const struct timespec*);
}
#endif

#endif
