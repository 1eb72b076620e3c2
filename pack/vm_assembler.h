// An assembler for the filter machine: commands are emitted one by one with
// typed operands and labels, and encoded into the machine's bit stream with
// the shortest form of every number and jump (short relative targets where a
// label is near, absolute ones otherwise). The packer writes its standard
// programs with it; tests write the programs they run.
#pragma once
#include <cstdint>
#include <vector>

#include "unpack/filter_vm.h"

namespace mv {

struct VmAsmOperand {
    VmOperandKind kind = VmOperandKind::kNone;
    uint8_t reg = 0;
    bool indexed = false;
    uint32_t value = 0;
    uint32_t base = 0;
};

inline VmAsmOperand vm_reg(uint32_t n) { return {VmOperandKind::kRegister, static_cast<uint8_t>(n & 7), false, 0, 0}; }
inline VmAsmOperand vm_imm(uint32_t v) { return {VmOperandKind::kImmediate, 0, false, v, 0}; }
// Memory at register n plus base.
inline VmAsmOperand vm_mem(uint32_t n, uint32_t base = 0) {
    return {VmOperandKind::kMemory, static_cast<uint8_t>(n & 7), true, 0, base};
}
// Memory at a fixed address.
inline VmAsmOperand vm_abs(uint32_t address) { return {VmOperandKind::kMemory, 0, false, 0, address}; }

struct VmLabel {
    uint32_t id = 0;
};

class VmAssembler {
public:
    VmLabel new_label();
    void bind(VmLabel label);  // at the next command

    // Any command; an immediate first operand of a jump is written as is
    // (the raw encoded target, relative below 256).
    void emit(VmOpcode op, VmAsmOperand a = {}, VmAsmOperand b = {}, bool byte_mode = false);
    void emit_byte(VmOpcode op, VmAsmOperand a, VmAsmOperand b = {}) { emit(op, a, b, true); }
    // A jump or call to a label.
    void jump(VmOpcode op, VmLabel target);

    void set_static_data(std::vector<uint8_t> data) { static_data_ = std::move(data); }
    uint32_t command_count() const { return static_cast<uint32_t>(commands_.size()); }

    // The bit stream after the check byte (static data flag, static data,
    // commands), zero-padded to whole bytes; unused_bits tells how many
    // trailing bits of the last byte are padding.
    std::vector<uint8_t> body(uint32_t* unused_bits = nullptr) const;
    // A complete program: check byte + body.
    std::vector<uint8_t> program() const;

private:
    struct Command {
        VmOpcode op;
        bool byte_mode;
        VmAsmOperand a, b;
        int64_t label;  // target label of a jump, or -1
    };
    std::vector<Command> commands_;
    std::vector<int64_t> labels_;  // command index per label, -1 until bound
    std::vector<uint8_t> static_data_;
};

// Sets byte 0 of a program to the XOR of the others (the check byte).
void vm_set_check_byte(std::vector<uint8_t>& program);

}  // namespace mv
