// Built into every program of the sanitizer builds (MOSSVIK_SANITIZE, and
// MOSSVIK_SANITIZE_THREAD for the thread checker): the
// settings its runtime starts with, so that a program run by a test or by
// hand stops at the first finding. The finding ends the process with SIGABRT:
// the runtime's own exit code would be 1, which the module also uses (a
// warning), and a test that expects that code would pass. Leaks are findings
// too. ASAN_OPTIONS and UBSAN_OPTIONS in the environment still add to these.
extern "C" const char* __asan_default_options();
extern "C" const char* __ubsan_default_options();
extern "C" const char* __tsan_default_options();

extern "C" const char* __asan_default_options() {
    return "abort_on_error=1:halt_on_error=1:detect_leaks=1:detect_stack_use_after_return=1:"
           "check_initialization_order=1:strict_init_order=1";
}

extern "C" const char* __ubsan_default_options() { return "abort_on_error=1:halt_on_error=1:print_stacktrace=1"; }

extern "C" const char* __tsan_default_options() { return "abort_on_error=1:halt_on_error=1:second_deadlock_stack=1"; }
