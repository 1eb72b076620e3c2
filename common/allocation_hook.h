// Where the program's memory comes from. Every block the module takes (the
// LZ window and input buffer, the text model's heap, filter memory and
// records, the script buffers, the data channel's buffers, names) is asked
// for here, with its size and what it is for. By default the C library's
// malloc family serves it; a program may install another source once, before
// its first allocation (the shipped static module chooses its allocator so),
// and tests install one that fails a chosen allocation.
//
// Failure is a null result, never the end of the process: each caller turns
// it into the "not enough memory" stop.
#pragma once
#include <cstddef>
#include <cstdint>
#include <new>
#include <utility>

namespace mv {

// What a block is for: an allocator may place large long-lived blocks apart
// from small ones, and a test can tell which allocation it failed.
enum class MemoryPurpose : uint8_t {
    LzWindow,   // the 4 MiB window (one per decoder)
    LzInput,    // the packed-input buffer (one per decoder)
    TextModel,  // the text model's heap (up to 255 MiB, sized by the stream)
    Filter,     // filter machine memory, records, prepared programs
    Decoder,    // a decoder object itself
    Script,     // the installer script, its texts and line buffers
    Channel,    // the data channel's copy step and growing arrays
    Names,      // name matching and conversion
    Archive,    // the archive reader's buffers, the comment
    Messages,   // the message and translation tables
    Other,
};
constexpr int kMemoryPurposeCount = static_cast<int>(MemoryPurpose::Other) + 1;

// A source of memory. Sizes are passed back on release and reallocation, so a
// source that maps pages (or keeps pools by size) needs no headers of its own.
// reallocate keeps the block unchanged and returns null when it cannot grow
// it. context is passed through untouched.
struct AllocationHook {
    void* (*allocate)(void* context, size_t size, MemoryPurpose purpose);
    void* (*reallocate)(void* context, void* block, size_t old_size, size_t new_size, MemoryPurpose purpose);
    void (*release)(void* context, void* block, size_t size, MemoryPurpose purpose);
    void* context;
};

// The C library's malloc, realloc and free.
AllocationHook default_allocation_hook();

// Replaces the process's source and returns the one it replaces. Blocks
// already handed out are released through the new hook, so a replacement
// either is installed before the first allocation or forwards to the previous
// one (as the fault seam's counting hook does); a test that installs its own
// puts default_allocation_hook() back when done. Not synchronised: set it
// while only one thread runs.
AllocationHook set_allocation_hook(const AllocationHook& hook);

// The memory calls every layer uses. size 0 is a valid request (a unique
// non-null block or null, as the source decides); release(nullptr, ...) does
// nothing.
void* allocate(size_t size, MemoryPurpose purpose);
void* allocate_zeroed(size_t size, MemoryPurpose purpose);
void* reallocate(void* block, size_t old_size, size_t new_size, MemoryPurpose purpose);
void release(void* block, size_t size, MemoryPurpose purpose);

// One object (or array of trivially destructible elements) in memory from
// the hook, released through it when the holder goes. Move-only.
template <class T>
class Held {
public:
    Held() = default;
    Held(T* object, size_t size, MemoryPurpose purpose) : object_(object), size_(size), purpose_(purpose) {}
    Held(Held&& other) noexcept : object_(other.object_), size_(other.size_), purpose_(other.purpose_) {
        other.object_ = nullptr;
    }
    Held& operator=(Held&& other) noexcept {
        if (this != &other) {
            reset();
            object_ = other.object_;
            size_ = other.size_;
            purpose_ = other.purpose_;
            other.object_ = nullptr;
        }
        return *this;
    }
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
    ~Held() { reset(); }

    void reset() {
        if (object_ == nullptr) return;
        object_->~T();
        release(object_, size_, purpose_);
        object_ = nullptr;
    }
    T* get() const { return object_; }
    T* operator->() const { return object_; }
    T& operator*() const { return *object_; }
    T& operator[](size_t i) const { return object_[i]; }
    explicit operator bool() const { return object_ != nullptr; }

private:
    T* object_ = nullptr;
    size_t size_ = 0;
    MemoryPurpose purpose_ = MemoryPurpose::Other;
};

// Builds a T from the hook's memory; empty when none could be had.
template <class T, class... Args>
Held<T> make_held(MemoryPurpose purpose, Args&&... args) {
    void* block = allocate(sizeof(T), purpose);
    if (block == nullptr) return Held<T>();
    return Held<T>(new (block) T(std::forward<Args>(args)...), sizeof(T), purpose);
}

// count zeroed bytes from the hook; empty when none could be had.
inline Held<uint8_t> make_held_bytes(size_t count, MemoryPurpose purpose) {
    return Held<uint8_t>(static_cast<uint8_t*>(allocate_zeroed(count, purpose)), count, purpose);
}

}  // namespace mv
