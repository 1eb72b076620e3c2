# The fully static Linux module: our C++ compiled against the musl C library
# (Debian: musl-tools), with no C++ runtime library at all. The module uses
# the C++ headers' templates only; the few runtime entry points it needs
# (allocation, the throw helpers that end the process instead) come from
# platform/posix/static/static_runtime.cpp. Only the module is built here:
#   cmake -S . -B build/static -DCMAKE_TOOLCHAIN_FILE=cmake/linux-static.cmake
#   cmake --build build/static --target mossvik-sfx
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER musl-gcc)
set(CMAKE_CXX_COMPILER g++)
set(MV_STATIC_MODULE ON CACHE BOOL "fully static Linux module" FORCE)

execute_process(COMMAND g++ -dumpversion OUTPUT_VARIABLE mv_gxx_version OUTPUT_STRIP_TRAILING_WHITESPACE)
execute_process(COMMAND g++ -dumpmachine OUTPUT_VARIABLE mv_gxx_machine OUTPUT_STRIP_TRAILING_WHITESPACE)
execute_process(COMMAND g++ -print-file-name=include OUTPUT_VARIABLE mv_gcc_include OUTPUT_STRIP_TRAILING_WHITESPACE)
set(mv_musl_include /usr/include/x86_64-linux-musl)
set(mv_musl_lib /usr/lib/x86_64-linux-musl)

# The C++ headers first (they include the C headers after themselves), then
# the compiler's own headers, then musl's C headers instead of the system's.
# Extern string templates are switched off, so every template the module
# uses is instantiated in the module instead of being expected from a library.
set(CMAKE_CXX_FLAGS_INIT "-nostdinc -isystem /usr/include/c++/${mv_gxx_version} \
-isystem /usr/include/${mv_gxx_machine}/c++/${mv_gxx_version} \
-isystem /usr/include/c++/${mv_gxx_version}/backward -isystem ${mv_gcc_include} -isystem ${mv_musl_include} \
-fno-exceptions -fno-rtti -fno-threadsafe-statics -fno-asynchronous-unwind-tables -ffunction-sections \
-fdata-sections -include ${CMAKE_CURRENT_LIST_DIR}/musl-cxx-headers.h")
set(CMAKE_C_FLAGS_INIT "-ffunction-sections -fdata-sections")

# Linked by the C driver with musl's start files: no libstdc++, no libgcc_s.
set(CMAKE_CXX_LINK_EXECUTABLE
    "musl-gcc <FLAGS> <CMAKE_CXX_LINK_FLAGS> <LINK_FLAGS> <OBJECTS> -o <TARGET> <LINK_LIBRARIES>")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -Wl,--gc-sections -s")
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
