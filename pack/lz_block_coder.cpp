// See lz_block_coder.h. Block boundaries are chosen greedily: a new chunk
// joins the open block when coding both with one set of tables is estimated
// no dearer than closing the block and giving the chunk its own tables (table
// cost included). When a block closes, keeping the tables already in force
// is weighed against new ones, so a solid entry that looks like the previous
// one starts without a table at all.
#include "pack/lz_block_coder.h"

#include <algorithm>
#include <cstring>

#include "pack/entropy_estimate.h"
#include "pack/huffman_builder.h"

namespace mv {

using namespace lzcodes;

namespace {

// Needed wherever the main symbol is read, because plan_low stores a mode in the top two bits of
// the same field. Symbol 280 with mode 1 is held as 16384 + 280 = 16664, and the mask gives 280
// back.
constexpr uint16_t kSymbolMask = 0x1FF;
constexpr uint16_t kLowModeShift = 14;
constexpr uint16_t kLowExplicit = 0;
constexpr uint16_t kLowBySixteen = 1;  // this token writes low symbol 16
constexpr uint16_t kLowImplied = 2;    // a running 16 supplies the low bits

// Distances from 33 on (distance - 1 from 32: code 10 and above) carry
// their low four bits through the low-distance code; every such code's base
// is a multiple of 16, so those bits are the distance's own.
constexpr uint32_t kFirstLowDistanceValue = 32;
static_assert(kDistance.base[kFirstLowDistanceCode] == kFirstLowDistanceValue &&
              kDistance.base[kFirstLowDistanceCode - 1] < kFirstLowDistanceValue);

// Splits a distance into its code, returned through code_out, and the low four bits of its offset
// from that code's base. The low value has a meaning only for codes from 10 up; callers check the
// code before using it.
uint32_t low_value_of(const LzToken& t, uint32_t* code_out) {
    uint32_t v = t.distance - 1;
    uint32_t c = distance_code(v);
    *code_out = c;
    return (v - kDistance.base[c]) & 15;
}

bool uses_low_code(const LzToken& t) {
    return (t.symbol & kSymbolMask) >= kFirstLong && t.distance - 1 >= kFirstLowDistanceValue;
}

}  // namespace

void LzBlockCoder::Counts::clear() { std::memset(this, 0, sizeof(*this)); }

void LzBlockCoder::Counts::add(const Counts& o) {
    for (uint32_t i = 0; i < kMainSize; ++i) main[i] += o.main[i];
    for (uint32_t i = 0; i < kDistanceSize; ++i) distance[i] += o.distance[i];
    for (uint32_t i = 0; i < kLowDistanceSize; ++i) low[i] += o.low[i];
    for (uint32_t i = 0; i < kRepeatSize; ++i) repeat[i] += o.repeat[i];
}

void LzBlockCoder::reset() {
    tables_valid_ = false;
    std::memset(lengths_, 0, sizeof(lengths_));
    std::memset(codes_, 0, sizeof(codes_));
    low_prev_ = 0;
    records_.clear();
    clear_open();
}

void LzBlockCoder::begin_entry(BitWriter* out) {
    out_ = out;
    records_.clear();
    clear_open();
}

void LzBlockCoder::clear_open() {
    open_.clear();
    low_index_.clear();
    low_value_.clear();
    low_runs_ready_ = false;
    open_counts_.clear();
    open_estimate_ = 0;
}

void LzBlockCoder::append_open(const LzToken* tokens, size_t count) {
    // The tokens that carry a low part are listed now, while the chunk is
    // still in the cache, for plan_low.
    const uint32_t offset = static_cast<uint32_t>(open_.size());
    for (size_t i = 0; i < count; ++i) {
        if (!uses_low_code(tokens[i])) continue;
        low_index_.push_back(offset + static_cast<uint32_t>(i));
        low_value_.push_back(static_cast<uint8_t>((tokens[i].distance - 1) & 15));
    }
    low_runs_ready_ = false;
    open_.insert(open_.end(), tokens, tokens + count);
}

void LzBlockCoder::count_tokens(const LzToken* t, size_t n, Counts& c) {
    for (size_t i = 0; i < n; ++i) {
        uint32_t s = t[i].symbol & kSymbolMask;
        ++c.main[s];
        if (s >= kFirstLong) {
            uint32_t code;
            uint32_t low = low_value_of(t[i], &code);
            ++c.distance[code];
            if (code >= kFirstLowDistanceCode) ++c.low[low];
        } else if (s >= kFirstRepeat && s < kFirstShort) {
            ++c.repeat[length_code(t[i].length - 2u)];
        }
    }
}

void LzBlockCoder::lengths_from_counts(const Counts& c, uint8_t* lengths) const {
    uint32_t main[kMainSize];
    std::memcpy(main, c.main, sizeof(main));
    // The extra count goes into a copy, so the caller's counts still describe just the tokens.
    // Without it the end symbol could get length 0 and finish_entry would have no code to write.
    ++main[kEndOfBlock];  // every block's tables can end the block or the entry
    build_code_lengths(main, kMainSize, kMaxCodeBits, lengths);
    build_code_lengths(c.distance, kDistanceSize, kMaxCodeBits, lengths + kDistanceOffset);
    build_code_lengths(c.low, kLowDistanceSize, kMaxCodeBits, lengths + kLowOffset);
    build_code_lengths(c.repeat, kRepeatSize, kMaxCodeBits, lengths + kRepeatOffset);
}

uint64_t LzBlockCoder::estimate_block_bits(const Counts& c) const {
    if (settings_.entropy_estimates) {
        uint32_t main[kMainSize];
        std::memcpy(main, c.main, sizeof(main));
        ++main[kEndOfBlock];
        const uint64_t q16 = entropy_bits_q16(main, kMainSize) + entropy_bits_q16(c.distance, kDistanceSize) +
                             entropy_bits_q16(c.low, kLowDistanceSize) + entropy_bits_q16(c.repeat, kRepeatSize);
        return (q16 >> 16) + table_bits_estimate(main, kMainSize) +
               table_bits_estimate(c.distance, kDistanceSize) + table_bits_estimate(c.low, kLowDistanceSize) +
               table_bits_estimate(c.repeat, kRepeatSize) + 80 + 16;
    }
    uint8_t lengths[kTablesSize];
    lengths_from_counts(c, lengths);
    uint64_t bits = coded_size_bits(c.main, lengths, kMainSize) +
                    coded_size_bits(c.distance, lengths + kDistanceOffset, kDistanceSize) +
                    coded_size_bits(c.low, lengths + kLowOffset, kLowDistanceSize) +
                    coded_size_bits(c.repeat, lengths + kRepeatOffset, kRepeatSize);
    static const uint8_t kZero[kTablesSize] = {};
    TableCode tc;
    encode_table(lengths, kZero, false, tc);
    return bits + tc.bits + 16;  // + end-of-block symbol and alignment, roughly
}

void LzBlockCoder::add_chunk(const LzToken* tokens, size_t count, const Counts* counted) {
    if (count == 0) return;
    Counts chunk;
    if (counted) {
        chunk = *counted;
    } else {
        chunk.clear();
        count_tokens(tokens, count, chunk);
    }
    if (open_.empty()) {
        append_open(tokens, count);
        open_counts_ = chunk;
        open_estimate_ = settings_.policy == LzTablePolicy::automatic ? estimate_block_bits(open_counts_) : 0;
        return;
    }
    bool join = false;
    if (settings_.policy != LzTablePolicy::renew_every_chunk &&
        open_.size() + count <= settings_.max_block_tokens) {
        if (settings_.policy == LzTablePolicy::keep_when_possible) {
            join = true;
        } else {
            Counts merged = open_counts_;
            merged.add(chunk);
            uint64_t together = estimate_block_bits(merged);
            uint64_t apart = open_estimate_ + estimate_block_bits(chunk);
            if (together <= apart) {
                join = true;
                open_counts_ = merged;
                open_estimate_ = together;
            }
        }
    }
    if (join) {
        if (settings_.policy == LzTablePolicy::keep_when_possible) open_counts_.add(chunk);
        append_open(tokens, count);
        return;
    }
    close_block(settings_.policy == LzTablePolicy::renew_every_chunk, false);
    append_open(tokens, count);
    open_counts_ = chunk;
    open_estimate_ = settings_.policy == LzTablePolicy::automatic ? estimate_block_bits(open_counts_) : 0;
}

uint32_t LzBlockCoder::plan_low(uint32_t prev, uint32_t* low_counts) {
    std::memset(low_counts, 0, sizeof(uint32_t) * kLowDistanceSize);
    // The tokens that carry a low part, in order (listed as chunks joined
    // the block), and their runs of equal values (made once per block: the
    // plan is made two or three times).
    const std::vector<uint32_t>& index = low_index_;
    const std::vector<uint8_t>& value = low_value_;
    std::vector<uint32_t>& run = low_run_;
    if (!low_runs_ready_) {
        // run[k]: how many values from k on equal value[k].
        run.assign(value.size() + 1, 0);
        for (size_t k = value.size(); k-- > 0;) {
            run[k] = (k + 1 < value.size() && value[k + 1] == value[k]) ? run[k + 1] + 1 : 1;
        }
        low_runs_ready_ = true;
    }
    // Symbol 16 covers this distance and the next 15 that carry a low part,
    // all with the previous value; it is used only when all 16 are in this
    // block, so no repeat ever crosses a block or entry end.
    uint32_t repeats = 0;
    for (size_t k = 0; k < value.size(); ++k) {
        LzToken& t = open_[index[k]];
        uint16_t mode;
        if (repeats > 0) {
            --repeats;
            mode = kLowImplied;
        } else if (settings_.low_repeats && value[k] == prev && run[k] >= 16) {
            repeats = 15;
            mode = kLowBySixteen;
            ++low_counts[kLowRepeat];
        } else {
            mode = kLowExplicit;
            prev = value[k];
            ++low_counts[prev];
        }
        t.symbol = static_cast<uint16_t>((t.symbol & kSymbolMask) | (mode << kLowModeShift));
    }
    return prev;
}

void LzBlockCoder::encode_table(const uint8_t* lengths, const uint8_t* previous, bool delta, TableCode& tc) {
    static const uint8_t kZero[kTablesSize] = {};
    const uint8_t* prev = delta ? previous : kZero;
    tc.delta = delta;
    tc.items.clear();
    uint32_t counts[kPrecodeSize] = {};
    auto item = [&](uint32_t sym, uint32_t extra) {
        tc.items.push_back(sym | (extra << 8));
        ++counts[sym];
    };
    uint32_t i = 0;
    // Codes r equal lengths from i as runs of at most kLongRunMax, each with
    // the short symbol up to kShortRunMax and the long one beyond; what is
    // left (one or two) goes on as single lengths.
    auto runs = [&](uint32_t r, uint32_t short_symbol, uint32_t long_symbol) {
        while (r >= kShortRunMin) {
            uint32_t n = r >= kLongRunMin ? std::min(r, kLongRunMax) : std::min(r, kShortRunMax);
            if (n >= kLongRunMin) {
                item(long_symbol, n - kLongRunMin);
            } else {
                item(short_symbol, n - kShortRunMin);
            }
            i += n;
            r -= n;
        }
    };
    while (i < kTablesSize) {
        uint32_t v = lengths[i];
        uint32_t r = 1;
        while (i + r < kTablesSize && lengths[i + r] == v) ++r;
        if (v == 0 && r >= kShortRunMin) {
            runs(r, kPrecodeZerosShort, kPrecodeZerosLong);
            continue;
        }
        // A run of a non-zero length: the first is coded, the rest repeat it.
        if (v != 0 && i > 0 && lengths[i - 1] == v && r >= kShortRunMin) {
            runs(r, kPrecodeRepeatShort, kPrecodeRepeatLong);
            continue;
        }
        item((v - prev[i]) & 15, 0);
        ++i;
    }
    build_code_lengths(counts, kPrecodeSize, kMaxCodeBits, tc.precode_lengths);
    build_canonical_codes(tc.precode_lengths, kPrecodeSize, tc.precode_codes);
    uint64_t bits = 2;
    for (uint32_t k = 0; k < kPrecodeSize;) {
        uint32_t l = tc.precode_lengths[k];
        if (l == 0) {
            uint32_t z = 1;
            while (k + z < kPrecodeSize && tc.precode_lengths[k + z] == 0) ++z;
            if (z >= 3) {
                k += std::min<uint32_t>(z, 17);
                bits += 8;
                continue;
            }
        }
        bits += l == 15 ? 8 : 4;
        ++k;
    }
    for (uint32_t it : tc.items) {
        uint32_t s = it & 0xFF;
        bits += tc.precode_lengths[s] + precode_run_bits(s);
    }
    tc.bits = bits;
}

void LzBlockCoder::write_table(const TableCode& tc) {
    BitWriter& w = *out_;
    w.put_bits(0, 1);  // an LZ block
    w.put_bits(tc.delta ? 1 : 0, 1);
    for (uint32_t k = 0; k < kPrecodeSize;) {
        uint32_t l = tc.precode_lengths[k];
        if (l == 0) {
            uint32_t z = 1;
            while (k + z < kPrecodeSize && tc.precode_lengths[k + z] == 0) ++z;
            if (z >= 3) {
                z = std::min<uint32_t>(z, 17);
                w.put_bits(15, 4);
                w.put_bits(z - 2, 4);
                k += z;
                continue;
            }
        }
        if (l == 15) {
            w.put_bits(15, 4);
            w.put_bits(0, 4);
        } else {
            w.put_bits(l, 4);
        }
        ++k;
    }
    for (uint32_t it : tc.items) {
        uint32_t s = it & 0xFF;
        w.put_bits(tc.precode_codes[s], tc.precode_lengths[s]);
        if (precode_run_bits(s) != 0) w.put_bits(it >> 8, precode_run_bits(s));
    }
}

void LzBlockCoder::close_block(bool force_new, bool last_of_entry) {
    Counts counts = open_counts_;
    uint32_t keep_low[kLowDistanceSize];
    bool keep_ok = false;
    uint64_t keep_bits = 0;
    if (tables_valid_ && !force_new) {
        plan_low(low_prev_, keep_low);
        std::memcpy(counts.low, keep_low, sizeof(keep_low));
        keep_ok = lengths_[kEndOfBlock] != 0;
        auto fits = [&](const uint32_t* c, const uint8_t* l, uint32_t n) {
            for (uint32_t i = 0; i < n; ++i) {
                if (c[i] != 0 && l[i] == 0) return false;
            }
            return true;
        };
        keep_ok = keep_ok && fits(counts.main, lengths_, kMainSize) &&
                  fits(counts.distance, lengths_ + kDistanceOffset, kDistanceSize) &&
                  fits(counts.low, lengths_ + kLowOffset, kLowDistanceSize) &&
                  fits(counts.repeat, lengths_ + kRepeatOffset, kRepeatSize);
        if (keep_ok) {
            keep_bits = coded_size_bits(counts.main, lengths_, kMainSize) +
                        coded_size_bits(counts.distance, lengths_ + kDistanceOffset, kDistanceSize) +
                        coded_size_bits(counts.low, lengths_ + kLowOffset, kLowDistanceSize) +
                        coded_size_bits(counts.repeat, lengths_ + kRepeatOffset, kRepeatSize);
        }
    }
    bool keep = keep_ok && settings_.policy == LzTablePolicy::keep_when_possible;
    uint8_t fresh[kTablesSize];
    TableCode tc;
    uint32_t fresh_low_prev = 0;
    if (!keep) {
        // The modes planned here stand if the new tables are taken.
        fresh_low_prev = plan_low(0, counts.low);
        if (last_of_entry && settings_.complete_final_tables) {
            // Unused symbols get the rarest codes: they take a fraction of a
            // percent of the code space, and the next entry needs no tables
            // for symbols this one never used.
            Counts every = counts;
            for (uint32_t& c : every.main) c = c ? c * 64 : 1;
            for (uint32_t& c : every.distance) c = c ? c * 64 : 1;
            for (uint32_t& c : every.low) c = c ? c * 64 : 1;
            for (uint32_t& c : every.repeat) c = c ? c * 64 : 1;
            lengths_from_counts(every, fresh);
        } else {
            lengths_from_counts(counts, fresh);
        }
        uint64_t data_bits = coded_size_bits(counts.main, fresh, kMainSize) +
                             coded_size_bits(counts.distance, fresh + kDistanceOffset, kDistanceSize) +
                             coded_size_bits(counts.low, fresh + kLowOffset, kLowDistanceSize) +
                             coded_size_bits(counts.repeat, fresh + kRepeatOffset, kRepeatSize);
        TableCode other;
        switch (settings_.coding) {
            case LzTableCoding::absolute: encode_table(fresh, lengths_, false, tc); break;
            case LzTableCoding::delta: encode_table(fresh, lengths_, true, tc); break;
            case LzTableCoding::automatic:
                encode_table(fresh, lengths_, false, tc);
                encode_table(fresh, lengths_, true, other);
                if (other.bits < tc.bits) std::swap(tc, other);
                break;
        }
        uint64_t new_bits = data_bits + tc.bits + (tables_valid_ ? lengths_[kEndOfBlock] + 1u + 4u : 0u);
        if (keep_ok && keep_bits <= new_bits) {
            keep = true;
        }
    }
    if (keep) {
        low_prev_ = plan_low(low_prev_, keep_low);
        ++stats_.tables_kept;
    } else {
        if (tables_valid_) {
            out_->put_bits(codes_[kEndOfBlock], lengths_[kEndOfBlock]);
            out_->put_bits(1, 1);  // new tables follow
        }
        out_->align_to_byte();
        write_table(tc);
        if (tc.delta) ++stats_.tables_delta;
        else ++stats_.tables_absolute;
        std::memcpy(lengths_, fresh, sizeof(lengths_));
        build_canonical_codes(lengths_, kMainSize, codes_);
        build_canonical_codes(lengths_ + kDistanceOffset, kDistanceSize, codes_ + kDistanceOffset);
        build_canonical_codes(lengths_ + kLowOffset, kLowDistanceSize, codes_ + kLowOffset);
        build_canonical_codes(lengths_ + kRepeatOffset, kRepeatSize, codes_ + kRepeatOffset);
        tables_valid_ = true;
        // A table read starts the low-distance state afresh (planned above).
        low_prev_ = fresh_low_prev;
    }
    emit_tokens();
    clear_open();
}

void LzBlockCoder::emit_tokens() {
    BitWriter& w = *out_;
    const uint16_t* dcodes = codes_ + kDistanceOffset;
    const uint8_t* dlens = lengths_ + kDistanceOffset;
    for (const LzToken& t : open_) {
        uint32_t s = t.symbol & kSymbolMask;
        w.put_bits(codes_[s], lengths_[s]);
        if (s < 256) {
            ++stats_.literals;
            continue;
        }
        stats_.longest_copy = std::max<uint32_t>(stats_.longest_copy, t.length);
        if (s == kFilterRecord) {
            for (uint8_t b : records_[t.distance]) w.put_bits(b, 8);
            ++stats_.filter_records;
        } else if (s == kLastMatch) {
            ++stats_.last_matches;
        } else if (s < kFirstShort) {
            uint32_t v = t.length - 2u;
            uint32_t c = length_code(v);
            w.put_bits(codes_[kRepeatOffset + c], lengths_[kRepeatOffset + c]);
            w.put_bits(v - kLengthBase[c], kLengthBits[c]);
            ++stats_.repeats[s - kFirstRepeat];
        } else if (s < kFirstLong) {
            uint32_t i = s - kFirstShort;
            w.put_bits(t.distance - 1 - kShortBase[i], kShortBits[i]);
            ++stats_.short_matches;
        } else {
            uint32_t i = s - kFirstLong;
            uint32_t v = t.length - 3u - length_bonus(t.distance);
            w.put_bits(v - kLengthBase[i], kLengthBits[i]);
            uint32_t dv = t.distance - 1;
            uint32_t c = distance_code(dv);
            w.put_bits(dcodes[c], dlens[c]);
            uint32_t e = kDistance.bits[c];
            uint32_t extra = dv - kDistance.base[c];
            if (c < kFirstLowDistanceCode) {
                w.put_bits(extra, e);
            } else {
                if (e > 4) w.put_bits(extra >> 4, e - 4);
                uint32_t mode = t.symbol >> kLowModeShift;
                if (mode == kLowExplicit) {
                    w.put_bits(codes_[kLowOffset + (extra & 15)], lengths_[kLowOffset + (extra & 15)]);
                    ++stats_.low_explicit;
                } else if (mode == kLowBySixteen) {
                    w.put_bits(codes_[kLowOffset + kLowRepeat], lengths_[kLowOffset + kLowRepeat]);
                    ++stats_.low_repeat_symbols;
                }
            }
            ++stats_.matches;
            ++stats_.distance_codes[c];
        }
    }
}

void LzBlockCoder::finish_entry(bool renew_next) {
    // An entry without tokens still needs an end-of-block code. If no tables are valid, closing
    // the empty block writes a set that has one; if they are valid, the existing code serves.
    if (!open_.empty() || !tables_valid_) close_block(settings_.policy == LzTablePolicy::renew_every_chunk, true);
    out_->put_bits(codes_[kEndOfBlock], lengths_[kEndOfBlock]);
    // The counterpart of the 1 that close_block writes after the same symbol when new tables
    // follow within the entry.
    out_->put_bits(0, 1);  // the entry ends
    out_->put_bits(renew_next ? 1 : 0, 1);
    // Only the flag changes; the lengths stay, so the next entry's new tables can still be coded
    // as deltas from them unless reset() is called first.
    tables_valid_ = !renew_next;
    if (renew_next) ++stats_.entries_ended_renew;
    else ++stats_.entries_ended_keep;
    out_->align_to_byte();
}

}  // namespace mv
