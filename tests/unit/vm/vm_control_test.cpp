// Preparation and control flow: operand forms, jump target conversion, the
// ways a run ends (jump to the command count, ret on an empty stack, the
// budget), disabling a failed program, memory edges and the output rule.
#include <gtest/gtest.h>

#include "pack/vm_assembler.h"
#include "unpack/vm_memory_access.h"
#include "vm_test_support.h"

namespace mv {
namespace {

FilterProgram prepared(FilterVm& vm, const std::vector<uint8_t>& code) {
    FilterProgram p;
    vm.ensure_memory();
    vm.prepare(code.data(), static_cast<uint32_t>(code.size()), p);
    return p;
}

TEST(VmPrepare, EveryOperandFormRoundTrips) {
    VmAssembler as;
    as.emit(kVmMov, vm_reg(5), vm_imm(9));                 // 4-bit number
    as.emit(kVmMov, vm_reg(5), vm_imm(200));               // 8-bit number
    as.emit(kVmMov, vm_reg(5), vm_imm(0xFFFFFF85));        // ones-extended byte
    as.emit(kVmMov, vm_reg(5), vm_imm(0xBEEF));            // 16-bit number
    as.emit(kVmMov, vm_reg(5), vm_imm(0xDEADBEEF));        // 32-bit number
    as.emit_byte(kVmMov, vm_reg(5), vm_imm(0xA7));         // byte-mode immediate
    as.emit(kVmMov, vm_mem(3), vm_reg(2));                 // [R3]
    as.emit(kVmMov, vm_mem(6, 0x12345), vm_reg(2));        // [R6 + base]
    as.emit(kVmMov, vm_abs(0x3C020), vm_reg(2));           // [base]
    as.emit(kVmMovzx, vm_reg(1), vm_imm(300));             // no byte mode: a number
    FilterVm vm;
    const FilterProgram p = prepared(vm, as.program());
    const auto& c = p.code->commands;
    // Commands decoded from the padding bits of the last byte may follow.
    ASSERT_GE(c.size(), 11u);
    const uint32_t values[] = {9, 200, 0xFFFFFF85, 0xBEEF, 0xDEADBEEF, 0xA7};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(c[i].op1.kind, VmOperandKind::kRegister);
        EXPECT_EQ(c[i].op1.reg, 5);
        EXPECT_EQ(c[i].op2.kind, VmOperandKind::kImmediate);
        EXPECT_EQ(c[i].op2.value, values[i]) << i;
    }
    EXPECT_TRUE(c[5].byte_mode);
    EXPECT_TRUE(c[6].op1.indexed && c[6].op1.reg == 3 && c[6].op1.base == 0);
    EXPECT_TRUE(c[7].op1.indexed && c[7].op1.reg == 6 && c[7].op1.base == 0x12345);
    EXPECT_TRUE(!c[8].op1.indexed && c[8].op1.base == 0x3C020);
    EXPECT_EQ(c[9].opcode, kVmMovzx);
    EXPECT_EQ(c[9].op2.value, 300u);
    EXPECT_EQ(c.back().opcode, kVmRet);
}

TEST(VmPrepare, JumpImmediatesBecomeCommandIndices) {
    const uint32_t c = 200;  // index of the jump
    const struct {
        uint32_t raw;
        uint32_t target;
    } cases[] = {{255, c - 9}, {136, c - 128}, {135, c + 127}, {16, c + 8}, {15, c - 1},
                 {8, c - 8},   {7, c + 7},     {0, c},         {256, 0},   {256 + 1000, 1000}};
    for (const auto& t : cases) {
        VmAssembler as;
        for (uint32_t i = 0; i < c; ++i) as.emit(kVmInc, vm_reg(0));
        as.emit(kVmJmp, vm_imm(t.raw));
        as.emit(kVmCall, vm_reg(2));  // a register target stays a register
        FilterVm vm;
        const FilterProgram p = prepared(vm, as.program());
        ASSERT_GE(p.code->commands.size(), c + 3);
        EXPECT_EQ(p.code->commands[c].op1.value, t.target) << "raw " << t.raw;
        EXPECT_EQ(p.code->commands[c + 1].op1.kind, VmOperandKind::kRegister);
    }
}

TEST(VmPrepare, BadCheckByteGivesALoneRet) {
    VmAssembler as;
    as.emit(kVmMov, vm_abs(0), vm_imm(0x55));
    std::vector<uint8_t> code = as.program();
    code[0] ^= 1;
    FilterVm vm;
    uint32_t regs[7] = {};
    const test::FilterRun r = test::run_filter(vm, code, regs, {1, 2, 3});
    EXPECT_EQ(r.output, (std::vector<uint8_t>{1, 2, 3}));
    FilterProgram p = prepared(vm, code);
    ASSERT_EQ(p.code->commands.size(), 1u);
    EXPECT_EQ(p.code->commands[0].opcode, kVmRet);
}

TEST(VmPrepare, StaticDataFollowsTheGlobalData) {
    VmAssembler as;
    as.set_static_data({0xA1, 0xB2, 0xC3});
    as.emit(kVmMov, vm_reg(0), vm_abs(0x3C040));
    as.emit(kVmMov, vm_abs(0x100), vm_reg(0));
    FilterVm vm;
    uint32_t regs[7] = {};
    FilterProgram p = prepared(vm, as.program());
    EXPECT_EQ(std::vector<uint8_t>(p.static_data.begin(), p.static_data.end()), (std::vector<uint8_t>{0xA1, 0xB2, 0xC3}));
    test::run_filter(vm, as.program(), regs, {});
    EXPECT_EQ(vm_load32(vm.memory() + 0x100) & 0xFFFFFF, 0xC3B2A1u);
}

TEST(VmPrepare, HugeOrTruncatedProgramsAreSafe) {
    // A program of 40000 bytes: only the first 32768 are parsed, and a
    // static-data count far beyond the bytes stops at the end.
    std::vector<uint8_t> code(40000, 0xFF);
    code[1] = 0xFF;  // static data flag then a 32-bit count
    vm_set_check_byte(code);
    FilterVm vm;
    const FilterProgram p = prepared(vm, code);
    EXPECT_LE(p.static_data.size(), 32768u);
    EXPECT_EQ(p.code->commands.back().opcode, kVmRet);
}

// A program that jumps to absolute index `target` and would store 2 if it
// went on.
std::vector<uint8_t> jump_then_store(uint32_t target) {
    VmAssembler as;
    as.emit(kVmMov, vm_abs(0x100), vm_imm(1));
    as.emit(kVmJmp, vm_imm(256 + target));
    as.emit(kVmMov, vm_abs(0x100), vm_imm(2));
    return as.program();
}

TEST(VmRun, JumpToTheCommandCountEndsTheRun) {
    FilterVm vm;
    const uint32_t count = static_cast<uint32_t>(prepared(vm, jump_then_store(300)).code->commands.size());
    uint32_t regs[7] = {};
    for (uint32_t target : {count, count + 1, 0xFFFFu}) {
        vm.memory()[0x100] = 0;
        const test::FilterRun r = test::run_filter(vm, jump_then_store(target), regs, {});
        EXPECT_EQ(vm.memory()[0x100], 1) << target;
        EXPECT_FALSE(r.disabled);
    }
    // A target inside the program continues there.
    test::run_filter(vm, jump_then_store(2), regs, {});
    EXPECT_EQ(vm.memory()[0x100], 2);
}

TEST(VmRun, RetOnEmptyStackEndsAndRetWithAStackJumps) {
    VmAssembler as;
    as.emit(kVmRet);
    as.emit(kVmMov, vm_abs(0x100), vm_imm(1));
    FilterVm vm;
    uint32_t regs[7] = {};
    test::run_filter(vm, as.program(), regs, {});
    EXPECT_EQ(vm.memory()[0x100], 0);

    VmAssembler b;  // push 3; ret goes to command 3
    b.emit(kVmPush, vm_imm(3));
    b.emit(kVmRet);
    b.emit(kVmMov, vm_abs(0x100), vm_imm(1));
    b.emit(kVmMov, vm_abs(0x101), vm_imm(2));
    test::run_filter(vm, b.program(), regs, {});
    EXPECT_EQ(vm.memory()[0x100], 0);
    EXPECT_EQ(vm.memory()[0x101], 2);
}

TEST(VmRun, CallPushesTheReturnIndex) {
    VmAssembler as;
    VmLabel sub = as.new_label();
    as.jump(kVmCall, sub);                       // 0
    as.emit(kVmMov, vm_abs(0x104), vm_reg(7));   // 1: R7 back at 0x40000
    as.emit(kVmRet);                             // 2
    as.bind(sub);
    as.emit(kVmMov, vm_reg(0), vm_mem(7));       // 3: the return index
    as.emit(kVmMov, vm_abs(0x100), vm_reg(0));
    as.emit(kVmRet);
    FilterVm vm;
    uint32_t regs[7] = {};
    test::run_filter(vm, as.program(), regs, {});
    EXPECT_EQ(vm_load32(vm.memory() + 0x100), 1u);
    EXPECT_EQ(vm_load32(vm.memory() + 0x104), 0x40000u);
}

TEST(VmRun, PushaPopaRoundTrip) {
    VmAssembler as;
    as.emit(kVmPusha);
    as.emit(kVmMov, vm_reg(0), vm_imm(0));
    as.emit(kVmMov, vm_reg(5), vm_imm(0));
    as.emit(kVmMov, vm_abs(0x200), vm_mem(7, 8));   // saved R5
    as.emit(kVmMov, vm_abs(0x204), vm_mem(7, 28));  // saved R0
    as.emit(kVmMov, vm_abs(0x208), vm_mem(7, 0));   // saved R7
    as.emit(kVmPopa);
    as.emit(kVmMov, vm_abs(0x20C), vm_reg(0));
    as.emit(kVmMov, vm_abs(0x210), vm_reg(5));
    as.emit(kVmMov, vm_abs(0x214), vm_reg(7));
    FilterVm vm;
    uint32_t regs[7] = {10, 11, 12, 13, 14, 15, 16};
    test::run_filter(vm, as.program(), regs, {});
    const uint8_t* m = vm.memory();
    EXPECT_EQ(vm_load32(m + 0x200), 15u);
    EXPECT_EQ(vm_load32(m + 0x204), 10u);
    EXPECT_EQ(vm_load32(m + 0x208), 0x40000u);
    EXPECT_EQ(vm_load32(m + 0x20C), 10u);
    EXPECT_EQ(vm_load32(m + 0x210), 15u);
    EXPECT_EQ(vm_load32(m + 0x214), 0x40000u);
}

TEST(VmRun, ImmediatesCanBeWrittenAndStayWritten) {
    VmAssembler as;
    as.emit(kVmMov, vm_abs(0x100), vm_imm(7));  // the immediate 7 ...
    as.emit(kVmInc, vm_imm(40));                // (a write to an immediate of another command)
    FilterVm vm;
    uint32_t regs[7] = {};
    FilterProgram p = prepared(vm, as.program());
    vm.execute(p);
    EXPECT_EQ(vm.memory()[0x100], 7);
    EXPECT_EQ(p.code->commands[1].op1.value, 41u);
    vm.execute(p);
    EXPECT_EQ(p.code->commands[1].op1.value, 42u);
    (void)regs;
}

TEST(VmRun, BudgetExhaustionDisablesTheProgram) {
    VmAssembler as;
    VmLabel spin = as.new_label();
    as.emit(kVmInc, vm_abs(0x100));
    as.bind(spin);
    as.jump(kVmJmp, spin);
    FilterVm vm;
    uint32_t regs[7] = {};
    FilterProgram p = prepared(vm, as.program());
    std::memcpy(p.init_registers, regs, sizeof regs);
    std::vector<uint8_t> global = test::global_data_for(regs, 3, 0, 0);
    p.global_data.assign(global.data(), global.size());
    vm.set_memory(0, std::vector<uint8_t>{9, 8, 7}.data(), 3);
    vm.execute(p);
    EXPECT_TRUE(p.code->disabled);
    EXPECT_EQ(vm.last_run_steps(), kVmBudget);
    EXPECT_EQ(vm.memory()[0x100], 1);
    // The output is what the global area reports: the block, unchanged.
    EXPECT_EQ(p.output_address, 0u);
    EXPECT_EQ(p.output_size, 3u);
    // Every later application of the same program only returns.
    vm.execute(p);
    EXPECT_EQ(vm.memory()[0x100], 1);
    EXPECT_EQ(vm.last_run_steps(), 0);
}

TEST(VmMemory, LastAddressAndMasking) {
    VmAssembler as;
    as.emit(kVmMov, vm_abs(0x3FFFF), vm_imm(0x11223344));  // a 32-bit store at the last address
    as.emit(kVmMov, vm_reg(0), vm_abs(0x7FFFF));           // the same address, masked
    as.emit(kVmMov, vm_abs(0x100), vm_reg(0));
    as.emit(kVmMov, vm_reg(1), vm_imm(0xFFFFFFFF));
    as.emit_byte(kVmMov, vm_mem(1, 2), vm_imm(0x5A));  // R1 + 2 wraps to address 1
    as.emit(kVmMov, vm_reg(7), vm_imm(2));
    as.emit(kVmPush, vm_imm(0xCAFEF00D));  // R7 = 0xFFFFFFFE: address 0x3FFFE
    FilterVm vm;
    uint32_t regs[7] = {};
    test::run_filter(vm, as.program(), regs, {});
    const uint8_t* m = vm.memory();
    EXPECT_EQ(vm_load32(m + 0x100), 0x11223344u);
    EXPECT_EQ(m[1], 0x5A);
    EXPECT_EQ(vm_load32(m + 0x3FFFE), 0xCAFEF00Du);
}

TEST(VmMemory, SetMemoryBounds) {
    FilterVm vm;
    vm.ensure_memory();
    const std::vector<uint8_t> data(16, 0xEE);
    vm.set_memory(0x3FFF8, data.data(), 16);  // only 8 bytes fit
    EXPECT_EQ(vm.memory()[0x3FFFF], 0xEE);
    EXPECT_EQ(vm.memory()[0x40000], 0);
    vm.set_memory(0x40000, data.data(), 16);  // above the memory: nothing
    EXPECT_EQ(vm.memory()[0x40000], 0);
    vm.set_memory(1, vm.memory(), 8);  // overlapping copy
    EXPECT_EQ(vm.memory()[1], 0);
}

TEST(VmOutput, AddressPlusSizeMustStayInsideTheMemory) {
    const struct {
        uint32_t address, size;
        uint32_t want_address, want_size;
    } cases[] = {{0x3FFF0, 0x0F, 0x3FFF0, 0x0F},
                 {0x3FFF0, 0x10, 0, 0},
                 {0x7FFF0, 0x4000F, 0x3FFF0, 0x0F},  // both taken modulo 0x40000
                 {0x100, 0x3FF00, 0, 0}};
    for (const auto& t : cases) {
        VmAssembler as;
        as.emit(kVmMov, vm_abs(kVmOutputAddressAddress), vm_imm(t.address));
        as.emit(kVmMov, vm_abs(kVmOutputSizeAddress), vm_imm(t.size));
        FilterVm vm;
        FilterProgram p = prepared(vm, as.program());
        uint32_t regs[7] = {};
        std::vector<uint8_t> global = test::global_data_for(regs, 0, 0, 0);
        p.global_data.assign(global.data(), global.size());
        vm.execute(p);
        EXPECT_EQ(p.output_address, t.want_address);
        EXPECT_EQ(p.output_size, t.want_size);
    }
}

}  // namespace
}  // namespace mv
