// Writing the window out: plain stretches go to the channel as they are,
// stretches that pending filters cover go through the filter machine first
// (a chain of filters on the same block hands each output to the next).
// Nothing is written past the entry's size, filtered output included.
#include "unpack/lz_decoder.h"

namespace mv {

using namespace lz;

void LzDecoder::write_piece(const uint8_t* data, uint32_t size) {
    if (size == 0) return;
    if (written_size >= dest_size) return;
    int64_t room = dest_size - written_size;
    uint32_t n = room < size ? static_cast<uint32_t>(room) : size;
    channel.write_unpacked(data, n);
    written_size += size;
}

void LzDecoder::write_window(uint32_t from, uint32_t to) {
    if (from > to) {
        write_piece(window.get() + from, kWindowSize - from);
        write_piece(window.get(), to);
    } else {
        write_piece(window.get() + from, to - from);
    }
}

void LzDecoder::run_filter(FilterRecord& record) {
    FilterProgram& program = record.program;
    if (program.global_data.empty()) return;
    uint64_t position = static_cast<uint64_t>(written_size);
    program.init_registers[6] = static_cast<uint32_t>(position);
    uint8_t* g = program.global_data.data();
    for (int i = 0; i < 8; ++i) g[0x24 + i] = static_cast<uint8_t>(position >> (8 * i));
    // A refusal leaves the block as the machine's memory holds it; the entry's
    // result says the data was damaged.
    if (vm.execute(program) != DecodeResult::Done) filter_refused = true;
    ++counts.filter_runs;
    // The machine keeps its output inside its memory; never trust it blindly.
    if (program.output_address >= kVmMemorySize ||
        program.output_size > kVmMemorySize - program.output_address) {
        program.output_address = 0;
        program.output_size = 0;
    }
}

void LzDecoder::flush() {
    uint32_t border = flush_pos;
    uint32_t size = (write_pos - border) & kWindowMask;
    for (size_t i = 0; i < pending_filters.size(); ++i) {
        FilterRecord* f = pending_filters[i].get();
        if (f == nullptr) continue;
        if (f->next_window) {
            f->next_window = false;
            continue;
        }
        uint32_t start = f->filter_start;
        uint32_t length = f->filter_length;
        if (((start - border) & kWindowMask) >= size) continue;
        if (border != start) {
            write_window(border, start);
            border = start;
            size = (write_pos - border) & kWindowMask;
        }
        if (length > size) {
            // The block is not complete: write nothing beyond its start.
            for (size_t j = i; j < pending_filters.size(); ++j) {
                if (pending_filters[j]) pending_filters[j]->next_window = false;
            }
            flush_pos = border;
            return;
        }
        uint32_t block_end = (start + length) & kWindowMask;
        Held<FilterRecord> current = std::move(pending_filters[i]);
        if (written_size >= dest_size) {
            // Past the entry's size everything is dropped: do not run.
            written_size += length;
        } else {
            const uint8_t* win = window.get();
            if (start < block_end || block_end == 0) {
                vm.set_memory(0, win + start, length);
            } else {
                uint32_t head = kWindowSize - start;
                vm.set_memory(0, win + start, head);
                vm.set_memory(head, win, block_end);
            }
            run_filter(*current);
            uint8_t* memory = vm.memory();
            uint32_t out_address = current->program.output_address;
            uint32_t out_size = current->program.output_size;
            while (i + 1 < pending_filters.size()) {
                FilterRecord* next = pending_filters[i + 1].get();
                if (next == nullptr || next->filter_start != start || next->filter_length != out_size ||
                    next->next_window) {
                    break;
                }
                vm.set_memory(0, memory + out_address, out_size);
                run_filter(*next);
                out_address = next->program.output_address;
                out_size = next->program.output_size;
                ++i;
                current = std::move(pending_filters[i]);
            }
            write_piece(memory + out_address, out_size);
        }
        border = block_end;
        size = (write_pos - border) & kWindowMask;
    }
    write_window(border, write_pos);
    flush_pos = write_pos;
}

}  // namespace mv
