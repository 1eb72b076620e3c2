// Turns program bytes into the machine's command list. The bytes are a bit
// stream, most significant bit first: a check byte, optional static data,
// then commands of a 4- or 6-bit operation code, a byte-mode bit where the
// operation has one, and operands in a prefix code. Immediate jump targets
// are converted to command indices here (short ones are relative), so the
// interpreter never decodes anything. A recognised standard program becomes
// one built-in command. Parsing reads only a zero-padded copy of at most
// 32768 bytes and decodes commands only while inside it, so any input is safe.
#include <algorithm>
#include <cstring>

#include "common/crc32.h"
#include "unpack/filter_vm.h"
#include "unpack/standard_filters.h"

namespace mv {

namespace {

constexpr VmOpcodeInfo kOpcodeInfo[kVmOpcodeCount] = {
    {2, true, false},  {2, true, false},  {2, true, false},  {2, true, false},   // mov cmp add sub
    {1, false, true},  {1, false, true},  {1, true, false},  {1, true, false},   // jz jnz inc dec
    {1, false, true},  {2, true, false},  {2, true, false},  {2, true, false},   // jmp xor and or
    {2, true, false},  {1, false, true},  {1, false, true},  {1, false, true},   // test js jns jb
    {1, false, true},  {1, false, true},  {1, false, true},  {1, false, false},  // jbe ja jae push
    {1, false, false}, {1, false, true},  {0, false, false}, {1, true, false},   // pop call ret not
    {2, true, false},  {2, true, false},  {2, true, false},  {1, true, false},   // shl shr sar neg
    {0, false, false}, {0, false, false}, {0, false, false}, {0, false, false},  // pusha popa pushf popf
    {2, false, false}, {2, false, false}, {2, true, false},  {2, true, false},   // movzx movsx xchg mul
    {2, true, false},  {2, true, false},  {2, true, false},  {0, false, false},  // div adc sbb print
    {1, false, false},                                                          // standard filter
};

// The longest command is 7 + 1 + 2 * (7 + 34) bits, under 12 bytes; the
// padding keeps every peek of a command started inside the copy in bounds.
constexpr uint32_t kPadding = 32;

class ProgramBits {
public:
    ProgramBits(const uint8_t* data, uint32_t size) {
        if (bytes_.resize(size + kPadding, 0) && size) std::memcpy(bytes_.data(), data, size);
    }
    bool ok() const { return !bytes_.empty(); }
    uint32_t peek16() const {
        const uint8_t* p = bytes_.data() + byte_pos_;
        const uint32_t v = (uint32_t{p[0]} << 16) | (uint32_t{p[1]} << 8) | p[2];
        return (v >> (8 - bit_pos_)) & 0xFFFF;
    }
    void skip(uint32_t bits) {
        const uint32_t t = bits + bit_pos_;
        byte_pos_ += t >> 3;
        bit_pos_ = t & 7;
    }
    uint32_t bits(uint32_t count) {  // count <= 16
        const uint32_t v = peek16() >> (16 - count);
        skip(count);
        return v;
    }
    uint32_t byte_pos() const { return byte_pos_; }

    // The variable-length number of filter records and programs.
    uint32_t number() {
        const uint32_t v = peek16();
        switch (v & 0xC000) {
            case 0x0000:
                skip(6);
                return (v >> 10) & 0xF;
            case 0x4000:
                if ((v & 0x3C00) == 0) {
                    skip(14);
                    return 0xFFFFFF00u | ((v >> 2) & 0xFF);
                }
                skip(10);
                return (v >> 6) & 0xFF;
            case 0x8000:
                skip(2);
                return bits(16);
            default: {
                skip(2);
                const uint32_t high = bits(16);
                return (high << 16) | bits(16);
            }
        }
    }

private:
    FilterBytes bytes_;
    uint32_t byte_pos_ = 0;
    uint32_t bit_pos_ = 0;
};

void decode_operand(ProgramBits& in, bool byte_mode, VmOperand& op) {
    const uint32_t v = in.peek16();
    if (v & 0x8000) {
        op.kind = VmOperandKind::kRegister;
        op.reg = static_cast<uint8_t>((v >> 12) & 7);
        in.skip(4);
    } else if ((v & 0xC000) == 0) {
        op.kind = VmOperandKind::kImmediate;
        if (byte_mode) {
            op.value = (v >> 6) & 0xFF;
            in.skip(10);
        } else {
            in.skip(2);
            op.value = in.number();
        }
    } else if ((v & 0x2000) == 0) {
        op.kind = VmOperandKind::kMemory;
        op.indexed = true;
        op.reg = static_cast<uint8_t>((v >> 10) & 7);
        in.skip(6);
    } else if ((v & 0x1000) == 0) {
        op.kind = VmOperandKind::kMemory;
        op.indexed = true;
        op.reg = static_cast<uint8_t>((v >> 9) & 7);
        in.skip(7);
        op.base = in.number();
    } else {
        op.kind = VmOperandKind::kMemory;
        in.skip(4);
        op.base = in.number();
    }
}

// An immediate jump target as a command index: 256 and above are absolute,
// smaller values are relative to the jump's own index c in four ranges.
uint32_t jump_target(uint32_t value, uint32_t c) {
    if (value >= 256) return value - 256;
    if (value >= 136) return c + value - 264;
    if (value >= 16) return c + value - 8;
    if (value >= 8) return c + value - 16;
    return c + value;
}

// Out of memory half-way: nothing of the program is left to run.
bool fail_prepare(FilterProgram& program) {
    program.code = nullptr;
    program.owned_code.reset();
    program.static_data.clear();
    return false;
}

}  // namespace

const VmOpcodeInfo& vm_opcode_info(uint32_t opcode) {
    return kOpcodeInfo[opcode < kVmOpcodeCount ? opcode : static_cast<uint32_t>(kVmPrint)];
}

bool FilterVm::prepare(const uint8_t* code, uint32_t size, FilterProgram& program) {
    program.code = nullptr;
    program.owned_code = make_held<VmCode>(MemoryPurpose::Filter);
    program.static_data.clear();
    if (!program.owned_code) return false;
    HeldVector<VmCommand, MemoryPurpose::Filter>& commands = program.owned_code->commands;

    uint8_t check = 0;
    for (uint32_t i = 1; i < size; ++i) check ^= code[i];
    if (size > 0 && check == code[0]) {
        const uint32_t type = recognise_standard_ ? find_standard_program(size, crc32_of(code, size)) : 0;
        if (type != kFilterNone) {
            VmCommand c;
            c.opcode = kVmStandard;
            c.op1.kind = VmOperandKind::kImmediate;
            c.op1.value = type;
            if (!commands.push_back(c)) return fail_prepare(program);
            program.owned_code->standard_type = type;
        } else {
            const uint32_t parsed = std::min(size, kVmMaxCodeBytes);
            ProgramBits in(code, parsed);
            if (!in.ok()) return fail_prepare(program);
            in.skip(8);
            if (in.bits(1)) {
                const uint64_t count = uint64_t{in.number()} + 1;
                for (uint64_t j = 0; j < count && in.byte_pos() < parsed; ++j)
                    if (!program.static_data.push_back(static_cast<uint8_t>(in.bits(8)))) return fail_prepare(program);
            }
            while (in.byte_pos() < parsed) {
                VmCommand c;
                const uint32_t v = in.peek16();
                if (v & 0x8000) {
                    c.opcode = static_cast<uint8_t>((v >> 10) - 24);
                    in.skip(6);
                } else {
                    c.opcode = static_cast<uint8_t>(v >> 12);
                    in.skip(4);
                }
                const VmOpcodeInfo& info = kOpcodeInfo[c.opcode];
                if (info.byte_mode) c.byte_mode = in.bits(1) != 0;
                if (info.operands >= 1) decode_operand(in, c.byte_mode, c.op1);
                if (info.operands >= 2) decode_operand(in, c.byte_mode, c.op2);
                if (info.jump && c.op1.kind == VmOperandKind::kImmediate)
                    c.op1.value = jump_target(c.op1.value, static_cast<uint32_t>(commands.size()));
                if (!commands.push_back(c)) return fail_prepare(program);
            }
        }
    }
    if (!commands.push_back(VmCommand{})) return fail_prepare(program);  // the final ret
    program.code = program.owned_code.get();
    return true;
}

}  // namespace mv
