// A filter application as the LZ decoder hands it to the filter machine:
// prepared code (shared by every use of the same filter number), initial
// registers, the global data block and static data, and after a run the
// output window the program reports.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

namespace mv {

struct VmCode;  // prepared commands; defined by the filter machine

struct FilterProgram {
    std::shared_ptr<VmCode> code;      // own commands, or those of the defining filter
    uint32_t init_registers[7] = {};   // R0..R6
    std::vector<uint8_t> global_data;  // copied to the machine's global area before a run
    std::vector<uint8_t> static_data;  // copied behind the global data
    uint32_t output_address = 0;       // set by a run: where the filtered bytes are
    uint32_t output_size = 0;          // and how many
};

}  // namespace mv
