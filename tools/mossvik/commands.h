// The commands of mossvik, each returning its exit code.
#pragma once
#include "cli_options.h"

namespace mv::cli {

int run_pack(Options& o);     // create, sfx
int run_list(Options& o);
int run_check(Options& o);    // test, extract
int run_uninstall_info(Options& o);

// Exit codes, the module's where they mean the same.
inline constexpr int kCodeOk = 0, kCodeWarning = 1, kCodeUsage = 2, kCodeCrc = 3, kCodeWrite = 5, kCodeOpen = 6,
                     kCodeMemory = 8, kCodeCreate = 9, kCodeStopped = 255;

}  // namespace mv::cli
