// Match finder over a sliding history of up to 4 MiB, in one of three forms.
// Hash chains (the best levels) link
// positions with equal four-byte hashes (three-byte chains grow too long on
// text over a window this large); the nearest position of each three-byte
// hash and of each byte pair is kept on the side for the short matches.
// The data lives in one buffer of at most two windows: when it is full the
// older window is dropped and every stored position moves down by one
// window, so positions fit in 32 bits however much data passes and a match
// never needs a wrap test. The chains are indexed by position modulo the
// chain table size, which is a power of two no larger than a window and
// grows with the data, so small inputs allocate little. Buckets (the middle
// levels) keep the last few positions of each hash in one cache line. The
// single-probe table (the fastest level) keeps one position per hash of the
// first five to eight bytes, in a table small enough to stay in the core's
// own cache; its parser asks and stores in one step (exchange) and keeps no
// short-match tables.
#pragma once
#include <cstddef>
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace mv {

class MatchFinder {
public:
    static constexpr uint32_t kNone = 0xFFFFFFFFu;

    // max_distance: the farthest match offered; hash_bits: 10..22 (fewer for
    // small streams); a match of nice_length ends a search. bucket_ways 0
    // links every position into hash chains; 1..kMaxWays keeps only that many
    // recent positions per hash, each beside its first four bytes, in one
    // cache line: a search reads one line and touches the history only for
    // candidates whose four bytes match (the fast levels).
    void configure(uint32_t max_distance, uint32_t hash_bits, uint32_t nice_length, uint32_t bucket_ways = 0);
    static constexpr uint32_t kMaxWays = 8;
    // The single-probe form: hash_bits 10..22 (fewer for small streams),
    // hash_bytes 5..8 bytes hashed. find() and find_pair() are not used.
    void configure_single(uint32_t max_distance, uint32_t hash_bits, uint32_t hash_bytes);
    uint32_t max_distance() const { return max_distance_; }

    // Forgets all data (the start of a non-solid stream).
    void reset();

    // Room for more data without dropping history: appending more than this
    // first needs slide().
    uint32_t free_space() const { return capacity_limit() - end_; }
    // Drops the oldest window of history; only valid when free_space() is 0.
    void slide();
    // Appends data (at most free_space() bytes). expected_total hints how much
    // this stream will hold so the tables are sized once.
    void append(const uint8_t* data, uint32_t size, uint64_t expected_total);

    const uint8_t* data() const { return buffer_.data(); }
    uint32_t end() const { return end_; }

    // Adds the positions below pos (those with four bytes behind them) to
    // the chains.
    void insert_up_to(uint32_t pos);
    // Leaves the positions below pos out of the chains (the fast level's
    // way through long matches).
    void skip_to(uint32_t pos) {
        if (pos > inserted_) inserted_ = std::min(pos, end_ >= 4 ? end_ - 3 : 0u);
    }

    // Longest matches at pos against earlier positions: calls visit(length,
    // distance) for every improvement in length of at least min_length,
    // nearest first, looking at most max_chain chain links deep. max_length
    // bounds the length (and pos + max_length must not pass end()).
    template <typename Visit>
    void find(uint32_t pos, uint32_t max_length, uint32_t min_length, uint32_t max_chain, Visit&& visit) const;

    // Single-probe form. A position can be hashed when hash_bytes() bytes
    // from it lie below end(). exchange stores pos under its hash and returns
    // the position stored there before, or kNone (also when the eight more
    // bits of hash kept beside it differ, so a false candidate rarely costs
    // a read of the history); the caller compares the bytes. store only
    // stores.
    uint32_t hash_bytes() const { return hash_bytes_; }
    uint32_t exchange(uint32_t pos) {
        const uint64_t h = hash_n(pos);
        uint32_t& slot = head_[h >> kTagBits];
        const uint32_t before = slot;
        const uint32_t tag = static_cast<uint32_t>(h & kTagMask) << kSlotPosBits;
        slot = pos | tag;
        return (before & ~kSlotPosMask) == tag && before != kNone ? before & kSlotPosMask : kNone;
    }
    void store(uint32_t pos) {
        const uint64_t h = hash_n(pos);
        head_[h >> kTagBits] = pos | static_cast<uint32_t>(h & kTagMask) << kSlotPosBits;
    }
    // Asks for pos's slot ahead of its exchange.
    void prefetch_slot(uint32_t pos) const { __builtin_prefetch(&head_[hash_n(pos) >> kTagBits], 1); }
    // The parser has passed every position below pos (stored or skipped):
    // the insertions that history or a larger table need start there.
    void passed(uint32_t pos) {
        if (pos > inserted_) inserted_ = std::min(pos, hashable_end());
    }
    uint32_t load4(uint32_t pos) const {
        uint32_t v;
        std::memcpy(&v, buffer_.data() + pos, 4);
        return v;
    }

    // Nearest earlier position with the same two bytes, or kNone.
    uint32_t find_pair(uint32_t pos) const {
        uint32_t c = pair_head_.empty() ? kNone : pair_head_[pair_key(pos)];
        return c;
    }

    // Bytes equal at a and b, at most max_length.
    uint32_t match_length(uint32_t a, uint32_t b, uint32_t max_length) const {
        const uint8_t* p = buffer_.data() + a;
        const uint8_t* q = buffer_.data() + b;
        uint32_t n = 0;
        while (n + 8 <= max_length) {
            uint64_t x, y;
            std::memcpy(&x, p + n, 8);
            std::memcpy(&y, q + n, 8);
            if (x != y) {
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
                return n + static_cast<uint32_t>(__builtin_ctzll(x ^ y) >> 3);
#else
                break;
#endif
            }
            n += 8;
        }
        while (n < max_length && p[n] == q[n]) ++n;
        return n;
    }

private:
    uint32_t capacity_limit() const { return 2 * window_; }
    uint32_t hash4(uint32_t pos) const {
        const uint8_t* p = buffer_.data() + pos;
        uint32_t v = (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
                     (static_cast<uint32_t>(p[2]) << 8) | p[3];
        return (v * 2654435761u) >> (32 - hash_bits_);
    }
    uint32_t hash3(uint32_t pos) const {
        const uint8_t* p = buffer_.data() + pos;
        uint32_t v = (static_cast<uint32_t>(p[0]) << 16) | (static_cast<uint32_t>(p[1]) << 8) | p[2];
        return (v * 2654435761u) >> (32 - kHash3Bits);
    }
    static constexpr uint32_t kHash3Bits = 16;
    uint32_t pair_key(uint32_t pos) const {
        return (static_cast<uint32_t>(buffer_[pos]) << 8) | buffer_[pos + 1];
    }
    // Hash of the first hash_bytes_ bytes (the buffer keeps 16 bytes of
    // slack behind its end, so the eight-byte load stays inside it): the
    // slot above kTagBits more bits kept as the tag. A slot holds a position
    // in its low 24 bits (the buffer is at most two windows and a little)
    // and the tag above it.
    static constexpr uint32_t kTagBits = 8;
    static constexpr uint64_t kTagMask = (1u << kTagBits) - 1;
    static constexpr uint32_t kSlotPosBits = 24;
    static constexpr uint32_t kSlotPosMask = (1u << kSlotPosBits) - 1;
    uint64_t hash_n(uint32_t pos) const {
        uint64_t v;
        std::memcpy(&v, buffer_.data() + pos, 8);
        return ((v << (64 - 8 * hash_bytes_)) * 0x9E3779B97F4A7C15ull) >> (64 - hash_bits_ - kTagBits);
    }
    uint32_t hashable_end() const {
        const uint32_t need = single_ ? hash_bytes_ - 1 : 3;
        return end_ > need ? end_ - need : 0;
    }
    void grow_chains(uint64_t wanted);
    void insert_one(uint32_t pos);
    // One bucket: the newest position first; tag = its first four bytes.
    struct alignas(64) Bucket {
        uint32_t pos[kMaxWays];
        uint32_t tag[kMaxWays];
    };
    template <typename Visit>
    void find_in_bucket(uint32_t pos, uint32_t max_length, uint32_t best, Visit&& visit) const;

    std::vector<uint8_t> buffer_;
    std::vector<uint32_t> head_;
    std::vector<uint32_t> chain_;
    std::vector<uint32_t> pair_head_;
    std::vector<uint32_t> head3_;
    std::vector<Bucket> buckets_;
    uint32_t ways_ = 0;
    bool single_ = false;
    uint32_t hash_bytes_ = 4;
    uint32_t chain_mask_ = 0;
    uint32_t window_ = 0x400000;
    uint32_t max_distance_ = 0;
    uint32_t hash_bits_ = 16;
    uint32_t configured_hash_bits_ = 16;
    uint32_t nice_length_ = 32;
    uint32_t end_ = 0;
    uint32_t inserted_ = 0;  // positions below this are in the chains
};

template <typename Visit>
void MatchFinder::find(uint32_t pos, uint32_t max_length, uint32_t min_length, uint32_t max_chain,
                       Visit&& visit) const {
    if (max_length < 3 || pos + 4 > end_ || (head_.empty() && buckets_.empty())) return;
    const uint8_t* base = buffer_.data();
    uint32_t best = min_length > 3 ? min_length - 1 : 2;
    if (best >= max_length) return;
    uint32_t near = head3_[hash3(pos)];
    if (near != kNone && near < pos && pos - near <= max_distance_ && base[near] == base[pos] &&
        base[near + 1] == base[pos + 1] && base[near + 2] == base[pos + 2]) {
        uint32_t len = match_length(near, pos, max_length);
        if (len > best) {
            best = len;
            visit(len, pos - near);
            if (len >= nice_length_ || len >= max_length) return;
        }
    }
    if (ways_ != 0) {
        find_in_bucket(pos, max_length, best, visit);
        return;
    }
    uint32_t cand = head_[hash4(pos)];
    uint32_t chain = max_chain;
    while (cand != kNone && chain-- > 0) {
        if (cand >= pos) break;
        uint32_t distance = pos - cand;
        if (distance > max_distance_) break;
        if (base[cand + best] == base[pos + best] && base[cand] == base[pos]) {
            uint32_t len = match_length(cand, pos, max_length);
            if (len > best) {
                best = len;
                visit(len, distance);
                if (len >= nice_length_ || len >= max_length) break;
            }
        }
        uint32_t next = chain_[cand & chain_mask_];
        if (next == kNone || next >= cand) break;
        cand = next;
    }
}

template <typename Visit>
void MatchFinder::find_in_bucket(uint32_t pos, uint32_t max_length, uint32_t best, Visit&& visit) const {
    const Bucket& b = buckets_[hash4(pos)];
    // The next position's bucket is wanted next (search or insertion).
    if (pos + 5 <= end_) __builtin_prefetch(&buckets_[hash4(pos + 1)]);
    const uint32_t here = load4(pos);
    for (uint32_t w = 0; w < ways_; ++w) {
        const uint32_t cand = b.pos[w];
        if (cand >= pos) break;  // kNone, or the empty ways behind
        if (b.tag[w] != here) continue;
        const uint32_t distance = pos - cand;
        if (distance > max_distance_) break;
        const uint32_t len = match_length(cand, pos, max_length);
        if (len > best) {
            best = len;
            visit(len, distance);
            if (len >= nice_length_ || len >= max_length) break;
        }
    }
}

}  // namespace mv
