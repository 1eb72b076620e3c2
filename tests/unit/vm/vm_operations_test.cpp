// The interpreter's operations: one program per case applies an operation to
// R0 and R1 with given flags and stores the result, the flags and R1 where
// the test reads them back.
#include <gtest/gtest.h>

#include "pack/vm_assembler.h"
#include "unpack/vm_memory_access.h"
#include "vm_test_support.h"

namespace mv {
namespace {

// Bits 0, 1 and 31 of the flags word. They do not overlap, so a case can join them with |, and S
// sits on the top bit of a 32-bit result: 0x7FFFFFFF + 1 gives 0x80000000 and S.
constexpr uint32_t C = 0x00000001, Z = 0x00000002, S = 0x80000000;

// One row of the table: R0 and R1 start as a and b, and the flags start as flags_in. The want_
// fields hold what must be found afterwards.
struct OpCase {
    const char* name;
    VmOpcode op;
    // With this set the operation works on the low byte: mov.b of 0xAABBCCDD over 0x11223344
    // leaves 0x112233DD.
    bool byte_mode;
    uint32_t a, b, flags_in;
    // R1 is checked in each case too, since xchg writes both operands and the other operations
    // must leave it alone.
    uint32_t want_a, want_flags, want_b;
};

struct OpResult {
    uint32_t a, flags, b;
};

// Assembles a program around the one operation and runs it in a new FilterVm, so no case sees
// memory or flags left by another.
OpResult run_op(const OpCase& t) {
    VmAssembler as;
    // run_filter takes registers and a block but no flags, so the starting flags have to go in
    // over the stack.
    as.emit(kVmPush, vm_imm(t.flags_in));
    as.emit(kVmPopf);
    as.emit(t.op, vm_reg(0), vm_reg(1), t.byte_mode);
    // The flags are taken right after the operation, before later instructions could change them.
    // They are popped into R2 because R0 and R1 still hold results.
    as.emit(kVmPushf);
    as.emit(kVmPop, vm_reg(2));
    // run_filter does not hand registers back, so the three values go to fixed addresses four
    // bytes apart, which can be read once the program has ended.
    as.emit(kVmMov, vm_abs(0x1000), vm_reg(0));
    as.emit(kVmMov, vm_abs(0x1004), vm_reg(2));
    as.emit(kVmMov, vm_abs(0x1008), vm_reg(1));
    FilterVm vm;
    // run_filter copies seven registers, so the array needs all seven; it replaces R6 with the
    // file position, here 0.
    uint32_t regs[7] = {t.a, t.b, 0, 0, 0, 0, 0};
    test::run_filter(vm, as.program(), regs, {});
    return {vm_load32(vm.memory() + 0x1000), vm_load32(vm.memory() + 0x1004), vm_load32(vm.memory() + 0x1008)};
}

TEST(VmOperations, ResultsAndFlags) {
    // Some rows pin down edge cases. In add.b, 0xFF + 1 stores 00, but the flags come from 0x100,
    // so Z stays clear. In adc, 5 + 0xFFFFFFFF + 1 gives 5 again with a carry, which a plain
    // "result below a" check would miss.
    const OpCase cases[] = {
        {"mov", kVmMov, false, 1, 0xABCD, C, 0xABCD, C, 0xABCD},
        {"mov.b changes one byte", kVmMov, true, 0x11223344, 0xAABBCCDD, 0, 0x112233DD, 0, 0xAABBCCDD},
        {"add", kVmAdd, false, 1, 2, 0, 3, 0, 2},
        {"add to zero", kVmAdd, false, 0xFFFFFFFF, 1, 0, 0, Z, 1},
        {"add carry", kVmAdd, false, 0xFFFFFFFF, 2, 0, 1, C, 2},
        {"add sign", kVmAdd, false, 0x7FFFFFFF, 1, 0, 0x80000000, S, 1},
        {"add.b FF+01 stores 00, flags of 0x100", kVmAdd, true, 0xAABBCCFF, 0x01, Z | C, 0xAABBCC00, 0, 1},
        {"sub borrow", kVmSub, false, 5, 7, 0, 0xFFFFFFFE, C | S, 7},
        {"sub to zero", kVmSub, false, 5, 5, C, 0, Z, 5},
        {"sub.b", kVmSub, true, 0x1200, 0x01, 0, 0x12FF, C | S, 1},
        {"cmp leaves a", kVmCmp, false, 3, 5, 0, 3, C | S, 5},
        {"cmp equal", kVmCmp, false, 9, 9, C, 9, Z, 9},
        {"cmp above", kVmCmp, false, 9, 2, Z, 9, 0, 2},
        {"inc to zero clears carry", kVmInc, false, 0xFFFFFFFF, 0, C, 0, Z, 0},
        {"inc.b FF", kVmInc, true, 0x77FF, 0, 0, 0x7700, 0, 0},
        {"dec sign", kVmDec, false, 0, 0, 0, 0xFFFFFFFF, S, 0},
        {"xor", kVmXor, false, 0xF0F0, 0xFFFF, C, 0x0F0F, 0, 0xFFFF},
        {"and zero", kVmAnd, false, 0xF0, 0x0F, 0, 0, Z, 0x0F},
        {"or sign", kVmOr, false, 0x80000000, 1, 0, 0x80000001, S, 1},
        {"test leaves a", kVmTest, false, 6, 3, 0, 6, 0, 3},
        {"test zero", kVmTest, false, 4, 3, 0, 4, Z, 3},
        {"not keeps flags", kVmNot, false, 0x0000FFFF, 0, C | S, 0xFFFF0000, C | S, 0},
        {"not.b", kVmNot, true, 0x1234, 0, 0, 0x12CB, 0, 0},
        {"shl carry out", kVmShl, false, 0x80000001, 1, 0, 2, C, 1},
        {"shl by 0: carry is bit 0", kVmShl, false, 3, 0, 0, 3, C, 0},
        {"shl count mod 32", kVmShl, false, 1, 33, 0, 2, 0, 33},
        {"shr", kVmShr, false, 3, 1, 0, 1, C, 1},
        {"shr to zero", kVmShr, false, 1, 1, 0, 0, C | Z, 1},
        {"sar", kVmSar, false, 0x80000000, 4, 0, 0xF8000000, S, 4},
        {"sar carry from logical shift", kVmSar, false, 0x80000008, 4, 0, 0xF8000000, C | S, 4},
        {"neg", kVmNeg, false, 1, 0, 0, 0xFFFFFFFF, C | S, 0},
        {"neg zero", kVmNeg, false, 0, 0, C, 0, Z, 0},
        {"neg positive result", kVmNeg, false, 0x80000001, 0, 0, 0x7FFFFFFF, C, 0},
        {"adc with carry", kVmAdc, false, 1, 2, C, 4, 0, 2},
        {"adc wraps to zero", kVmAdc, false, 0xFFFFFFFF, 0, C, 0, Z, 0},
        {"adc r = a with carry in", kVmAdc, false, 5, 0xFFFFFFFF, C, 5, C, 0xFFFFFFFF},
        {"adc without carry", kVmAdc, false, 5, 0xFFFFFFFF, 0, 4, C, 0xFFFFFFFF},
        {"sbb borrow", kVmSbb, false, 5, 5, C, 0xFFFFFFFF, C | S, 5},
        {"sbb r = a with carry in", kVmSbb, false, 5, 0xFFFFFFFF, C, 5, C, 0xFFFFFFFF},
        {"sbb plain", kVmSbb, false, 5, 1, 0, 4, 0, 1},
        {"mul low half, flags kept", kVmMul, false, 0x10001, 0x10000, Z, 0x10000, Z, 0x10000},
        {"mul.b", kVmMul, true, 0x5510, 0x10, 0, 0x5500, 0, 0x10},
        {"div", kVmDiv, false, 7, 2, S, 3, S, 2},
        {"div by zero does nothing", kVmDiv, false, 7, 0, C, 7, C, 0},
        {"div.b", kVmDiv, true, 0x1264, 0x0A, 0, 0x120A, 0, 0x0A},
        {"xchg", kVmXchg, false, 1, 2, 0, 2, 0, 1},
        {"xchg.b", kVmXchg, true, 0x1111, 0x2222, 0, 0x1122, 0, 0x2211},
        {"movzx", kVmMovzx, false, 0xFFFFFFFF, 0x1280, 0, 0x80, 0, 0x1280},
        {"movsx", kVmMovsx, false, 0, 0x1280, 0, 0xFFFFFF80, 0, 0x1280},
        {"print does nothing", kVmPrint, false, 5, 6, C, 5, C, 6},
    };
    for (const OpCase& t : cases) {
        const OpResult r = run_op(t);
        // EXPECT lets the loop go on after a mismatch, so one run reports all failing rows by
        // name.
        EXPECT_EQ(r.a, t.want_a) << t.name;
        EXPECT_EQ(r.flags, t.want_flags) << t.name;
        EXPECT_EQ(r.b, t.want_b) << t.name;
    }
}

// Conditional jumps against every flag combination they look at.
TEST(VmOperations, ConditionalJumps) {
    // The expected answer, worked out apart from the interpreter. The jumps form opposite pairs:
    // with Z alone set, jbe is taken and ja is not.
    auto taken = [](VmOpcode op, uint32_t f) {
        switch (op) {
            case kVmJz: return (f & Z) != 0;
            case kVmJnz: return (f & Z) == 0;
            case kVmJs: return (f & S) != 0;
            case kVmJns: return (f & S) == 0;
            case kVmJb: return (f & C) != 0;
            case kVmJae: return (f & C) == 0;
            case kVmJbe: return (f & (C | Z)) != 0;
            case kVmJa: return (f & (C | Z)) == 0;
            // Not reached by the eight opcodes in the loop below.
            default: return false;
        }
    };
    for (VmOpcode op : {kVmJz, kVmJnz, kVmJs, kVmJns, kVmJb, kVmJae, kVmJbe, kVmJa}) {
        // All eight subsets of the three flags, so each jump is also tried with flags it must
        // ignore.
        for (uint32_t f : {0u, C, Z, S, C | Z, C | S, Z | S, C | Z | S}) {
            VmAssembler as;
            // A forward jump: the label is used by the jump before bind gives it a place.
            VmLabel over = as.new_label();
            as.emit(kVmPush, vm_imm(f));
            as.emit(kVmPopf);
            as.jump(op, over);
            as.emit(kVmMov, vm_abs(0x2000), vm_imm(1));  // runs only when not taken
            as.bind(over);
            as.emit(kVmRet);
            FilterVm vm;
            uint32_t regs[7] = {};
            test::run_filter(vm, as.program(), regs, {});
            // A zero byte means the store was skipped. That counts on the byte being 0 before the
            // run, hence a new FilterVm for each combination.
            EXPECT_EQ(vm.memory()[0x2000] == 0, taken(op, f)) << "op " << int(op) << " flags " << std::hex << f;
        }
    }
}

}  // namespace
}  // namespace mv
