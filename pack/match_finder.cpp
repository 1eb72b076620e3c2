// See match_finder.h. The slide costs one pass over the hash and chain
// tables per 4 MiB of input; the chains are rebuilt from the kept history only
// when a growing stream outgrows the chain table.
#include "pack/match_finder.h"

#include <algorithm>
#include <cstring>

namespace mv {

void MatchFinder::configure(uint32_t max_distance, uint32_t hash_bits, uint32_t nice_length) {
    max_distance_ = std::min(max_distance, window_ - 1);
    configured_hash_bits_ = std::clamp<uint32_t>(hash_bits, 10, 22);
    nice_length_ = nice_length;
}

void MatchFinder::reset() {
    end_ = 0;
    inserted_ = 0;
    head_.clear();
    chain_.clear();
    pair_head_.clear();
    head3_.clear();
    chain_mask_ = 0;
}

void MatchFinder::grow_chains(uint64_t wanted) {
    uint64_t size = 1024;
    while (size < wanted && size < window_) size *= 2;
    if (size <= chain_mask_ + 1u && !chain_.empty()) return;
    // Hash table scaled to the data, at most the configured size.
    uint32_t bits = 10;
    while (bits < configured_hash_bits_ && (1ull << bits) < size) ++bits;
    hash_bits_ = bits;
    head_.assign(size_t{1} << hash_bits_, kNone);
    chain_.assign(static_cast<size_t>(size), kNone);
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
    if (chain_.empty() || wanted > chain_mask_ + 1u) grow_chains(wanted);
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
    move_down(head_);
    move_down(chain_);
    move_down(pair_head_);
    move_down(head3_);
}

void MatchFinder::insert_one(uint32_t pos) {
    pair_head_[pair_key(pos)] = pos;
    head3_[hash3(pos)] = pos;
    uint32_t h = hash4(pos);
    chain_[pos & chain_mask_] = head_[h];
    head_[h] = pos;
}

void MatchFinder::insert_up_to(uint32_t pos) {
    // A position needs four bytes behind it to be hashed; the last three wait
    // until more data arrives (the next entry of a solid stream).
    uint32_t stop = std::min(pos, end_ >= 4 ? end_ - 3 : 0);
    while (inserted_ < stop) insert_one(inserted_++);
}

}  // namespace mv
