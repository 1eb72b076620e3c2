// The text model's heap: one block of memory with a text area growing up from
// its start and an area of 12-byte units at its end, handed out in 38 size
// classes with a free list each. Records refer to each other by 32-bit
// offsets from the heap start (0 means none), so the heap's layout and its
// accounting are the same on 32- and 64-bit hosts: when memory counts as used
// up decides when the model restarts, and encoder and decoder must agree.
//
// The common allocations (a context from the high end, a block from its free
// list or the low end) are inline; the rare path, the glue pass and the block
// splitting live in the .cpp.
#pragma once
#include <cstdint>
#include <cstring>

namespace mv {

// Unaligned native-order field access: records sit at 6- and 12-byte steps.
inline uint32_t ppm_load16(const uint8_t* p) {
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}
inline uint32_t ppm_load32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
inline void ppm_store16(uint8_t* p, uint32_t v) {
    uint16_t w = static_cast<uint16_t>(v);
    std::memcpy(p, &w, 2);
}
inline void ppm_store32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }

constexpr uint32_t kPpmUnitSize = 12;
constexpr unsigned kPpmUnitClasses = 38;

// Units per class (1, 2, 3, 4, 6, 8, ... 128) and the smallest class that
// holds k units at [k - 1].
struct PpmUnitTables {
    uint8_t index_to_units[kPpmUnitClasses];
    uint8_t units_to_index[128];
};
const PpmUnitTables& ppm_unit_tables();

class PpmSubAllocator {
public:
    PpmSubAllocator();
    ~PpmSubAllocator();
    PpmSubAllocator(const PpmSubAllocator&) = delete;
    PpmSubAllocator& operator=(const PpmSubAllocator&) = delete;

    // Makes the heap `size` bytes large; an existing heap of that size stays.
    // False when the memory cannot be had (the heap is then gone).
    bool make_heap(uint32_t size);
    void free_heap();
    bool has_heap() const { return base_ != nullptr; }
    uint32_t heap_size() const { return size_; }

    // Empties the heap: all free lists empty, the text area at the start and
    // 7/8 of the heap (in whole units) as the units area at the end.
    void reset();

    uint8_t* at(uint32_t ref) const { return base_ + ref; }
    uint32_t ref(const uint8_t* p) const { return static_cast<uint32_t>(p - base_); }

    // A context's unit: high end of the free area, else class 0's list, else
    // the rare path. 0 when memory is used up.
    uint32_t alloc_context() {
        if (hi_unit != lo_unit) return hi_unit -= kPpmUnitSize;
        if (free_list_[0] != 0) return remove_node(0);
        return alloc_units_rare(0);
    }
    // A block of class `index`: its free list, else the low end of the free
    // area, else the rare path. 0 when memory is used up.
    uint32_t alloc_units(unsigned index) {
        if (free_list_[index] != 0) return remove_node(index);
        const uint32_t bytes = kPpmUnitSize * tables_.index_to_units[index];
        if (bytes <= hi_unit - lo_unit) {
            const uint32_t r = lo_unit;
            lo_unit += bytes;
            return r;
        }
        return alloc_units_rare(index);
    }
    // Grows a block of `old_units` units by one; the contents move when the
    // class changes. 0 when memory is used up (the old block is kept).
    uint32_t expand_units(uint32_t old_ref, unsigned old_units);
    // Shrinks a block of `old_units` to `new_units` units.
    uint32_t shrink_units(uint32_t old_ref, unsigned old_units, unsigned new_units);
    void free_units(uint32_t block, unsigned units) {
        insert_node(block, tables_.units_to_index[units - 1]);
    }

    // Layout positions (offsets from the heap start).
    uint32_t text = 0;         // next byte of the text area
    uint32_t units_start = 0;  // start of the units area = limit of the text area
    uint32_t lo_unit = 0;      // free area between lo_unit and hi_unit
    uint32_t hi_unit = 0;
    // The last offset at which a 12-byte record still lies inside the
    // allocation (the allocation has one unit more than this).
    uint32_t heap_end = 0;
    // Bytes of the allocation: every record read must end at or before it.
    uint32_t alloc_size = 0;

    // Rare-path events since the heap was made (for tests and statistics).
    uint32_t glue_passes = 0;
    uint32_t text_area_takes = 0;

private:
    void insert_node(uint32_t block, unsigned index) {
        ppm_store32(base_ + block + 4, free_list_[index]);
        free_list_[index] = block;
        nonempty_ |= uint64_t{1} << index;
    }
    uint32_t remove_node(unsigned index) {
        const uint32_t block = free_list_[index];
        free_list_[index] = ppm_load32(base_ + block + 4);
        if (free_list_[index] == 0) nonempty_ &= ~(uint64_t{1} << index);
        return block;
    }
    void split_block(uint32_t block, unsigned old_index, unsigned new_index);
    void glue_free_blocks();
    uint32_t alloc_units_rare(unsigned index);

    const PpmUnitTables& tables_;
    uint8_t* base_ = nullptr;
    uint32_t size_ = 0;
    uint32_t glue_count_ = 0;
    uint32_t free_list_[kPpmUnitClasses] = {};
    // Bit i set while free_list_[i] is not empty: the rare path finds the
    // next larger non-empty class without scanning the lists.
    uint64_t nonempty_ = 0;
};

}  // namespace mv
