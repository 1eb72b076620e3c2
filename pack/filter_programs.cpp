// The seven standard programs in the machine's instructions. Conventions they
// share: R3 is the global area (0x3C000) and R4 the block length, as the
// decoder sets them; R6 is the output file position; R1 and R2 start at 0.
// Registers the built-in filters ignore carry constants (see filter_setup);
// since the decoder also stores the initial registers at the start of the
// global area, a program can read them there as [R3 + 4 * n]. A jump to
// kBeyond ends a run from anywhere, which lets a program use R7 freely.
#include "pack/filter_programs.h"

#include "pack/filter_table.h"
#include "pack/vm_assembler.h"

namespace mv {

namespace {

constexpr uint32_t kBeyond = 0xFFFFFFFFu;  // raw jump value: index 0xFFFFFEFF, past any program

struct Asm {
    VmAssembler a;
    VmLabel label() { return a.new_label(); }
    void at(VmLabel l) { a.bind(l); }
    void op(VmOpcode o, VmAsmOperand x = {}, VmAsmOperand y = {}) { a.emit(o, x, y); }
    void opb(VmOpcode o, VmAsmOperand x, VmAsmOperand y = {}) { a.emit_byte(o, x, y); }
    void go(VmOpcode o, VmLabel l) { a.jump(o, l); }
    void end_if(VmOpcode o) { a.emit(o, vm_imm(kBeyond)); }
};

VmAsmOperand r(uint32_t n) { return vm_reg(n); }
VmAsmOperand k(uint32_t v) { return vm_imm(v); }
VmAsmOperand m(uint32_t n, uint32_t base = 0) { return vm_mem(n, base); }

// x86 calls (and jumps). R1 = position, R2 = last opcode position + 1,
// R5 = 0x1000000 (constant), R0 = opcode then operand, R3 = operand position
// in the file.
void x86_program(Asm& s, bool e9) {
    VmLabel done = s.label(), loop = s.label(), positive = s.label(), store = s.label(), skip = s.label();
    s.op(kVmCmp, r(4), r(3));  // only blocks below the global area
    s.go(kVmJae, done);
    s.op(kVmMov, r(2), r(4));
    s.op(kVmSub, r(2), k(4));
    s.go(kVmJa, loop);  // blocks of 4 bytes or fewer stay as they are
    s.at(done);
    s.op(kVmRet);
    s.at(loop);
    s.op(kVmCmp, r(1), r(2));
    s.go(kVmJae, done);
    s.opb(kVmMov, r(0), m(1));
    s.op(kVmInc, r(1));
    if (e9) {
        s.opb(kVmSub, r(0), k(0xE8));
        s.opb(kVmCmp, r(0), k(1));
        s.go(kVmJa, loop);
    } else {
        s.opb(kVmCmp, r(0), k(0xE8));
        s.go(kVmJnz, loop);
    }
    s.op(kVmMov, r(3), r(1));
    s.op(kVmAdd, r(3), r(6));
    s.op(kVmMov, r(0), m(1));
    s.op(kVmTest, r(0), r(0));
    s.go(kVmJns, positive);
    s.op(kVmAdd, r(3), r(0));  // negative target: kept relative unless it lands inside the file
    s.go(kVmJs, skip);
    s.op(kVmAdd, r(0), r(5));
    s.go(kVmJmp, store);
    s.at(positive);
    s.op(kVmCmp, r(0), r(5));
    s.go(kVmJae, skip);
    s.op(kVmSub, r(0), r(3));
    s.at(store);
    s.op(kVmMov, m(1), r(0));
    s.at(skip);
    s.op(kVmAdd, r(1), k(4));
    s.go(kVmJmp, loop);
}

// Itanium. R1 = bundle position, R6 = bundle number, R5 = slot mask, R2 =
// slot byte base, R3 = slot bit shift (2 + slot), R0 and R7 scratch.
void itanium_program(Asm& s) {
    VmLabel loop = s.label(), slot = s.label(), noslot = s.label(), next = s.label();
    s.op(kVmCmp, r(4), r(3));
    s.end_if(kVmJae);
    s.op(kVmShr, r(6), k(4));
    s.at(loop);
    s.op(kVmMov, r(0), r(1));
    s.op(kVmAdd, r(0), k(21));
    s.op(kVmCmp, r(0), r(4));
    s.end_if(kVmJae);
    s.op(kVmMovzx, r(0), m(1));
    s.op(kVmAnd, r(0), k(0x1F));
    s.op(kVmSub, r(0), k(16));
    s.go(kVmJb, next);
    // Slot mask of template t: nibble t / 2 of 0x04047064.
    s.op(kVmAnd, r(0), k(14));
    s.op(kVmShl, r(0), k(1));
    s.op(kVmMov, r(5), k(0x04047064));
    s.op(kVmShr, r(5), r(0));
    s.op(kVmMov, r(2), r(1));
    s.op(kVmMov, r(3), k(2));
    s.at(slot);
    s.op(kVmShr, r(5), k(1));
    s.go(kVmJae, noslot);
    s.op(kVmMov, r(0), m(2, 5));  // 4-bit opcode at bit 42 + 41 * slot
    s.op(kVmShr, r(0), r(3));
    s.op(kVmAnd, r(0), k(15));
    s.op(kVmCmp, r(0), k(5));
    s.go(kVmJnz, noslot);
    s.op(kVmMov, r(0), m(2, 2));  // 20-bit field at bit 18 + 41 * slot
    s.op(kVmShr, r(0), r(3));
    s.op(kVmMov, r(7), r(0));
    s.op(kVmSub, r(7), r(6));
    s.op(kVmXor, r(0), r(7));
    s.op(kVmAnd, r(0), k(0xFFFFF));
    s.op(kVmShl, r(0), r(3));
    s.op(kVmXor, m(2, 2), r(0));
    s.at(noslot);
    s.op(kVmAdd, r(2), k(5));
    s.op(kVmInc, r(3));
    s.op(kVmCmp, r(3), k(5));
    s.go(kVmJb, slot);
    s.at(next);
    s.op(kVmAdd, r(1), k(16));
    s.op(kVmInc, r(6));
    s.go(kVmJmp, loop);
}

// Delta. The output goes to 0x3C000 - L (R5 holds that address), which
// makes the global area's address R3 the end of every channel's run.
// R0 = channels, R1 = running byte, R2 = input position, R6 = output position.
void delta_program(Asm& s) {
    VmLabel loop = s.label();
    s.op(kVmMov, m(3, 0x20), r(5));
    s.op(kVmMov, r(6), r(5));
    s.at(loop);
    s.opb(kVmSub, r(1), m(2));
    s.opb(kVmMov, m(6), r(1));
    s.op(kVmInc, r(2));
    s.op(kVmAdd, r(6), r(0));
    s.op(kVmCmp, r(6), r(3));
    s.go(kVmJb, loop);
    s.op(kVmInc, r(5));  // next channel
    s.op(kVmMov, r(6), r(5));
    s.op(kVmSub, r(1), r(1));
    s.op(kVmCmp, r(2), r(4));  // all input used: every channel done
    s.go(kVmJb, loop);
    s.op(kVmRet);
}

// Case. R5 = 2 and R0 = 32 (constants), R2 = input, R1 = output, R6 = byte.
void case_program(Asm& s) {
    VmLabel loop = s.label(), store = s.label(), end = s.label();
    s.op(kVmMov, r(1), r(4));
    s.at(loop);
    s.op(kVmCmp, r(2), r(4));
    s.go(kVmJae, end);
    s.opb(kVmMov, r(6), m(2));
    s.op(kVmInc, r(2));
    s.opb(kVmCmp, r(6), r(5));
    s.go(kVmJnz, store);
    s.opb(kVmMov, r(6), m(2));
    s.op(kVmInc, r(2));
    s.opb(kVmCmp, r(6), r(5));
    s.go(kVmJz, store);
    s.opb(kVmSub, r(6), r(0));
    s.at(store);
    s.opb(kVmMov, m(1), r(6));
    s.op(kVmInc, r(1));
    s.go(kVmJmp, loop);
    s.at(end);
    s.op(kVmSub, r(1), r(4));
    s.op(kVmMov, m(3, 0x1C), r(1));
    s.op(kVmMov, m(3, 0x20), r(4));
    s.op(kVmRet);
}

// Replaces a signed value by its magnitude.
void abs_of(Asm& s, VmAsmOperand v) {
    VmLabel positive = s.label();
    s.op(kVmTest, v, v);
    s.go(kVmJns, positive);
    s.op(kVmNeg, v);
    s.at(positive);
}

// RGB. Constants in the global area: [R3] = row width, [R3+4] = green
// position, [R3+8] = L + width (R2), [R3+0x10] = L, [R3+0x14] = 2L (R5).
// Scratch: [R3+12] upper-left byte, [R3+0x30] channel. R2 = output address,
// R5 = input, R6 = left byte, R1 = prediction; R0, R7 and R4 hold the three
// distances of the predictor.
void rgb_program(Asm& s) {
    VmLabel newchan = s.label(), elem = s.label(), chanend = s.label(), notp = s.label(), predicted = s.label(),
            fl = s.label();
    s.op(kVmCmp, r(4), k(0x1E000));
    s.end_if(kVmJae);
    s.op(kVmMov, m(3, 0x20), r(4));
    s.op(kVmSub, r(5), r(5));
    s.at(newchan);
    s.op(kVmMov, r(2), m(3, 0x10));
    s.op(kVmAdd, r(2), m(3, 0x30));
    s.op(kVmSub, r(6), r(6));
    s.at(elem);
    s.op(kVmCmp, r(2), m(3, 0x14));
    s.go(kVmJae, chanend);
    s.op(kVmMov, r(1), r(6));
    s.op(kVmCmp, r(2), m(3, 8));
    s.go(kVmJb, predicted);  // first row: the left byte
    s.op(kVmMov, r(7), r(2));
    s.op(kVmSub, r(7), m(3));
    s.op(kVmMovzx, r(1), m(7, 3));  // upper
    s.op(kVmMovzx, r(7), m(7));     // upper left
    s.op(kVmMov, m(3, 12), r(7));
    s.op(kVmMov, r(0), r(1));
    s.op(kVmSub, r(0), r(7));  // upper - upper left
    s.op(kVmNeg, r(7));
    s.op(kVmAdd, r(7), r(6));  // left - upper left
    s.op(kVmMov, r(4), r(0));
    s.op(kVmAdd, r(4), r(7));
    abs_of(s, r(0));
    abs_of(s, r(7));
    abs_of(s, r(4));
    s.op(kVmCmp, r(0), r(7));
    s.go(kVmJa, notp);
    s.op(kVmCmp, r(0), r(4));
    s.go(kVmJa, notp);
    s.op(kVmMov, r(1), r(6));
    s.go(kVmJmp, predicted);
    s.at(notp);
    s.op(kVmCmp, r(7), r(4));
    s.go(kVmJbe, predicted);
    s.op(kVmMov, r(1), m(3, 12));
    s.at(predicted);
    s.opb(kVmSub, r(1), m(5));
    s.op(kVmInc, r(5));
    s.opb(kVmMov, m(2), r(1));
    s.op(kVmMovzx, r(6), r(1));
    s.op(kVmAdd, r(2), k(3));
    s.go(kVmJmp, elem);
    s.at(chanend);
    s.op(kVmInc, m(3, 0x30));
    s.op(kVmCmp, m(3, 0x30), k(3));
    s.go(kVmJb, newchan);
    // Red and blue were stored relative to green.
    s.op(kVmMov, r(2), m(3, 0x10));
    s.op(kVmCmp, r(2), k(3));
    s.end_if(kVmJb);
    s.op(kVmAdd, r(2), m(3, 4));
    s.op(kVmMov, r(0), m(3, 0x14));
    s.op(kVmSub, r(0), k(2));
    s.at(fl);
    s.op(kVmCmp, r(2), r(0));
    s.end_if(kVmJae);
    s.opb(kVmMov, r(1), m(2, 1));
    s.opb(kVmAdd, m(2), r(1));
    s.opb(kVmAdd, m(2, 2), r(1));
    s.op(kVmAdd, r(2), k(3));
    s.go(kVmJmp, fl);
}

// Audio. The channel's state lives in 60 bytes pushed onto the stack (R7 is
// their base; a call's return address goes below them): D1 D2 D3 at 0, 4, 8,
// previous byte at 12, K1..K3 at 16..24, E0..E6 at 28..52, sample count at
// 56. Constants in the global area: [R3] = channels, [R3+4] = channel
// (R1, starting at 0), [R3+0x10] = L, [R3+0x14] = 2L (R5). R2 = output
// address, R5 = input, R0 = the input byte as error term, R1 = error sum
// pointer, R4 and R6 scratch.
void audio_program(Asm& s) {
    VmLabel newchan = s.label(), zero = s.label(), elem = s.label(), dl = s.label(), skip = s.label(),
            scan = s.label(), adjust = s.label(), up = s.label(), acc = s.label();
    s.op(kVmMov, m(3, 0x20), r(4));
    s.op(kVmSub, r(5), r(5));
    s.at(newchan);
    s.op(kVmMov, r(2), m(3, 0x10));
    s.op(kVmAdd, r(2), m(3, 4));
    s.op(kVmCmp, r(2), m(3, 0x14));
    s.end_if(kVmJae);
    s.op(kVmMov, r(1), k(15));
    s.at(zero);
    s.op(kVmPush, k(0));
    s.op(kVmDec, r(1));
    s.go(kVmJnz, zero);
    s.at(elem);
    // Prediction: (8 * previous + K1 * D1 + K2 * D2 + K3 * D3) >> 3.
    s.op(kVmMov, r(6), m(7, 12));
    s.op(kVmShl, r(6), k(3));
    for (uint32_t j = 0; j < 3; ++j) {
        s.op(kVmMov, r(4), m(7, 16 + 4 * j));
        s.op(kVmMul, r(4), m(7, 4 * j));
        s.op(kVmAdd, r(6), r(4));
    }
    s.op(kVmShr, r(6), k(3));
    s.op(kVmMovzx, r(0), m(5));
    s.op(kVmInc, r(5));
    s.op(kVmSub, r(6), r(0));
    s.opb(kVmMov, m(2), r(6));
    s.op(kVmMovsx, r(0), r(0));
    s.op(kVmShl, r(0), k(3));
    // Error sums, E6 down to E0.
    s.op(kVmMov, r(1), r(7));
    s.op(kVmAdd, r(1), k(56));
    s.op(kVmMov, r(4), r(7));
    s.op(kVmAdd, r(4), k(8));
    s.at(dl);
    s.op(kVmMov, r(6), r(0));
    s.op(kVmAdd, r(6), m(4));
    s.go(kVmCall, acc);
    s.op(kVmMov, r(6), r(0));
    s.op(kVmSub, r(6), m(4));
    s.go(kVmCall, acc);
    s.op(kVmSub, r(4), k(4));
    s.op(kVmCmp, r(4), r(7));
    s.go(kVmJae, dl);
    s.op(kVmMov, r(6), r(0));
    s.go(kVmCall, acc);
    // New delta, previous byte, and the deltas of the next sample.
    s.op(kVmMovzx, r(6), m(2));
    s.op(kVmMov, r(4), r(6));
    s.op(kVmSub, r(4), m(7, 12));
    s.op(kVmMovsx, r(4), r(4));
    s.op(kVmMov, m(7, 12), r(6));
    s.op(kVmXchg, r(4), m(7));
    s.op(kVmNeg, r(4));
    s.op(kVmAdd, r(4), m(7));
    s.op(kVmXchg, r(4), m(7, 4));
    s.op(kVmMov, m(7, 8), r(4));
    // Every 32 samples: the least error sum steers one weight.
    s.op(kVmTest, m(7, 56), k(31));
    s.go(kVmJnz, skip);
    s.op(kVmMov, r(4), m(1));
    s.op(kVmSub, r(6), r(6));
    s.op(kVmSub, r(0), r(0));
    s.at(scan);
    s.op(kVmMov, m(1), k(0));
    s.op(kVmAdd, r(1), k(4));
    s.op(kVmInc, r(0));
    s.op(kVmCmp, r(0), k(7));
    s.go(kVmJae, adjust);
    s.op(kVmCmp, m(1), r(4));
    s.go(kVmJae, scan);
    s.op(kVmMov, r(4), m(1));
    s.op(kVmMov, r(6), r(0));
    s.go(kVmJmp, scan);
    s.at(adjust);
    s.op(kVmInc, r(6));
    s.op(kVmShr, r(6), k(1));  // weight (best + 1) / 2; carry: best is even, the weight grows
    s.go(kVmJz, skip);
    s.op(kVmMov, r(0), k(1));
    s.op(kVmMov, r(4), k(16));
    s.go(kVmJb, up);
    s.op(kVmMov, r(0), k(0xFFFFFFFFu));
    s.op(kVmMov, r(4), k(0xFFFFFFEFu));  // -17: weights stay within -17 .. 16
    s.at(up);
    s.op(kVmShl, r(6), k(2));
    s.op(kVmAdd, r(6), r(7));
    s.op(kVmCmp, m(6, 12), r(4));
    s.go(kVmJz, skip);
    s.op(kVmAdd, m(6, 12), r(0));
    s.at(skip);
    s.op(kVmInc, m(7, 56));
    s.op(kVmAdd, r(2), m(3));
    s.op(kVmCmp, r(2), m(3, 0x14));
    s.go(kVmJb, elem);
    s.op(kVmAdd, r(7), k(60));  // drop the channel's state
    s.op(kVmInc, m(3, 4));
    s.op(kVmMov, r(6), m(3, 4));
    s.op(kVmCmp, r(6), m(3));
    s.go(kVmJb, newchan);
    s.end_if(kVmJmp);
    // acc: the next lower error sum += |R6|.
    s.at(acc);
    abs_of(s, r(6));
    s.op(kVmSub, r(1), k(4));
    s.op(kVmAdd, m(1), r(6));
    s.op(kVmRet);
}

void e8_program(Asm& s) { x86_program(s, false); }
void e8e9_program(Asm& s) { x86_program(s, true); }

template <void (*kWrite)(Asm&)>
void assemble(VmAssembler& out) {
    Asm s;
    kWrite(s);
    out = s.a;
}

}  // namespace

void write_e8_program(VmAssembler& out) { assemble<e8_program>(out); }
void write_e8e9_program(VmAssembler& out) { assemble<e8e9_program>(out); }
void write_itanium_program(VmAssembler& out) { assemble<itanium_program>(out); }
void write_delta_program(VmAssembler& out) { assemble<delta_program>(out); }
void write_rgb_program(VmAssembler& out) { assemble<rgb_program>(out); }
void write_audio_program(VmAssembler& out) { assemble<audio_program>(out); }
void write_case_program(VmAssembler& out) { assemble<case_program>(out); }

void x86_registers(const LzFilter&, uint32_t, FilterSetup& f) {
    f.registers[5] = 0x1000000;
    f.register_mask = 1 << 5;
}

void delta_registers(const LzFilter& p, uint32_t block_length, FilterSetup& f) {
    f.registers[0] = p.channels;
    f.registers[5] = kVmGlobalAddress - block_length;
    f.register_mask = (1 << 0) | (1 << 5);
}

void rgb_registers(const LzFilter& p, uint32_t block_length, FilterSetup& f) {
    f.registers[0] = p.width;
    f.registers[1] = p.green;
    f.registers[2] = block_length + p.width;
    f.registers[5] = 2 * block_length;
    f.register_mask = (1 << 0) | (1 << 1) | (1 << 2) | (1 << 5);
}

void audio_registers(const LzFilter& p, uint32_t block_length, FilterSetup& f) {
    f.registers[0] = p.channels;
    f.registers[5] = 2 * block_length;
    f.register_mask = (1 << 0) | (1 << 5);
}

void case_registers(const LzFilter&, uint32_t, FilterSetup& f) {
    f.registers[0] = 32;
    f.registers[5] = 2;
    f.register_mask = (1 << 0) | (1 << 5);
}

std::vector<uint8_t> standard_program_body(uint32_t type, uint32_t* bits) {
    const PackerFilter* row = find_packer_filter(type);
    if (row == nullptr) return {};
    VmAssembler a;
    row->write_program(a);
    uint32_t unused = 0;
    std::vector<uint8_t> body = a.body(&unused);
    if (bits) *bits = static_cast<uint32_t>(body.size() * 8 - unused);
    return body;
}

namespace {

std::vector<uint8_t> make_standard_program(uint32_t type) {
    const StandardFilter* row = find_standard_filter(type);
    if (row == nullptr) return {};
    uint32_t bits = 0;
    const std::vector<uint8_t> body = standard_program_body(type, &bits);
    std::vector<uint8_t> program;
    if (body.empty() || !match_program_signature(body, bits, row->program.length, row->program.crc, program)) return {};
    return program;
}

// Every standard program, matched to its signature once per process (the
// match solves a system of equations: too dear for every filter record).
struct StandardPrograms {
    std::vector<uint8_t> program[kStandardFilterCount];
    StandardPrograms() {
        for (uint32_t i = 0; i < kStandardFilterCount; ++i) program[i] = make_standard_program(kStandardFilters[i].type);
    }
};

}  // namespace

std::vector<uint8_t> standard_program(uint32_t type) {
    static const StandardPrograms table;
    for (uint32_t i = 0; i < kStandardFilterCount; ++i) {
        if (kStandardFilters[i].type == type) return table.program[i];
    }
    return {};
}

FilterSetup filter_setup(uint32_t type, uint32_t block_length, uint32_t channels, uint32_t width, uint32_t green) {
    FilterSetup f;
    f.program = standard_program(type);
    f.registers[3] = kVmGlobalAddress;
    f.registers[4] = block_length;
    const PackerFilter* row = find_packer_filter(type);
    if (row != nullptr && row->set_registers != nullptr) {
        LzFilter parameters;
        parameters.type = type;
        parameters.channels = channels;
        parameters.width = width;
        parameters.green = green;
        row->set_registers(parameters, block_length, f);
    }
    return f;
}

}  // namespace mv
