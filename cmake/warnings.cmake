# Own code compiles warning-free on gcc, clang and mingw-w64: mv_warnings
# carries the flags, and every library and program of ours links it
# (mv_own_code_flags in the top CMakeLists.txt), so code we take in from
# elsewhere keeps its own settings.
add_library(mv_warnings INTERFACE)
target_compile_options(mv_warnings INTERFACE -Wall -Wextra -Werror
                       $<$<AND:$<CXX_COMPILER_ID:GNU>,$<COMPILE_LANGUAGE:CXX>>:-Wno-missing-field-initializers>)
