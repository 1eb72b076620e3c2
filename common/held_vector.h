// A growing array in memory from the allocation hook: the few containers the
// decoders need (filter records, prepared programs, their data), where a
// failed growth must come back as false instead of ending the process.
// Elements are moved, never copied, when the array grows; the array itself is
// move-only.
#pragma once
#include <cstddef>
#include <cstdint>
#include <new>
#include <utility>

#include "common/allocation_hook.h"

namespace mv {

template <class T, MemoryPurpose kPurpose>
class HeldVector {
public:
    HeldVector() = default;
    HeldVector(HeldVector&& other) noexcept
        : data_(other.data_), size_(other.size_), capacity_(other.capacity_) {
        other.data_ = nullptr;
        other.size_ = other.capacity_ = 0;
    }
    HeldVector& operator=(HeldVector&& other) noexcept {
        if (this != &other) {
            free_all();
            data_ = other.data_;
            size_ = other.size_;
            capacity_ = other.capacity_;
            other.data_ = nullptr;
            other.size_ = other.capacity_ = 0;
        }
        return *this;
    }
    HeldVector(const HeldVector&) = delete;
    HeldVector& operator=(const HeldVector&) = delete;
    ~HeldVector() { free_all(); }

    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    T* data() { return data_; }
    const T* data() const { return data_; }
    T& operator[](size_t i) { return data_[i]; }
    const T& operator[](size_t i) const { return data_[i]; }
    T& back() { return data_[size_ - 1]; }
    const T& back() const { return data_[size_ - 1]; }
    T* begin() { return data_; }
    T* end() { return data_ + size_; }
    const T* begin() const { return data_; }
    const T* end() const { return data_ + size_; }

    // Room for n elements in all; false (nothing changed) when it cannot be had.
    bool reserve(size_t n) {
        if (n <= capacity_) return true;
        if (n > SIZE_MAX / sizeof(T)) return false;
        T* grown = static_cast<T*>(allocate(n * sizeof(T), kPurpose));
        if (grown == nullptr) return false;
        for (size_t i = 0; i < size_; ++i) {
            new (grown + i) T(std::move(data_[i]));
            data_[i].~T();
        }
        release(data_, capacity_ * sizeof(T), kPurpose);
        data_ = grown;
        capacity_ = n;
        return true;
    }

    // Room for extra more elements, doubling the room when it grows, so a
    // caller can make sure of it before changing anything.
    bool room_for(size_t extra) {
        if (extra <= capacity_ - size_) return true;
        if (extra > SIZE_MAX / sizeof(T) - size_) return false;
        size_t want = capacity_ < 4 ? 8 : capacity_ * 2;
        return reserve(want > size_ + extra ? want : size_ + extra);
    }

    // Appends one element, doubling the room when it is full.
    bool push_back(T value) {
        if (!room_for(1)) return false;
        new (data_ + size_) T(std::move(value));
        ++size_;
        return true;
    }

    // n elements: those kept stay, new ones are copies of fill.
    bool resize(size_t n, const T& fill = T()) {
        if (!reserve(n)) return false;
        while (size_ > n) data_[--size_].~T();
        while (size_ < n) new (data_ + size_++) T(fill);
        return true;
    }

    // Exactly n copies of fill, or the n elements at first.
    bool assign(size_t n, const T& fill) {
        clear();
        return resize(n, fill);
    }
    bool assign(const T* first, size_t n) {
        clear();
        if (!reserve(n)) return false;
        for (; size_ < n; ++size_) new (data_ + size_) T(first[size_]);
        return true;
    }

    // Destroys the elements; the room stays for the next use.
    void clear() {
        while (size_ > 0) data_[--size_].~T();
    }

private:
    void free_all() {
        clear();
        release(data_, capacity_ * sizeof(T), kPurpose);
        data_ = nullptr;
        capacity_ = 0;
    }

    T* data_ = nullptr;
    size_t size_ = 0;
    size_t capacity_ = 0;
};

}  // namespace mv
