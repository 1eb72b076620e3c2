// The parser half of the LZ encoder. At each position it weighs the recent
// distances (symbols 258 and 259..262), the hash-chain matches (271..298) and
// a two-byte near match (263..270) by the bits they save over coding the same
// bytes as literals, using prices taken from the code lengths of the previous
// chunk, and looks one or two positions ahead before it commits (lazy
// evaluation). It keeps the same
// recent-distance state the decoder keeps, so each choice is coded exactly as
// the decoder will replay it; the block coder turns the symbols into bits.
#include "pack/lz_encoder.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include "pack/cpu_tokens.h"
#include "pack/entropy_estimate.h"
#include "pack/filter_forward.h"
#include "pack/filter_programs.h"
#include "pack/huffman_builder.h"
#include "pack/lz_filter_record.h"
#include "pack/match_finder.h"

namespace mv {

using namespace lzcodes;

namespace {

// The decoder flushes its window only when fewer than 260 bytes are free
// before a symbol, so one symbol may write at most 259 bytes without reaching
// the bytes it has not yet written out (a decoder that does not guard against
// that loses a whole window of output). We never write a symbol that copies
// more than 257 bytes: plain matches are cut to 257 whatever their distance
// bonus, repeat lengths top out at 257 anyway, and 258 repeats a length we
// wrote. 257 is also the longest length both length codes can express at
// every distance, so no choice is ever lost to the cap.
constexpr uint32_t kMaxMatchLength = 257;
// Bytes of input the parser keeps ahead of its position before more data has
// arrived: the longest match plus the lazy look-ahead, rounded up.
constexpr uint32_t kLookahead = 512;
constexpr int32_t kForce = 1 << 24;  // value bonus of a forced symbol kind

struct LevelParams {
    uint32_t max_chain;
    uint32_t nice_length;
    uint32_t lazy;         // positions looked ahead
    uint32_t good_length;  // a current match this long shortens the look-ahead search
    uint32_t max_lazy;     // a current match this long is taken without looking ahead
    uint32_t hash_bits;
    uint32_t chunk_symbols;
    uint32_t max_insert;   // positions inside a longer match stay out of the chains
    // After this many literals in a row (0: never) the parser searches only
    // every second position, then every third...: data that does not pack
    // costs little time. The positions between still go into the chains,
    // so data that comes back later is found again.
    uint32_t skip_after;
    // 0: hash chains max_chain deep; else buckets of this many recent
    // positions per hash (see MatchFinder::configure).
    uint32_t bucket_ways;
    // Non-zero: the single-probe parse (parse_fast) with a table of one
    // position per hash of this many bytes; skip_after then counts the
    // failed probes after which every second, third... position is probed.
    uint32_t probe_bytes;
    // Non-zero: the block split's trials and the parser's prices come from
    // the counts' entropy instead of built Huffman codes.
    uint32_t entropy_trials;
};

// Level 1 probes one position per hash of five bytes (parse_fast): the
// recent distances first, short matches' positions all stored, no look-ahead
// (one position of it, for matches under 32, cost a fifth more time for
// 1.2% of size); its trials and prices come from entropy. Levels 2 and 3 find matches in buckets (one
// cache line per hash: the search costs about one memory access per
// position) and take the best match at each position as it comes; they
// skip through literal runs. Both keep eight recent positions per hash;
// level 2 also looks one position ahead; level 3 (the default) weighs its
// trials by entropy too (as fast and 0.01% smaller on the corpus). Levels 4 and 5 walk hash chains
// and look two positions ahead. Measured on the corpus (docs/performance.md
// "Packing the corpus").
constexpr LevelParams kLevels[6] = {
    {0, 32, 0, 8, 32, 18, 16384, 16, 64, 0, 5, 1},     // (0 acts as 1)
    {0, 32, 0, 8, 32, 18, 16384, 16, 64, 0, 5, 1},     // 1: fast
    {0, 64, 1, 16, 32, 18, 16384, 257, 256, 8, 0, 0},  // 2
    {0, 64, 0, 8, 32, 18, 16384, 257, 512, 8, 0, 1},   // 3: normal
    {128, 257, 2, 64, 257, 20, 4096, 257, 0, 0, 0, 0}, // 4
    {256, 257, 2, 64, 257, 20, 4096, 257, 0, 0, 0, 0}, // 5: best
};

// The fastest level when a test forces a symbol kind: buckets of four.
constexpr LevelParams kForcedFast = {0, 32, 0, 8, 16, 18, 16384, 257, 64, 4, 0, 0};

struct Choice {
    uint32_t length = 0;
    uint32_t distance = 0;
    uint32_t symbol = 0;
    int32_t value = 0;  // bits saved over literals, in 1/16 bit
};

}  // namespace

// One filter application waiting for the parser to reach its block.
struct PlannedRecord {
    uint64_t start;  // offset in the entry
    uint32_t length;
    const LzFilter* filter;
    std::vector<uint8_t> program;
};

struct LzEncoder::State {
    LzEncoderOptions opt;
    LevelParams level;
    uint32_t base_chain = 0;
    MatchFinder finder;
    LzBlockCoder coder;
    uint32_t pos = 0;
    uint32_t recent[4] = {};
    uint32_t last_length = 0;
    uint32_t literal_run = 0;  // literals in a row before pos
    std::vector<LzToken> chunk;
    // A segment's parser hands its chunks here instead of to the coder.
    std::vector<LzToken>* sink = nullptr;
    // The coding pass of a segmented entry makes no choices: no prices.
    bool price_chunks = true;
    LzSegmentStats segment_stats;
    // Filters of the entry being coded, and the decoder's view of filters.
    std::vector<PlannedRecord> planned;
    size_t next_record = 0;
    int64_t origin = 0;  // finder position of the entry's first byte
    FilterNumbering numbering;
    uint64_t records_written = 0;
    // Prices in 1/16 bit.
    int32_t main_price[kMainSize];
    int32_t distance_price[kDistanceSize];
    int32_t repeat_price[kRepeatSize];
    int32_t literal_price = 8 * 16;
    int32_t low_price = 4 * 16;

    void default_prices() {
        for (int32_t& p : main_price) p = 8 * 16;
        for (int32_t& p : distance_price) p = 6 * 16;
        for (int32_t& p : repeat_price) p = 4 * 16;
        literal_price = 8 * 16;
        low_price = 4 * 16;
    }
    void reset_stream() {
        finder.reset();
        coder.reset();
        pos = 0;
        std::memset(recent, 0, sizeof(recent));
        last_length = 0;
        literal_run = 0;
        chunk.clear();
        numbering.reset();
        default_prices();
    }
    void setup(const LzEncoderOptions& options);
    void update_prices(const LzBlockCoder::Counts& counts);
    Choice best_at(uint32_t p, uint32_t chain);
    void records_before(int64_t at, uint32_t length);
    void emit_literal(uint32_t p);
    void emit(uint32_t p, const Choice& c);
    void follow(uint32_t symbol, uint32_t length, uint32_t distance);
    void parse(uint32_t limit);
    void parse_fast(uint32_t limit);
    void emit_literals(uint32_t from, uint32_t to) {
        for (uint32_t p = from; p < to; ++p) emit_literal(p);
    }
    void flush_chunk();
    // Segmented entries.
    void parse_segment(const uint8_t* data, size_t size, size_t index, uint32_t chain,
                       std::vector<LzToken>& out);
    void code_segment(uint64_t offset, const std::vector<LzToken>& tokens);
    void encode_segmented(const uint8_t* data, size_t size);
};

void LzEncoder::State::update_prices(const LzBlockCoder::Counts& counts) {
    uint32_t main[kMainSize];
    uint32_t dist[kDistanceSize];
    uint32_t rep[kRepeatSize];
    std::memcpy(main, counts.main, sizeof(main));
    std::memcpy(dist, counts.distance, sizeof(dist));
    std::memcpy(rep, counts.repeat, sizeof(rep));
    // Every symbol keeps a price: unseen ones cost like a rare one.
    uint8_t len[kMainSize];
    for (uint32_t& c : main) c = c * 4 + 1;
    for (uint32_t& c : dist) c = c * 4 + 1;
    for (uint32_t& c : rep) c = c * 4 + 1;
    if (level.entropy_trials != 0) {
        entropy_prices(main, kMainSize, kMaxCodeBits, main_price);
        uint64_t lit_bits = 0, lit_count = 0;
        for (uint32_t i = 0; i < 256; ++i) {
            lit_bits += static_cast<uint64_t>(main[i]) * static_cast<uint32_t>(main_price[i]);
            lit_count += main[i];
        }
        literal_price = static_cast<int32_t>(lit_bits / lit_count);
        entropy_prices(dist, kDistanceSize, kMaxCodeBits, distance_price);
        entropy_prices(rep, kRepeatSize, kMaxCodeBits, repeat_price);
        return;
    }
    build_code_lengths(main, kMainSize, kMaxCodeBits, len);
    uint64_t lit_bits = 0, lit_count = 0;
    for (uint32_t i = 0; i < kMainSize; ++i) {
        main_price[i] = len[i] * 16;
        if (i < 256) {
            lit_bits += static_cast<uint64_t>(main[i]) * len[i];
            lit_count += main[i];
        }
    }
    literal_price = static_cast<int32_t>(lit_bits * 16 / lit_count);
    build_code_lengths(dist, kDistanceSize, kMaxCodeBits, len);
    for (uint32_t i = 0; i < kDistanceSize; ++i) distance_price[i] = len[i] * 16;
    build_code_lengths(rep, kRepeatSize, kMaxCodeBits, len);
    for (uint32_t i = 0; i < kRepeatSize; ++i) repeat_price[i] = len[i] * 16;
}

Choice LzEncoder::State::best_at(uint32_t p, uint32_t chain) {
    Choice best;
    uint32_t end = finder.end();
    if (p + 2 > end) return best;
    uint32_t n = std::min(opt.max_match_length, end - p);
    finder.insert_up_to(p);
    // What the covered bytes would cost as literals, summed as far as asked.
    int32_t literal_sum[kMaxMatchLength + 1];
    uint32_t summed = 0;
    literal_sum[0] = 0;
    const uint8_t* bytes = finder.data() + p;
    auto as_literals = [&](uint32_t len) {
        for (; summed < len; ++summed) literal_sum[summed + 1] = literal_sum[summed] + main_price[bytes[summed]];
        return literal_sum[len];
    };
    auto consider = [&](uint32_t length, uint32_t distance, uint32_t symbol, int32_t value) {
        if (value > best.value) best = Choice{length, distance, symbol, value};
    };

    for (uint32_t i = 0; i < 4; ++i) {
        uint32_t d = recent[i];
        if (d == 0 || d > p || d > opt.max_distance) continue;
        bool seen = false;
        for (uint32_t j = 0; j < i; ++j) seen = seen || recent[j] == d;
        if (seen || bytes[0] != bytes[0 - static_cast<ptrdiff_t>(d)] ||
            bytes[1] != bytes[1 - static_cast<ptrdiff_t>(d)])
            continue;
        uint32_t len = finder.match_length(p - d, p, n);
        if (len < 2) continue;
        if (i == 0 && opt.use_last_match && last_length != 0 && len >= last_length) {
            consider(last_length, d, kLastMatch,
                     as_literals(last_length) - main_price[kLastMatch] +
                         (opt.force_last_match ? 2 * kForce : 0));
        }
        if (opt.use_repeats) {
            uint32_t c = length_code(len - 2);
            int32_t cost = main_price[kFirstRepeat + i] + repeat_price[c] + 16 * kLengthBits[c];
            consider(len, d, kFirstRepeat + i,
                     as_literals(len) - cost + (opt.force_repeats ? kForce : 0));
        }
    }

    finder.find(p, n, 3, chain, [&](uint32_t len, uint32_t d) {
        uint32_t bonus = length_bonus(d);
        if (len < 3 + bonus) return;
        uint32_t c = length_code(len - 3 - bonus);
        uint32_t dc = distance_code(d - 1);
        uint32_t e = kDistance.bits[dc];
        const int32_t field = dc >= kFirstLowDistanceCode ? static_cast<int32_t>(16 * (e - 4)) + low_price
                                                          : static_cast<int32_t>(16 * e);
        int32_t cost = main_price[kFirstLong + c] + 16 * kLengthBits[c] + distance_price[dc] + field;
        consider(len, d, kFirstLong + c, as_literals(len) - cost);
    });

    if (opt.use_short_matches) {
        uint32_t c = finder.find_pair(p);
        if (c != MatchFinder::kNone && c < p && p - c <= 256) {
            uint32_t d = p - c;
            uint32_t sc = short_code(d - 1);
            int32_t cost = main_price[kFirstShort + sc] + 16 * kShortBits[sc];
            consider(2, d, kFirstShort + sc, as_literals(2) - cost + (opt.force_short_matches ? kForce : 0));
        }
    }
    return best;
}

void LzEncoder::State::flush_chunk() {
    if (chunk.empty()) return;
    if (!price_chunks) {
        coder.add_chunk(chunk.data(), chunk.size());
    } else {
        // One count of the chunk serves the next prices and the block split.
        LzBlockCoder::Counts counts;
        counts.clear();
        LzBlockCoder::count_tokens(chunk.data(), chunk.size(), counts);
        update_prices(counts);
        if (sink) sink->insert(sink->end(), chunk.begin(), chunk.end());
        else coder.add_chunk(chunk.data(), chunk.size(), &counts);
    }
    chunk.clear();
}

// at: the entry offset of the symbol about to be written.
void LzEncoder::State::records_before(int64_t at, uint32_t length) {
    while (next_record < planned.size()) {
        const PlannedRecord& r = planned[next_record];
        if (static_cast<int64_t>(r.start) >= at + length) break;
        // The decoder's write position is at `at`: the block starts `start`
        // bytes ahead, fewer than one symbol's bytes, so it never lies beyond
        // what the decoder's next flush writes.
        const LzFilter& f = *r.filter;
        FilterSetup setup = filter_setup(f.type, r.length, f.channels, f.width, f.green);
        FilterRecordFields fields;
        numbering.assign(r.program, r.length, fields);
        fields.start = static_cast<uint32_t>(static_cast<int64_t>(r.start) - at);
        for (uint32_t i = 0; i < 7; ++i) fields.registers[i] = setup.registers[i];
        fields.register_mask = setup.register_mask;
        fields.user_data = setup.user_data;
        chunk.push_back(LzToken{coder.add_filter_record(filter_record_bytes(fields)), 0,
                                static_cast<uint16_t>(kFilterRecord)});
        ++records_written;
        ++next_record;
    }
}

void LzEncoder::State::emit_literal(uint32_t p) {
    if (next_record < planned.size()) records_before(static_cast<int64_t>(p) - origin, 1);
    chunk.push_back(LzToken{0, 0, finder.data()[p]});
    if (chunk.size() >= level.chunk_symbols) flush_chunk();
}

void LzEncoder::State::emit(uint32_t p, const Choice& c) {
    if (next_record < planned.size()) records_before(static_cast<int64_t>(p) - origin, c.length);
    chunk.push_back(LzToken{c.distance, static_cast<uint16_t>(c.length), static_cast<uint16_t>(c.symbol)});
    follow(c.symbol, c.length, c.distance);
    if (chunk.size() >= level.chunk_symbols) flush_chunk();
}

// The decoder's recent-distance bookkeeping after a match symbol, step for step.
void LzEncoder::State::follow(uint32_t symbol, uint32_t length, uint32_t distance) {
    if (symbol == kLastMatch) {
        // Nothing changes.
    } else if (symbol < kFirstShort) {
        uint32_t i = symbol - kFirstRepeat;
        uint32_t d = recent[i];
        for (; i > 0; --i) recent[i] = recent[i - 1];
        recent[0] = d;
        last_length = length;
    } else {
        recent[3] = recent[2];
        recent[2] = recent[1];
        recent[1] = recent[0];
        recent[0] = distance;
        last_length = length;
    }
}

// The fastest level: one probe of a small hash table per position, the
// last distance tried first, literals held back until a match ends them so
// a match can grow backwards over them. Each match is valued with the
// chunk's prices (its bytes at the average literal price), so a far match
// that would cost more than its literals is left.
void LzEncoder::State::parse_fast(uint32_t limit) {
    const uint8_t* const base = finder.data();
    const uint32_t end = finder.end();
    const uint32_t hash_bytes = finder.hash_bytes();
    const uint32_t max_distance = finder.max_distance();
    const uint32_t skip_shift = level.skip_after == 0 ? 31 : 31 - static_cast<uint32_t>(__builtin_clz(level.skip_after));
    // History before pos (a segment's) goes into the table first.
    finder.insert_up_to(pos);
    uint32_t p = pos;
    uint32_t anchor = p;  // first position not yet written
    uint32_t misses = 0;
    const int32_t lit = literal_price;
    const bool reps = opt.use_repeats;
    const bool last = opt.use_last_match;
    auto repeat_value = [&](uint32_t slot, uint32_t len) {
        const uint32_t c = length_code(len - 2);
        return static_cast<int32_t>(len) * lit - (main_price[kFirstRepeat + slot] + repeat_price[c] + 16 * kLengthBits[c]);
    };
    // The best choice at q (which must be hashable); start is where it
    // begins (a match may grow back to the anchor).
    auto best_here = [&](uint32_t q, uint32_t& start) {
        Choice best;
        start = q;
        const uint32_t n = std::min(opt.max_match_length, end - q);
        const uint32_t here = finder.load4(q);
        if (reps || last) {
            uint16_t two;
            std::memcpy(&two, base + q, 2);
            for (uint32_t i = 0; i < (reps ? 4u : 1u); ++i) {
                const uint32_t d = recent[i];
                if (d == 0 || d > q || d > opt.max_distance) continue;
                uint16_t there;
                std::memcpy(&there, base + q - d, 2);
                if (there != two) continue;
                const uint32_t len = 2 + finder.match_length(q - d + 2, q + 2, n - 2);
                if (reps) {
                    const int32_t v = repeat_value(i, len);
                    if (v > best.value) best = Choice{len, d, kFirstRepeat + i, v};
                }
                if (i == 0 && last && last_length != 0 && len >= last_length) {
                    const int32_t v = static_cast<int32_t>(last_length) * lit - main_price[kLastMatch];
                    if (v > best.value) best = Choice{last_length, d, kLastMatch, v};
                }
            }
        }
        const uint32_t cand = finder.exchange(q);
        if (n >= 4 && cand < q && q - cand <= max_distance && finder.load4(cand) == here) {
            const uint32_t d = q - cand;
            uint32_t len = 4 + finder.match_length(cand + 4, q + 4, n - 4);
            uint32_t s = q;
            // Grow backwards over the literals held back.
            while (s > anchor && s > d && len < opt.max_match_length && base[s - 1] == base[s - 1 - d]) {
                --s;
                ++len;
            }
            uint32_t slot = 4;
            if (reps) {
                for (uint32_t i = 0; i < 4; ++i) {
                    if (recent[i] == d) {
                        slot = i;
                        break;
                    }
                }
            }
            Choice c;
            if (slot < 4) {
                c = Choice{len, d, kFirstRepeat + slot, repeat_value(slot, len)};
            } else if (len >= 3 + length_bonus(d)) {
                const uint32_t lc = length_code(len - 3 - length_bonus(d));
                const uint32_t dc = distance_code(d - 1);
                const uint32_t e = kDistance.bits[dc];
                const int32_t field = dc >= kFirstLowDistanceCode ? static_cast<int32_t>(16 * (e - 4)) + low_price
                                                                  : static_cast<int32_t>(16 * e);
                c = Choice{len, d, kFirstLong + lc,
                           static_cast<int32_t>(len) * lit -
                               (main_price[kFirstLong + lc] + 16 * kLengthBits[lc] + distance_price[dc] + field)};
            }
            if (c.value > best.value) {
                best = c;
                start = s;
            }
        }
        return best;
    };
    while (p < limit) {
        if (p + hash_bytes > end) {
            ++p;
            continue;
        }
        uint32_t start;
        // The next position's slot is likely wanted next.
        if (p + 1 + hash_bytes <= end) finder.prefetch_slot(p + 1);
        Choice best = best_here(p, start);
        if (best.value <= 0) {
            ++misses;
            const uint32_t step = 1 + (misses >> skip_shift);
            uint32_t next = std::min(p + step, limit);
            // Skipped positions still go into the table: data that comes
            // back later is found again.
            const uint32_t stop = std::min(next, end - hash_bytes + 1);
            for (uint32_t q = p + 1; q < stop; ++q) finder.store(q);
            p = next;
            continue;
        }
        // A short match is weighed against the one a position later.
        if (level.lazy != 0 && best.length < level.max_lazy && start == p && p + 1 + hash_bytes <= end) {
            uint32_t s2;
            Choice next = best_here(p + 1, s2);
            if (next.value > best.value + lit && s2 > start) {
                best = next;
                start = s2;
            }
        }
        emit_literals(anchor, start);
        emit(start, best);
        const uint32_t e = start + best.length;
        if (best.length <= level.max_insert) {
            // A short match's positions all go into the table.
            const uint32_t stop = std::min(e, end - hash_bytes + 1);
            for (uint32_t q = std::max(p + 1, start + 1); q < stop; ++q) finder.store(q);
        } else if (e + hash_bytes <= end + 1) {
            // A few positions of the match go into the table: its second and
            // its last two.
            finder.store(start + 1);
            finder.store(e - 2);
            finder.store(e - 1);
        }
        p = e;
        anchor = e;
        misses = 0;
    }
    emit_literals(anchor, std::min(p, end));
    pos = std::max(p, anchor);
    finder.passed(pos);
}

void LzEncoder::State::parse(uint32_t limit) {
    if (level.probe_bytes != 0) {
        parse_fast(limit);
        return;
    }
    const uint32_t end = finder.end();
    while (pos < limit) {
        Choice cur = best_at(pos, level.max_chain);
        if (cur.value <= 0) {
            emit_literal(pos);
            ++pos;
            if (level.skip_after != 0 && ++literal_run > level.skip_after) {
                uint32_t step = (literal_run - level.skip_after) / level.skip_after;
                for (; step > 0 && pos < limit; --step) emit_literal(pos++);
            }
            continue;
        }
        literal_run = 0;
        if (level.lazy > 0) {
            while (cur.length < level.max_lazy && pos + 1 < end) {
                // A good match already in hand needs a shorter search to beat.
                uint32_t chain = cur.length >= level.good_length ? level.max_chain / 4 + 1 : level.max_chain;
                Choice next = best_at(pos + 1, chain);
                if (next.value > cur.value) {
                    emit_literal(pos);
                    ++pos;
                    cur = next;
                    continue;
                }
                if (level.lazy > 1 && pos + 2 < end) {
                    Choice after = best_at(pos + 2, chain);
                    if (after.value > cur.value + literal_price) {
                        emit_literal(pos);
                        emit_literal(pos + 1);
                        pos += 2;
                        cur = after;
                        continue;
                    }
                }
                break;
            }
        }
        emit(pos, cur);
        if (cur.length > level.max_insert) {
            finder.insert_up_to(pos + level.max_insert);
            finder.skip_to(pos + cur.length);
        }
        pos += cur.length;
    }
}

void LzEncoder::State::parse_segment(const uint8_t* data, size_t size, size_t index, uint32_t chain,
                                     std::vector<LzToken>& out) {
    reset_stream();
    level.max_chain = chain;
    const uint64_t begin = static_cast<uint64_t>(index) * opt.segment_size;
    const uint64_t end = std::min<uint64_t>(begin + opt.segment_size, size);
    const uint64_t history = std::min<uint64_t>(begin, opt.segment_history);
    const uint32_t total = static_cast<uint32_t>(end - begin + history);
    // The history and the segment fit the finder's buffer (two windows) at
    // once; the parser starts after the history, whose positions go into
    // the chains as the first search asks for them.
    finder.append(data + begin - history, total, total);
    pos = static_cast<uint32_t>(history);
    out.clear();
    sink = &out;
    parse(total);
    flush_chunk();
    sink = nullptr;
}

// Puts one segment's symbols into the stream, with the filter records that
// fall in it. The segment's parser started with no recent distances and used
// only those its own symbols put there; the stream's recent distances hold
// the same ones in the same slots (older ones behind them), so every symbol
// means in the stream what it meant to the parser.
void LzEncoder::State::code_segment(uint64_t offset, const std::vector<LzToken>& tokens) {
    for (const LzToken& t : tokens) {
        const uint32_t s = t.symbol & 0x1FF;
        const uint32_t len = s < 256 ? 1 : t.length;
        if (next_record < planned.size()) records_before(static_cast<int64_t>(offset), len);
        chunk.push_back(t);
        if (s >= 256) follow(s, t.length, t.distance);
        offset += len;
        if (chunk.size() >= level.chunk_symbols) flush_chunk();
    }
}

void LzEncoder::State::encode_segmented(const uint8_t* data, size_t size) {
    const size_t count = (size + opt.segment_size - 1) / opt.segment_size;
    const uint32_t chain = level.max_chain;
    price_chunks = false;
    ++segment_stats.entries;
    segment_stats.segments += count;
    size_t threads = std::min<size_t>(count, opt.threads < 1 ? 1 : static_cast<size_t>(opt.threads));
    int taken = 0;
    if (opt.parser_slots && threads > 1) {
        int free = opt.parser_slots->load();
        do {
            taken = std::min(free, static_cast<int>(threads));
        } while (taken > 0 && !opt.parser_slots->compare_exchange_weak(free, free - taken));
        if (taken < 0) taken = 0;
        threads = taken > 1 ? static_cast<size_t>(taken) : 1;
    }
    struct GiveBack {
        std::atomic<int>* slots;
        int count;
        ~GiveBack() {
            if (slots && count > 0) *slots += count;
        }
    } give_back{opt.parser_slots, taken};
    if (threads <= 1) {
        State parser;
        parser.setup(opt);
        std::vector<LzToken> tokens;
        for (size_t k = 0; k < count; ++k) {
            parser.parse_segment(data, size, k, chain, tokens);
            code_segment(static_cast<uint64_t>(k) * opt.segment_size, tokens);
        }
        price_chunks = true;
        return;
    }
    // Parsers take segments in order, at most one per thread ahead of the
    // one being coded, so the symbols waiting stay bounded.
    std::mutex lock;
    std::condition_variable changed;
    std::vector<std::vector<LzToken>> done(count);
    std::vector<bool> ready(count, false);
    size_t next = 0, coded = 0;
    const size_t ahead = threads + 1;
    std::vector<std::thread> workers;
    // Coding the segments in order takes little: this thread lends its
    // token to the parsers until they are done.
    if (opt.cpu_tokens) opt.cpu_tokens->release();
    for (size_t t = 0; t < threads; ++t) {
        workers.emplace_back([&] {
            State parser;
            parser.setup(opt);
            for (;;) {
                size_t k;
                {
                    std::unique_lock<std::mutex> hold(lock);
                    changed.wait(hold, [&] { return next >= count || next < coded + ahead; });
                    if (next >= count) return;
                    k = next++;
                }
                std::vector<LzToken> tokens;
                if (opt.cpu_tokens) opt.cpu_tokens->acquire();
                parser.parse_segment(data, size, k, chain, tokens);
                if (opt.cpu_tokens) opt.cpu_tokens->release();
                std::lock_guard<std::mutex> hold(lock);
                done[k] = std::move(tokens);
                ready[k] = true;
                changed.notify_all();
            }
        });
    }
    for (size_t k = 0; k < count; ++k) {
        std::vector<LzToken> tokens;
        {
            std::unique_lock<std::mutex> hold(lock);
            changed.wait(hold, [&] { return ready[k]; });
            tokens = std::move(done[k]);
            coded = k + 1;
            changed.notify_all();
        }
        code_segment(static_cast<uint64_t>(k) * opt.segment_size, tokens);
    }
    for (std::thread& w : workers) w.join();
    if (opt.cpu_tokens) opt.cpu_tokens->acquire();
    price_chunks = true;
}

void LzEncoder::State::setup(const LzEncoderOptions& options) {
    State& s = *this;
    s.opt = options;
    int lv = std::clamp(options.level, 1, 5);
    s.opt.max_match_length = std::clamp<uint32_t>(options.max_match_length, 2, kMaxMatchLength);
    s.opt.max_distance = std::clamp<uint32_t>(options.max_distance, 1, kWindowSize - 1);
    auto adjusted = [&](LevelParams p) {
        if (options.force_last_match || options.force_repeats || options.force_short_matches) {
            // A forced kind is taken wherever the data allows it, so the
            // parser always looks a position ahead for it.
            p.lazy = std::max<uint32_t>(p.lazy, 1);
            p.max_lazy = kMaxMatchLength + 1;
        }
        if (options.chunk_symbols != 0) p.chunk_symbols = std::max<uint32_t>(options.chunk_symbols, 16);
        p.nice_length = std::min(p.nice_length, s.opt.max_match_length);
        return p;
    };
    s.level = adjusted(kLevels[lv]);
    s.base_chain = s.level.max_chain;
    if (s.level.probe_bytes != 0 && (options.force_last_match || options.force_repeats ||
                                     options.force_short_matches)) {
        // Forced kinds (tests) need the searching parse.
        s.level = adjusted(kForcedFast);
        s.base_chain = s.level.max_chain;
    }
    if (s.level.probe_bytes != 0) {
        s.finder.configure_single(s.opt.max_distance, s.level.hash_bits, s.level.probe_bytes);
    } else {
        s.finder.configure(s.opt.max_distance, s.level.hash_bits, s.level.nice_length, s.level.bucket_ways);
    }
    LzBlockCoder::Settings cs;
    cs.coding = options.table_coding;
    cs.policy = options.table_policy;
    cs.low_repeats = options.use_low_repeats;
    cs.complete_final_tables = options.solid_run;
    cs.entropy_estimates = s.level.entropy_trials != 0;
    s.coder.configure(cs);
    if (s.opt.segment_size != 0) {
        // Segment and history together fit the finder's two windows.
        s.opt.segment_size = std::clamp<uint32_t>(s.opt.segment_size, 1024, kWindowSize);
        s.opt.segment_history = std::min<uint32_t>(s.opt.segment_history, kWindowSize);
    }
    s.reset_stream();
}

LzEncoder::LzEncoder(const LzEncoderOptions& options) : state_(new State) { state_->setup(options); }

LzEncoder::~LzEncoder() = default;

const LzCoderStats& LzEncoder::stats() const { return state_->coder.stats(); }

const LzSegmentStats& LzEncoder::segment_stats() const { return state_->segment_stats; }

uint64_t LzEncoder::filter_records() const { return state_->records_written; }

std::vector<uint8_t> LzEncoder::encode_entry(const uint8_t* data, size_t size, bool solid) {
    return encode_entry(data, size, solid, {});
}

std::vector<uint8_t> LzEncoder::encode_entry(const uint8_t* data, size_t size, bool solid,
                                             const std::vector<LzFilterBlock>& filters) {
    State& s = *state_;
    if (!solid) s.reset_stream();
    s.planned.clear();
    s.next_record = 0;
    std::vector<uint8_t> filtered;
    if (!filters.empty()) {
        // The stream carries the transformed bytes; the decoder's filters
        // turn them back when they leave its window.
        filtered.assign(data, data + size);
        uint64_t covered = 0;
        for (const LzFilterBlock& b : filters) {
            if (b.length == 0 || b.chain.empty() || b.start < covered || b.start > size ||
                b.length > size - b.start) {
                continue;
            }
            std::vector<uint8_t> block(filtered.begin() + static_cast<ptrdiff_t>(b.start),
                                       filtered.begin() + static_cast<ptrdiff_t>(b.start + b.length));
            std::vector<std::vector<uint8_t>> programs(b.chain.size());
            bool ok = true;
            for (size_t k = b.chain.size(); ok && k-- > 0;) {
                const LzFilter& f = b.chain[k];
                programs[k] = f.program.empty() ? standard_program(f.type) : f.program;
                ok = !programs[k].empty() && programs[k].size() < 65536 &&
                     apply_forward_filter(f.type, block, b.start, f.channels, f.width, f.green);
            }
            if (!ok) continue;
            std::copy(block.begin(), block.end(), filtered.begin() + static_cast<ptrdiff_t>(b.start));
            for (size_t k = 0; k < b.chain.size(); ++k)
                s.planned.push_back(PlannedRecord{b.start, b.length, &b.chain[k], std::move(programs[k])});
            covered = b.start + b.length;
        }
        data = filtered.data();
    }
    s.origin = s.finder.end();
    BitWriter out;
    s.coder.begin_entry(&out);
    size_t remaining = size;
    const uint64_t expected = static_cast<uint64_t>(s.finder.end()) + size;
    // While the history fits in the caches a chain step costs little, so a
    // small stream is searched four times deeper for the same time per byte.
    s.level.max_chain = s.base_chain * (expected <= (1u << 20) ? 4 : 1);
    if (!solid && s.opt.segment_size != 0 && size > s.opt.segment_size) {
        s.encode_segmented(data, size);
        // The stream's finder ends with the window the decoder ends with,
        // so a solid entry after this one finds its matches there.
        const uint32_t kept = static_cast<uint32_t>(std::min<size_t>(size, kWindowSize));
        s.finder.append(data + size - kept, kept, kept);
        s.pos = s.finder.end();
        s.flush_chunk();
        s.planned.clear();
        s.coder.finish_entry(s.opt.renew_tables_after_entry);
        return std::move(out.bytes());
    }
    for (;;) {
        if (remaining != 0 && s.finder.free_space() == 0) {
            s.finder.slide();
            s.pos -= kWindowSize;
            s.origin -= kWindowSize;
        }
        uint32_t take = static_cast<uint32_t>(std::min<size_t>(remaining, s.finder.free_space()));
        s.finder.append(data, take, expected);
        data += take;
        remaining -= take;
        bool last = remaining == 0;
        uint32_t end = s.finder.end();
        s.parse(last ? end : (end > kLookahead ? end - kLookahead : 0));
        if (last) break;
    }
    s.flush_chunk();
    s.planned.clear();
    s.coder.finish_entry(s.opt.renew_tables_after_entry);
    return std::move(out.bytes());
}

// Segments of 2 MiB keep a large entry's parse on several threads (the
// corpus's 40 MB dictionary: twenty segments); a whole window of history
// lets each segment find every match one parse would (see docs/packer.md for
// what it costs). The fastest level's table holds a few hundred thousand
// positions, so more history than 1 MiB mostly costs time to insert.
constexpr uint32_t kFastSegmentHistory = 1u << 20;

uint32_t lz_segment_size(int /*level*/) { return 2u << 20; }

uint32_t lz_segment_history(int level) { return level <= 1 ? kFastSegmentHistory : kWindowSize; }

std::vector<uint8_t> lz_encode(const uint8_t* data, size_t size, int level) {
    LzEncoderOptions o;
    o.level = level;
    LzEncoder encoder(o);
    return encoder.encode_entry(data, size, false);
}

}  // namespace mv
