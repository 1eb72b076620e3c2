// Encoding side of the filter machine's bit stream; the decoding side is the
// machine's own preparation step, and the unit tests check that the two agree
// on every operand form and jump range.
#include "pack/vm_assembler.h"

#include <cassert>

namespace mv {

namespace {

// Appends bits to a byte vector, filling each byte from its top bit down. bits_ counts the bits
// written so far; a zero byte is added whenever that count reaches a byte boundary, so padding is
// zero without further work.
class BitWriter {
public:
    void put(uint32_t value, uint32_t count) {  // count <= 32, most significant first
        for (uint32_t i = count; i-- > 0;) {
            if (bits_ % 8 == 0) bytes_.push_back(0);
            if ((value >> i) & 1) bytes_.back() |= static_cast<uint8_t>(0x80 >> (bits_ % 8));
            ++bits_;
        }
    }
    // Two leading bits choose the form: 00 for 4 bits, 01 for 8, 10 for 16 and 11 for 32. An 8-bit
    // value with a zero high nibble would have fitted the first form, so 01 0000 is free to mark
    // small negatives: 0xFFFFFFFE takes 14 bits instead of 34.
    void number(uint32_t v) {
        if (v < 16) {
            put(v, 6);
        } else if (v < 256) {
            put(0x100 | v, 10);
        } else if (v >= 0xFFFFFF00u) {
            put(0x1000 | (v & 0xFF), 14);  // 01 0000 then the low byte
        } else if (v < 0x10000) {
            put(0x20000 | v, 18);
        } else {
            put(3, 2);
            put(v, 32);
        }
    }
    std::vector<uint8_t> bytes_;
    uint64_t bits_ = 0;
};

// The leading bits tell the operand kinds apart: 1 is a register, 00 an immediate, 01 memory. A
// byte-mode immediate is 00 and eight plain bits, with no number form in between.
void put_operand(BitWriter& w, const VmAsmOperand& op, bool byte_mode) {
    switch (op.kind) {
        case VmOperandKind::kRegister: w.put(8 | op.reg, 4); break;
        case VmOperandKind::kImmediate:
            if (byte_mode) {
                w.put(op.value & 0xFF, 10);
            } else {
                w.put(0, 2);
                w.number(op.value);
            }
            break;
        case VmOperandKind::kMemory:
            if (!op.indexed) {
                w.put(0x7, 4);  // 01 1 1
                w.number(op.base);
            } else if (op.base == 0) {
                w.put(0x10 | op.reg, 6);  // 01 0 rrr
            } else {
                w.put(0x30 | op.reg, 7);  // 01 1 0 rrr
                w.number(op.base);
            }
            break;
        case VmOperandKind::kNone: break;
    }
}

// The shortest encoded value that makes a jump at index c reach t.
uint32_t encode_target(uint32_t t, uint32_t c) {
    // Taken in 64 bits so that backward jumps come out negative. The results do not overlap: 0..7
    // forward, 8..15 for -8..-1, 16..135 for 8..127, 136..255 for -128..-9, and absolute targets
    // from 256. A jump at 10 to command 7 has delta -3 and gives 13.
    const int64_t delta = static_cast<int64_t>(t) - c;
    if (delta >= 0 && delta <= 7) return static_cast<uint32_t>(delta);
    if (delta >= -8 && delta <= -1) return static_cast<uint32_t>(delta + 16);
    if (delta >= 8 && delta <= 127) return static_cast<uint32_t>(delta + 8);
    if (delta >= -128 && delta <= -9) return static_cast<uint32_t>(delta + 264);
    return t + 256;
}

}  // namespace

VmLabel VmAssembler::new_label() {
    labels_.push_back(-1);
    return VmLabel{static_cast<uint32_t>(labels_.size() - 1)};
}

// A label may be bound after the last command; it then holds the command count.
void VmAssembler::bind(VmLabel label) { labels_[label.id] = static_cast<int64_t>(commands_.size()); }

void VmAssembler::emit(VmOpcode op, VmAsmOperand a, VmAsmOperand b, bool byte_mode) {
    commands_.push_back(Command{op, byte_mode, a, b, -1});
}

void VmAssembler::jump(VmOpcode op, VmLabel target) {
    // The immediate is a placeholder. body() computes the real target from the label, which lets a
    // jump precede the bind() of its label.
    commands_.push_back(Command{op, false, vm_imm(0), {}, static_cast<int64_t>(target.id)});
}

std::vector<uint8_t> VmAssembler::body(uint32_t* unused_bits) const {
    BitWriter w;
    if (static_data_.empty()) {
        w.put(0, 1);
    } else {
        w.put(1, 1);
        // The length is stored less one, since the flag bit already covers the empty case.
        w.number(static_cast<uint32_t>(static_data_.size() - 1));
        for (uint8_t b : static_data_) w.put(b, 8);
    }
    for (uint32_t c = 0; c < commands_.size(); ++c) {
        const Command& cmd = commands_[c];
        // The first eight opcodes take 4 bits with a leading 0. Later ones take 6 bits with a
        // leading 1: opcode 9 becomes 33, or 100001.
        if (cmd.op < 8)
            w.put(cmd.op, 4);
        else
            w.put(cmd.op + 24u, 6);
        const VmOpcodeInfo& info = vm_opcode_info(cmd.op);
        if (info.byte_mode) w.put(cmd.byte_mode ? 1 : 0, 1);
        const bool bm = info.byte_mode && cmd.byte_mode;
        if (cmd.label >= 0) {
            // Targets are command indexes, not bit offsets, so the encoded length of other
            // commands cannot change them and one pass is enough.
            const int64_t t = labels_[static_cast<size_t>(cmd.label)];
            assert(t >= 0 && "jump to an unbound label");
            VmAsmOperand target = vm_imm(encode_target(static_cast<uint32_t>(t), c));
            put_operand(w, target, false);
        } else if (info.operands >= 1) {
            put_operand(w, cmd.a, bm);
        }
        if (info.operands >= 2) put_operand(w, cmd.b, bm);
    }
    // 13 bits written leave 3 unused; a multiple of 8 leaves 0.
    if (unused_bits) *unused_bits = static_cast<uint32_t>((8 - w.bits_ % 8) % 8);
    return w.bytes_;
}

std::vector<uint8_t> VmAssembler::program() const {
    // Byte 0 is reserved here and filled once the body is in place.
    std::vector<uint8_t> out(1, 0);
    const std::vector<uint8_t> b = body();
    out.insert(out.end(), b.begin(), b.end());
    vm_set_check_byte(out);
    return out;
}

void vm_set_check_byte(std::vector<uint8_t>& program) {
    if (program.empty()) return;
    uint8_t x = 0;
    for (size_t i = 1; i < program.size(); ++i) x ^= program[i];
    program[0] = x;
}

}  // namespace mv
