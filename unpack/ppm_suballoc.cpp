// The heap's rare paths: gluing adjacent free blocks, splitting larger blocks,
// taking memory from the text area, and moving blocks between classes. Their
// order of list operations is part of the memory accounting (it decides which
// block a later allocation gets, hence fragmentation, hence when memory runs
// out), so it follows one fixed sequence.
#include "unpack/ppm_suballoc.h"

#include "common/allocation_hook.h"


namespace mv {
namespace {

constexpr PpmUnitTables make_unit_tables() {
    PpmUnitTables t{};
    unsigned k = 0;
    for (unsigned i = 0; i < kPpmUnitClasses; ++i) {
        // Four classes in steps of 1, four of 2, four of 3, then steps of 4.
        unsigned step = i >= 12 ? 4 : (i >> 2) + 1;
        do {
            t.units_to_index[k++] = static_cast<uint8_t>(i);
        } while (--step != 0);
        t.index_to_units[i] = static_cast<uint8_t>(k);
    }
    return t;
}

constexpr PpmUnitTables kUnitTables = make_unit_tables();
static_assert(kUnitTables.index_to_units[kPpmUnitClasses - 1] == 128, "largest class holds 128 units");
static_assert(kUnitTables.index_to_units[12] == 28, "classes 12.. grow in steps of 4");

// Free blocks carry this stamp in their first 16 bits while the glue pass
// runs. A live record never starts with it: a context starts with its symbol
// count (1..256), a symbol array with a symbol and its frequency (at most 128).
constexpr uint32_t kFreeStamp = 0xFFFF;
// Marks the end of the free area and of the heap for the glue pass.
constexpr uint32_t kGuardStamp = 0;

unsigned lowest_bit(uint64_t v) {
#if defined(__GNUC__)
    return static_cast<unsigned>(__builtin_ctzll(v));
#else
    unsigned i = 0;
    while ((v & 1) == 0) {
        v >>= 1;
        ++i;
    }
    return i;
#endif
}

}  // namespace

const PpmUnitTables& ppm_unit_tables() { return kUnitTables; }

PpmSubAllocator::PpmSubAllocator() : tables_(kUnitTables) {}

PpmSubAllocator::~PpmSubAllocator() { free_heap(); }

bool PpmSubAllocator::make_heap(uint32_t size) {
    if (base_ != nullptr && size == size_) return true;
    free_heap();
    // One unit more than the heap, so that a record at the heap end stays
    // inside the allocation, and room for the glue pass's end guard.
    const uint32_t bytes = size / kPpmUnitSize * kPpmUnitSize + kPpmUnitSize;
    base_ = static_cast<uint8_t*>(allocate(bytes, MemoryPurpose::TextModel));
    if (base_ == nullptr) return false;
    size_ = size;
    glue_passes = text_area_takes = 0;
    alloc_size = bytes;
    heap_end = bytes - kPpmUnitSize;
    return true;
}

void PpmSubAllocator::free_heap() {
    release(base_, alloc_size, MemoryPurpose::TextModel);
    base_ = nullptr;
    size_ = 0;
    alloc_size = 0;
    heap_end = 0;
    text = units_start = lo_unit = hi_unit = 0;
}

void PpmSubAllocator::reset() {
    std::memset(free_list_, 0, sizeof free_list_);
    nonempty_ = 0;
    const uint32_t units_bytes = kPpmUnitSize * (size_ / 8 / kPpmUnitSize * 7);
    text = 0;
    units_start = lo_unit = size_ - units_bytes;
    hi_unit = size_;
    glue_count_ = 0;
    // The units area ends at size_; the allocation has at least 4 bytes more.
    ppm_store16(base_ + size_, kGuardStamp);
}

uint32_t PpmSubAllocator::expand_units(uint32_t old_ref, unsigned old_units) {
    const unsigned i0 = tables_.units_to_index[old_units - 1];
    const unsigned i1 = tables_.units_to_index[old_units];
    if (i0 == i1) return old_ref;
    const uint32_t r = alloc_units(i1);
    if (r != 0) {
        std::memcpy(base_ + r, base_ + old_ref, old_units * kPpmUnitSize);
        insert_node(old_ref, i0);
    }
    return r;
}

uint32_t PpmSubAllocator::shrink_units(uint32_t old_ref, unsigned old_units, unsigned new_units) {
    const unsigned i0 = tables_.units_to_index[old_units - 1];
    const unsigned i1 = tables_.units_to_index[new_units - 1];
    if (i0 == i1) return old_ref;
    if (free_list_[i1] != 0) {
        const uint32_t r = remove_node(i1);
        std::memcpy(base_ + r, base_ + old_ref, new_units * kPpmUnitSize);
        insert_node(old_ref, i0);
        return r;
    }
    split_block(old_ref, i0, i1);
    return old_ref;
}

// Keeps the first new_index-class part of the block and returns the rest to
// the free lists: one piece if its size is a class size, else the largest
// smaller class size plus the remaining 1..3 units.
void PpmSubAllocator::split_block(uint32_t block, unsigned old_index, unsigned new_index) {
    const unsigned rest = tables_.index_to_units[old_index] - tables_.index_to_units[new_index];
    const uint32_t piece = block + kPpmUnitSize * tables_.index_to_units[new_index];
    unsigned i = tables_.units_to_index[rest - 1];
    if (tables_.index_to_units[i] != rest) {
        const unsigned k = tables_.index_to_units[--i];
        insert_node(piece + kPpmUnitSize * k, rest - k - 1);
    }
    insert_node(piece, i);
}

// Collects every free block into one list, merges each with the free blocks
// that follow it directly in memory, and hands the merged blocks back to the
// free lists. Field layout of a listed block: stamp (16 bits), unit count (16
// bits), next, previous. Offset 0 (the first text byte, never a unit) serves
// as the list head.
void PpmSubAllocator::glue_free_blocks() {
    uint8_t* const base = base_;
    ++glue_passes;
    uint32_t head_next = 0;
    uint32_t head_prev = 0;
    auto next_of = [&](uint32_t n) { return n == 0 ? head_next : ppm_load32(base + n + 4); };
    auto set_next = [&](uint32_t n, uint32_t v) {
        if (n == 0)
            head_next = v;
        else
            ppm_store32(base + n + 4, v);
    };
    auto set_prev = [&](uint32_t n, uint32_t v) {
        if (n == 0)
            head_prev = v;
        else
            ppm_store32(base + n + 8, v);
    };
    auto unlink = [&](uint32_t n) {
        const uint32_t next = ppm_load32(base + n + 4);
        const uint32_t prev = ppm_load32(base + n + 8);
        set_next(prev, next);
        set_prev(next, prev);
    };

    if (lo_unit != hi_unit) ppm_store16(base + lo_unit, kGuardStamp);

    nonempty_ = 0;
    for (unsigned i = 0; i < kPpmUnitClasses; ++i) {
        uint32_t n = free_list_[i];
        free_list_[i] = 0;
        while (n != 0) {
            const uint32_t following = ppm_load32(base + n + 4);
            const uint32_t first = head_next;
            ppm_store32(base + n + 4, first);
            ppm_store32(base + n + 8, 0);
            set_prev(first, n);
            head_next = n;
            ppm_store16(base + n, kFreeStamp);
            ppm_store16(base + n + 2, tables_.index_to_units[i]);
            n = following;
        }
    }
    (void)head_prev;

    for (uint32_t n = head_next; n != 0; n = next_of(n)) {
        uint32_t units = ppm_load16(base + n + 2);
        for (;;) {
            const uint32_t after = n + units * kPpmUnitSize;
            if (ppm_load16(base + after) != kFreeStamp) break;
            const uint32_t merged = units + ppm_load16(base + after + 2);
            if (merged >= 0x10000) break;
            unlink(after);
            units = merged;
            ppm_store16(base + n + 2, units);
        }
    }

    while (head_next != 0) {
        uint32_t n = head_next;
        unlink(n);
        unsigned units = ppm_load16(base + n + 2);
        for (; units > 128; units -= 128, n += 128 * kPpmUnitSize) insert_node(n, kPpmUnitClasses - 1);
        unsigned i = tables_.units_to_index[units - 1];
        if (tables_.index_to_units[i] != units) {
            const unsigned k = units - tables_.index_to_units[--i];
            insert_node(n + (units - k) * kPpmUnitSize, k - 1);
        }
        insert_node(n, i);
    }
}

uint32_t PpmSubAllocator::alloc_units_rare(unsigned index) {
    if (glue_count_ == 0) {
        glue_count_ = 255;
        glue_free_blocks();
        if (free_list_[index] != 0) return remove_node(index);
    }
    const uint64_t larger = nonempty_ & ~((uint64_t{2} << index) - 1);
    if (larger == 0) {
        --glue_count_;
        const uint32_t bytes = kPpmUnitSize * tables_.index_to_units[index];
        if (units_start - text > bytes) {
            units_start -= bytes;
            ++text_area_takes;
            return units_start;
        }
        return 0;
    }
    const unsigned i = lowest_bit(larger);
    const uint32_t block = remove_node(i);
    split_block(block, i, index);
    return block;
}

}  // namespace mv
