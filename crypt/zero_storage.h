// Marks large zero-initialised process-wide tables. The Windows build gives
// every variable its own section (-fdata-sections), and mingw's gcc then emits
// zero-filled variables as initialised data, which costs their whole size in
// the module file (12.5 KiB for the AES tables alone). Naming the section
// ".bss" keeps them out of the file; elsewhere the attribute is not needed.
#pragma once

#if defined(_WIN32)
#define MV_ZERO_STORAGE __attribute__((section(".bss")))
#else
#define MV_ZERO_STORAGE
#endif
