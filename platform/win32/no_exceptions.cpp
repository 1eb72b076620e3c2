// The module is built without exceptions. The prebuilt C++ runtime still
// reports failures (allocation, length checks) by throwing, which would pull
// the whole unwinder, the demangler and the string instantiations into the
// image. These replacements end the process instead: allocation failures
// with the not-enough-memory code, anything else as a fatal error.
#include <windows.h>

#include <cstdint>
#include <cstdlib>
#include <new>

#include "platform/exit_codes.h"

namespace {
[[noreturn]] void end_with(unsigned code) { ExitProcess(code); }
}  // namespace

namespace __gnu_cxx {
void __verbose_terminate_handler() { end_with(mv::kExitFatal); }
}  // namespace __gnu_cxx

namespace std {
// The tag of the allocations that may fail, defined here so that the
// runtime's file of new handlers (unused: nothing here calls one) is not
// linked for it.
const nothrow_t nothrow{};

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

namespace {
// A size beyond any object (what an array size that overflowed becomes)
// fails without asking the heap.
void* allocate(std::size_t size) {
    if (size > PTRDIFF_MAX) return nullptr;
    return std::malloc(size ? size : 1);
}
}  // namespace

// Allocation without exceptions: failure returns null to nothrow callers and
// ends the process for the others.
void* operator new(std::size_t size) {
    void* p = allocate(size);
    if (!p) end_with(mv::kExitMemory);
    return p;
}
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
