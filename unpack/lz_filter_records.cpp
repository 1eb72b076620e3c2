// Reading filter records from the stream and adding them to the filter
// definitions and the pending applications. A record is parsed completely
// before anything is changed, so a record that fails half-way leaves the
// filters, their lengths and the pending list as they were.
#include "unpack/lz_decoder.h"


namespace mv {

using namespace lz;

namespace {

// Turns the bytes of a filter record into a pending application of a filter, defining that filter
// first when the record brings new code. The two readers collect the same record layout, one from
// the bit stream and one from PPM symbols, and pass it to add_filter. That method works on local
// values and freshly made records, reserves room in the lists, and then updates them together.
// filters and filter_lengths are indexed by the same filter number, while the order of
// pending_filters is the order in which flush visits them.
constexpr uint32_t kGlobalSize = 64;
// Static data above this size is left out of the pending record without failing it.
constexpr uint32_t kMaxStaticCopy = 8191;

// Stores the low byte first whatever the host's byte order: 0x01020304 becomes 04 03 02 01.
void put32(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}

}  // namespace

// The top two bits select the form: 4, 8, 16 or 32 value bits. In the 8-bit form a zero upper half
// would duplicate the 4-bit form, so it marks a small negative number instead: bits 01 0000
// 11111111 give 0xFFFFFFFF. The 32-bit form is read in two halves because read_bits handles at
// most 16 bits.
uint32_t RecordReader::read_number() {
    uint32_t v = peek16();
    switch (v >> 14) {
    case 0:
        skip_bits(6);
        return (v >> 10) & 15;
    case 1:
        if (((v >> 10) & 15) == 0) {
            skip_bits(14);
            return 0xFFFFFF00u | ((v >> 2) & 0xFF);
        }
        skip_bits(10);
        return (v >> 6) & 0xFF;
    case 2:
        skip_bits(2);
        return read_bits(16);
    default: {
        skip_bits(2);
        uint32_t high = read_bits(16);
        return (high << 16) | read_bits(16);
    }
    }
}

// The false result lets callers record the failure and leave in one return statement.
bool LzDecoder::no_memory() {
    memory_failed = true;
    return false;
}

bool LzDecoder::read_filter_record_lz() {
    uint32_t first = input.peek16() >> 8;
    input.skip_bits(8);
    // The low three bits give sizes 1 to 6 directly. A 7 means that one more byte plus 7 is the
    // size, so a byte of 10 gives 17; an 8 means that a 16-bit size follows.
    uint32_t size = (first & 7) + 1;
    if (size == 7) {
        size = (input.peek16() >> 8) + 7;
        input.skip_bits(8);
    } else if (size == 8) {
        size = input.peek16();
        input.skip_bits(16);
    }
    FilterBytes bytes;
    if (!bytes.resize(size)) return no_memory();
    for (uint32_t i = 0; i < size; ++i) {
        // A failed refill at the last byte is let pass, because that byte may already be in the
        // buffer.
        if (input.byte_pos >= input_end - 1 && !refill() && i + 1 < size) return false;
        bytes[i] = static_cast<uint8_t>(input.peek16() >> 8);
        input.skip_bits(8);
    }
    return add_filter(first, bytes.data(), size);
}

bool LzDecoder::read_filter_record_ppm() {
    int first = model.decode_symbol();
    if (first < 0) return false;
    uint32_t size = (static_cast<uint32_t>(first) & 7) + 1;
    if (size == 7) {
        int b = model.decode_symbol();
        if (b < 0) return false;
        size = static_cast<uint32_t>(b) + 7;
    } else if (size == 8) {
        int high = model.decode_symbol();
        if (high < 0) return false;
        int low = model.decode_symbol();
        if (low < 0) return false;
        size = (static_cast<uint32_t>(high) << 8) | static_cast<uint32_t>(low);
    }
    FilterBytes bytes;
    if (!bytes.resize(size)) return no_memory();
    for (uint32_t i = 0; i < size; ++i) {
        int b = model.decode_symbol();
        if (b < 0) return false;
        bytes[i] = static_cast<uint8_t>(b);
    }
    return add_filter(static_cast<uint32_t>(first), bytes.data(), size);
}

void LzDecoder::discard_filters() {
    filters.clear();
    pending_filters.clear();
    filter_lengths.clear();
    last_filter = 0;
}

uint32_t LzDecoder::pending_filter_count() const {
    uint32_t n = 0;
    // flush moves finished records out and leaves null slots behind, so the list's size would
    // count too many.
    for (const Held<FilterRecord>& slot : pending_filters) n += static_cast<bool>(slot);
    return n;
}

bool LzDecoder::add_filter(uint32_t first, const uint8_t* bytes, uint32_t size) {
    if (!vm.ensure_memory()) return no_memory();
    // The record is read over its whole length (at most 65,535 bytes, as its
    // size field allows): user data may fill nearly all of it.
    RecordReader r(bytes, size);

    // Which filter: a number when bit 0x80 is set (0 starts the list anew),
    // else the one used last.
    uint32_t number = last_filter;
    bool discard_all = false;
    if (first & 0x80) {
        uint32_t k = r.read_number();
        // Numbers are stored one higher than the index, which frees 0 for the restart. With three
        // filters defined, 4 gives index 3, the next free one, and so a new filter.
        discard_all = k == 0;
        number = discard_all ? 0 : k - 1;
    }
    // The sizes are taken as they will be after a discard, while the lists themselves stay
    // untouched until the record has proved good.
    uint32_t defined = discard_all ? 0 : static_cast<uint32_t>(filters.size());
    uint32_t lengths_known = discard_all ? 0 : static_cast<uint32_t>(filter_lengths.size());
    if (number > defined || number > lengths_known) return false;
    bool is_new = number == defined;
    if (is_new && defined >= kMaxFilters) return false;
    if (!discard_all && pending_filter_count() >= kMaxFilters) return false;
    // Counts earlier uses: 0 for the record that defines the filter, 1 for the next one that
    // applies it.
    uint32_t exec_count = is_new ? 0 : filters[number]->exec_count + 1;

    uint32_t start = r.read_number();
    if (first & 0x40) start += 258;
    uint32_t filter_length;
    if (first & 0x20) {
        filter_length = r.read_number();
    } else {
        // Without a length of its own, the record takes the one last used with this filter, or 0
        // for a new filter.
        filter_length = number < lengths_known ? filter_lengths[number] : 0;
    }

    Held<FilterRecord> pending = make_held<FilterRecord>(MemoryPurpose::Filter);
    if (!pending) return no_memory();
    pending->filter_start = (start + write_pos) & kWindowMask;
    pending->filter_length = filter_length;
    pending->exec_count = exec_count;
    // A start at or past the gap to flush_pos lands among bytes that still await output from the
    // previous pass, so the next flush must skip the record once. With write_pos 1000 and
    // flush_pos 500 in the 4 MiB window, a start of 4193804 wraps to position 500.
    pending->next_window = flush_pos != write_pos && start >= ((flush_pos - write_pos) & kWindowMask);

    uint32_t* regs = pending->program.init_registers;
    regs[3] = kVmGlobalAddress;
    regs[4] = filter_length;
    regs[5] = exec_count;
    if (first & 0x10) {
        // Each set bit replaces the default of the register with that number. A value for register
        // 6 is replaced again in run_filter by the output position.
        uint32_t mask = r.read_bits(7);
        for (uint32_t i = 0; i < 7; ++i) {
            if (mask & (1u << i)) regs[i] = r.read_number();
        }
    }

    Held<FilterRecord> definition;
    if (is_new) {
        uint32_t code_size = r.read_number();
        // The size is checked against the bits left before any memory is requested for the code.
        if (code_size == 0 || code_size >= 65536 || r.bits_left() < code_size * 8ull) return false;
        FilterBytes code;
        if (!code.resize(code_size)) return no_memory();
        for (uint32_t i = 0; i < code_size; ++i) code[i] = static_cast<uint8_t>(r.read_bits(8));
        definition = make_held<FilterRecord>(MemoryPurpose::Filter);
        if (!definition || !vm.prepare(code.data(), code_size, definition->program)) return no_memory();
    }

    FilterBytes& global = pending->program.global_data;
    uint32_t user_size = 0;
    if (first & 0x08) {
        user_size = r.read_number();
        if (user_size >= 65536 || r.bits_left() < user_size * 8ull) return false;
    }
    // The fixed part exists even without user data, since run_filter skips a program whose global
    // data is empty. It holds the seven registers from offset 0, the length at 0x1C and the use
    // count at 0x2C; run_filter adds the output position at 0x24.
    if (!global.assign(kGlobalSize + user_size, 0)) return no_memory();
    for (uint32_t i = 0; i < 7; ++i) put32(global.data() + 4 * i, regs[i]);
    put32(global.data() + 0x1C, filter_length);
    put32(global.data() + 0x2C, exec_count);
    for (uint32_t i = 0; i < user_size; ++i) global[kGlobalSize + i] = static_cast<uint8_t>(r.read_bits(8));
    if (r.overrun()) return false;
    // A new definition is not in the list yet, so its static data must be taken from the local
    // record.
    FilterRecord* defining = is_new ? definition.get() : filters[number].get();
    const FilterBytes& static_data = defining->program.static_data;
    if (!static_data.empty() && static_data.size() <= kMaxStaticCopy &&
        !pending->program.static_data.assign(static_data.data(), static_data.size())) {
        return no_memory();
    }
    // Room for what the record adds, so that nothing below can fail half-way.
    if (!filters.room_for(1) || !filter_lengths.room_for(1) || !pending_filters.room_for(1)) {
        return no_memory();
    }

    // The record is whole: change the decoder's state.
    if (discard_all) discard_filters();
    if (is_new) {
        filters.push_back(std::move(definition));
        // Both lists grow together, which keeps the index valid in each; the real length is stored
        // just below.
        filter_lengths.push_back(0);
    }
    FilterRecord& filter = *filters[number];
    filter.exec_count = exec_count;
    filter_lengths[number] = filter_length;
    last_filter = number;

    pending->program.code = filter.program.code;

    // Non-empty slots move to the front in their order; the new record takes
    // the first free slot.
    size_t used = 0;
    // Slots A, null, B become A, B, and the new record goes third. Closing gaps matters because
    // flush chains filters on one block only through directly adjacent slots, and their order
    // decides whose output feeds whom.
    for (size_t j = 0; j < pending_filters.size(); ++j) {
        if (!pending_filters[j]) continue;
        if (j != used) pending_filters[used] = std::move(pending_filters[j]);
        ++used;
    }
    for (size_t j = used; j < pending_filters.size(); ++j) pending_filters[j].reset();
    if (used < pending_filters.size()) {
        pending_filters[used] = std::move(pending);
    } else {
        pending_filters.push_back(std::move(pending));
    }
    ++counts.filter_records;
    return true;
}

}  // namespace mv
