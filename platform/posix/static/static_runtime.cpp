// The runtime entry points of the static Linux module, which links no C++
// runtime library. Built without exceptions: the headers' throw helpers and
// a failed allocation end the process (with the not-enough-memory code;
// anything else as a fatal error), exactly as in the Windows module.
#include <unistd.h>

#include <cstdlib>
#include <new>

#include "platform/exit_codes.h"

namespace {
[[noreturn]] void end_with(int code) { _exit(code); }
}  // namespace

namespace std {
const nothrow_t nothrow{};  // the tag of the allocations that may fail
void __throw_bad_alloc() { end_with(mv::kExitMemory); }
void __throw_bad_array_new_length() { end_with(mv::kExitMemory); }
void __throw_length_error(const char*) { end_with(mv::kExitMemory); }
void __throw_logic_error(const char*) { end_with(mv::kExitFatal); }
void __throw_out_of_range(const char*) { end_with(mv::kExitFatal); }
void __throw_out_of_range_fmt(const char*, ...) { end_with(mv::kExitFatal); }
void __throw_invalid_argument(const char*) { end_with(mv::kExitFatal); }
void __throw_runtime_error(const char*) { end_with(mv::kExitFatal); }
void __throw_overflow_error(const char*) { end_with(mv::kExitFatal); }
void __throw_bad_function_call() { end_with(mv::kExitFatal); }
void __throw_system_error(int) { end_with(mv::kExitFatal); }
void __throw_bad_cast() { end_with(mv::kExitFatal); }
}  // namespace std

// A pure virtual call can only come from a broken object: a fatal error.
extern "C" void __cxa_pure_virtual() { end_with(mv::kExitFatal); }

void* operator new(std::size_t size) {
    void* p = std::malloc(size ? size : 1);
    if (!p) end_with(mv::kExitMemory);
    return p;
}
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return std::malloc(size ? size : 1); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return std::malloc(size ? size : 1); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
