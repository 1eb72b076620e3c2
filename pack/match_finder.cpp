// See match_finder.h. The slide costs one pass over the hash and chain
// tables per 4 MiB of input; the chains are rebuilt from the kept history only
// when a growing stream outgrows the chain table.
#include "pack/match_finder.h"

#include <algorithm>
#include <cstring>

namespace mv {

void MatchFinder::configure(uint32_t max_distance, uint32_t hash_bits, uint32_t nice_length,
                            uint32_t bucket_ways) {
    ways_ = std::min(bucket_ways, kMaxWays);
    single_ = false;
    hash_bytes_ = 4;
    max_distance_ = std::min(max_distance, window_ - 1);
    configured_hash_bits_ = std::clamp<uint32_t>(hash_bits, 10, 22);
    nice_length_ = nice_length;
}

void MatchFinder::configure_single(uint32_t max_distance, uint32_t hash_bits, uint32_t hash_bytes) {
    configure(max_distance, hash_bits, 0, 0);
    single_ = true;
    hash_bytes_ = std::clamp<uint32_t>(hash_bytes, 4, 8);
}

void MatchFinder::reset() {
    end_ = 0;
    inserted_ = 0;
    head_.clear();
    chain_.clear();
    buckets_.clear();
    pair_head_.clear();
    head3_.clear();
    chain_mask_ = 0;
}

void MatchFinder::grow_chains(uint64_t wanted) {
    uint64_t size = 1024;
    while (size < wanted && size < window_) size *= 2;
    if (size <= chain_mask_ + 1u && (!chain_.empty() || !buckets_.empty() || (single_ && !head_.empty()))) return;
    // Hash table scaled to the data, at most the configured size.
    uint32_t bits = 10;
    while (bits < configured_hash_bits_ && (1ull << bits) < size) ++bits;
    hash_bits_ = bits;
    if (single_) {
        // One position per hash, no chains and no short-match tables.
        head_.assign(size_t{1} << hash_bits_, kNone);
        chain_mask_ = static_cast<uint32_t>(size - 1);
        uint32_t upto = inserted_;
        inserted_ = 0;
        insert_up_to(upto);
        return;
    }
    if (ways_ != 0) {
        // A bucket holds several positions: a quarter of the heads suffices.
        hash_bits_ = std::max<uint32_t>(10, bits - 2);
        Bucket empty;
        std::fill(std::begin(empty.pos), std::end(empty.pos), kNone);
        std::fill(std::begin(empty.tag), std::end(empty.tag), 0u);
        buckets_.assign(size_t{1} << hash_bits_, empty);
        head_.clear();
        chain_.clear();
    } else {
        head_.assign(size_t{1} << hash_bits_, kNone);
        chain_.assign(static_cast<size_t>(size), kNone);
    }
    chain_mask_ = static_cast<uint32_t>(size - 1);
    pair_head_.assign(65536, kNone);
    head3_.assign(size_t{1} << kHash3Bits, kNone);
    // Re-insert what is already there.
    uint32_t upto = inserted_;
    inserted_ = 0;
    insert_up_to(upto);
}

void MatchFinder::append(const uint8_t* data, uint32_t size, uint64_t expected_total) {
    uint64_t wanted = std::max<uint64_t>(expected_total, static_cast<uint64_t>(end_) + size);
    if ((chain_.empty() && buckets_.empty() && head_.empty()) || wanted > chain_mask_ + 1u) grow_chains(wanted);
    uint64_t cap = std::min<uint64_t>(std::max<uint64_t>(wanted, static_cast<uint64_t>(end_) + size) + 16,
                                      capacity_limit() + 16);
    if (buffer_.size() < cap) {
        uint64_t grown = std::min<uint64_t>(2 * static_cast<uint64_t>(buffer_.size()), capacity_limit() + 16);
        buffer_.resize(static_cast<size_t>(std::max(cap, grown)));
    }
    if (size != 0) std::memcpy(buffer_.data() + end_, data, size);
    end_ += size;
}

void MatchFinder::slide() {
    const uint32_t w = window_;
    std::memmove(buffer_.data(), buffer_.data() + w, end_ - w);
    end_ -= w;
    inserted_ = inserted_ > w ? inserted_ - w : 0;
    auto move_down = [w](std::vector<uint32_t>& table) {
        for (uint32_t& v : table) v = (v != kNone && v >= w) ? v - w : kNone;
    };
    if (single_) {
        // Slots keep a tag above the position.
        for (uint32_t& v : head_) {
            const uint32_t at = v & kSlotPosMask;
            v = (v != kNone && at >= w && at < kSlotPosMask) ? v - w : kNone;
        }
    } else {
        move_down(head_);
    }
    move_down(chain_);
    move_down(pair_head_);
    move_down(head3_);
    for (Bucket& b : buckets_) {
        for (uint32_t& v : b.pos) v = (v != kNone && v >= w) ? v - w : kNone;
    }
}

void MatchFinder::insert_one(uint32_t pos) {
    if (single_) {
        store(pos);
        return;
    }
    pair_head_[pair_key(pos)] = pos;
    head3_[hash3(pos)] = pos;
    uint32_t h = hash4(pos);
    if (ways_ != 0) {
        // All ways move down by one (a fixed-size move the compiler keeps
        // in registers); ways beyond ways_ are never read.
        Bucket& b = buckets_[h];
        static_assert(kMaxWays == 8, "the move below is written out for eight ways");
        const uint32_t p0 = b.pos[0], p1 = b.pos[1], p2 = b.pos[2], p3 = b.pos[3], p4 = b.pos[4], p5 = b.pos[5],
                       p6 = b.pos[6];
        const uint32_t t0 = b.tag[0], t1 = b.tag[1], t2 = b.tag[2], t3 = b.tag[3], t4 = b.tag[4], t5 = b.tag[5],
                       t6 = b.tag[6];
        b.pos[1] = p0, b.pos[2] = p1, b.pos[3] = p2, b.pos[4] = p3, b.pos[5] = p4, b.pos[6] = p5, b.pos[7] = p6;
        b.tag[1] = t0, b.tag[2] = t1, b.tag[3] = t2, b.tag[4] = t3, b.tag[5] = t4, b.tag[6] = t5, b.tag[7] = t6;
        b.pos[0] = pos;
        b.tag[0] = load4(pos);
        return;
    }
    chain_[pos & chain_mask_] = head_[h];
    head_[h] = pos;
}

void MatchFinder::insert_up_to(uint32_t pos) {
    // A position needs four bytes behind it to be hashed; the last three wait
    // until more data arrives (the next entry of a solid stream).
    uint32_t stop = std::min(pos, hashable_end());
    if (ways_ != 0) {
        // The buckets are far apart in memory: ask for a few ahead.
        constexpr uint32_t kAhead = 8;
        const uint32_t limit = end_ >= 4 + kAhead ? end_ - 3 - kAhead : 0;
        while (inserted_ < stop) {
            if (inserted_ < limit) __builtin_prefetch(&buckets_[hash4(inserted_ + kAhead)], 1);
            insert_one(inserted_++);
        }
        return;
    }
    while (inserted_ < stop) insert_one(inserted_++);
}

}  // namespace mv
