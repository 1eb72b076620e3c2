// A filter application as the LZ decoder hands it to the filter machine:
// prepared code (owned by the defining filter, used by each application of
// it), initial registers, the global data block and static data, and after a
// run the output window the program reports.
#pragma once
#include <cstdint>

#include "common/allocation_hook.h"
#include "common/held_vector.h"

namespace mv {

struct VmCode;  // prepared commands; defined by the filter machine

using FilterBytes = HeldVector<uint8_t, MemoryPurpose::Filter>;

struct FilterProgram {
    FilterProgram();
    ~FilterProgram();  // out of line: VmCode is complete only there
    FilterProgram(FilterProgram&&) noexcept;
    FilterProgram& operator=(FilterProgram&&) noexcept;

    // The commands a run executes: owned_code's after prepare, or the
    // defining filter's for an application (which the definition outlives:
    // definitions go only together with every pending application).
    VmCode* code = nullptr;
    Held<VmCode> owned_code;
    uint32_t init_registers[7] = {};   // R0..R6
    FilterBytes global_data;           // copied to the machine's global area before a run
    FilterBytes static_data;           // copied behind the global data
    uint32_t output_address = 0;       // set by a run: where the filtered bytes are
    uint32_t output_size = 0;          // and how many
};

}  // namespace mv
