// The filter machine: prepares the small bytecode programs that filter records
// carry and runs them over a block placed in the machine's memory. Programs
// are hostile input: every data address is masked into the 0x40000-byte
// memory (4 spare bytes behind it keep a 32-bit access at the last address
// inside), jumps leave the program rather than the command list, and a run is
// bounded by a budget of commands. Seven programs our packer writes are
// recognised by length and CRC-32 and run as built-in code instead.
#pragma once
#include <cstdint>

#include "common/allocation_hook.h"
#include "common/held_vector.h"
#include "unpack/decode_result.h"
#include "unpack/filter_program.h"

namespace mv {

// Operation codes of the machine (the order is the bytecode's numbering).
enum VmOpcode : uint8_t {
    kVmMov, kVmCmp, kVmAdd, kVmSub, kVmJz, kVmJnz, kVmInc, kVmDec,
    kVmJmp, kVmXor, kVmAnd, kVmOr, kVmTest, kVmJs, kVmJns, kVmJb,
    kVmJbe, kVmJa, kVmJae, kVmPush, kVmPop, kVmCall, kVmRet, kVmNot,
    kVmShl, kVmShr, kVmSar, kVmNeg, kVmPusha, kVmPopa, kVmPushf, kVmPopf,
    kVmMovzx, kVmMovsx, kVmXchg, kVmMul, kVmDiv, kVmAdc, kVmSbb, kVmPrint,
    kVmStandard,  // built-in filter; never decoded from bytecode
    kVmOpcodeCount
};

inline constexpr uint32_t kVmMemorySize = 0x40000;
inline constexpr uint32_t kVmMemoryMask = kVmMemorySize - 1;
inline constexpr uint32_t kVmGlobalAddress = 0x3C000;
inline constexpr uint32_t kVmGlobalSize = 0x2000;
inline constexpr uint32_t kVmOutputSizeAddress = kVmGlobalAddress + 0x1C;
inline constexpr uint32_t kVmOutputAddressAddress = kVmGlobalAddress + 0x20;
inline constexpr uint32_t kVmFilePositionAddress = kVmGlobalAddress + 0x24;
inline constexpr uint32_t kVmExecCountAddress = kVmGlobalAddress + 0x2C;
inline constexpr uint32_t kVmUserDataOffset = 0x40;  // user data inside the global area
inline constexpr int32_t kVmBudget = 25000000;
inline constexpr uint32_t kVmMaxCodeBytes = 32768;  // bytes of a program that are parsed

// Static properties of each operation code.
struct VmOpcodeInfo {
    uint8_t operands;  // 0, 1 or 2
    bool byte_mode;    // allows the byte-mode flag
    bool jump;         // jump or call: an immediate target is a command index
};
const VmOpcodeInfo& vm_opcode_info(uint32_t opcode);

enum class VmOperandKind : uint8_t { kNone, kRegister, kImmediate, kMemory };

struct VmOperand {
    VmOperandKind kind = VmOperandKind::kNone;
    uint8_t reg = 0;            // register number, or for memory the index register
    bool indexed = false;       // memory: the register's value is added to base
    uint32_t value = 0;         // immediate value (a run may write it)
    uint32_t base = 0;          // memory displacement
};

struct VmCommand {
    uint8_t opcode = kVmRet;
    bool byte_mode = false;
    VmOperand op1, op2;
};

// A prepared program, shared by every application of the same filter.
struct VmCode {
    HeldVector<VmCommand, MemoryPurpose::Filter> commands;  // always ends with a ret
    uint32_t standard_type = 0;       // built-in filter type when recognised, else 0
    bool disabled = false;            // a run failed: the program now only returns
};

class FilterVm {
public:
    FilterVm() = default;
    FilterVm(const FilterVm&) = delete;
    FilterVm& operator=(const FilterVm&) = delete;

    // Allocates the memory on first use (zero-filled); false if that fails.
    bool ensure_memory();
    // Parses a program into program.code (and its static data). A program
    // whose check byte is wrong becomes a lone ret; false only when memory
    // for the commands could not be had (program.code is then null).
    bool prepare(const uint8_t* code, uint32_t size, FilterProgram& program);
    // Copies into memory at address: nothing above 0x3FFFF, at most
    // 0x40000 - address bytes, overlapping source allowed.
    void set_memory(uint32_t address, const uint8_t* data, uint32_t size);
    // Runs the program and sets its output address and size. Done; BadData
    // when the run failed (the program is disabled from then on), a built-in
    // filter refused its block or the output window lies outside the memory
    // (the output is then empty); OutOfMemory without the machine's memory.
    DecodeResult execute(FilterProgram& program);
    uint8_t* memory() { return memory_.get(); }

    // Recognising the standard programs is on by default; tests turn it off to
    // run the same programs through the interpreter.
    void set_standard_recognition(bool on) { recognise_standard_ = on; }

    // The command budget of a run (25,000,000); fuzzers lower it to keep
    // endless programs quick. Values below 1 mean 1.
    void set_budget(int32_t steps) { budget_ = steps < 1 ? 1 : steps; }

    // Budget steps the last run used.
    int64_t last_run_steps() const { return last_run_steps_; }

private:
    bool run(VmCode& code, uint32_t* regs);

    Held<uint8_t> memory_;
    bool recognise_standard_ = true;
    bool standard_refused_ = false;  // a built-in filter of the last run refused
    int32_t budget_ = kVmBudget;
    int64_t last_run_steps_ = 0;
};

}  // namespace mv
