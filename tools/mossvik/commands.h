// The commands of mossvik, each returning its exit code (platform/exit_codes.h).
#pragma once
#include "cli_options.h"
#include "platform/exit_codes.h"

namespace mv::cli {

int run_pack(Options& o);     // create, sfx
int run_list(Options& o);
int run_check(Options& o);    // test, extract

}  // namespace mv::cli
