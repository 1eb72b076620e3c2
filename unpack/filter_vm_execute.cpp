// The interpreter. Each command's operands are resolved to a location once,
// before the operation: a register, the command's own immediate (which a
// program may overwrite, and the change stays in the shared command list),
// or a memory byte at a masked address; values are then read and written
// through that location as 32 bits or, in byte mode, as one byte. Flags are
// always computed from the 32-bit result. Every command costs one step of the
// budget; a jump, call or ret that would step past the budget fails the run.
// A jump to any index at or beyond the command count ends the run normally.
#include <cstring>

#include "unpack/filter_vm.h"
#include "unpack/standard_filters.h"
#include "unpack/vm_memory_access.h"

namespace mv {

namespace {

// The sign flag sits in bit 31, so r & kSign yields it without a shift. Carry sits in bit 0, so
// adc and sbb can use the masked flag directly as the number 1.
constexpr uint32_t kCarry = 0x00000001;
constexpr uint32_t kZero = 0x00000002;
constexpr uint32_t kSign = 0x80000000;

// The result replaces the whole flag word, so callers that use it alone also clear carry. Zero and
// sign exclude each other.
inline uint32_t zero_or_sign(uint32_t r) { return r == 0 ? kZero : (r & kSign); }

// Byte mode widens with zeros: a byte 0x80 is read as 128, not as a negative number.
inline uint32_t get(const uint8_t* p, bool byte_mode) { return byte_mode ? *p : vm_load32(p); }

// In byte mode the other three bytes of a register or immediate keep their values.
inline void set(uint8_t* p, bool byte_mode, uint32_t v) {
    if (byte_mode)
        *p = static_cast<uint8_t>(v);
    else
        vm_store32(p, v);
}

}  // namespace

// R holds eight registers, with R[7] as the stack pointer that execute starts at kVmMemorySize.
// True means a normal end; false makes execute disable the program. The caller must have checked
// that the memory exists.
bool FilterVm::run(VmCode& code, uint32_t* R) {
    last_run_steps_ = 0;
    if (code.disabled || code.commands.empty()) return true;  // a disabled program is a lone ret
    uint8_t* mem = memory_.get();
    VmCommand* commands = code.commands.data();
    const uint32_t count = static_cast<uint32_t>(code.commands.size());
    uint32_t flags = 0;
    int32_t budget = budget_;
    uint32_t ip = 0;
    bool ok = true;

    // The index register is read here, before the operation changes anything. The sum wraps before
    // use: R1 = 0x3FFFF with base 2 gives 0x40001, masked to address 1. An absent operand also
    // gets a valid pointer, which its operation ignores.
    auto locate = [&](VmOperand& op) -> uint8_t* {
        switch (op.kind) {
            case VmOperandKind::kRegister: return reinterpret_cast<uint8_t*>(&R[op.reg]);
            case VmOperandKind::kMemory:
                return mem + (((op.indexed ? R[op.reg] : 0) + op.base) & kVmMemoryMask);
            default: return reinterpret_cast<uint8_t*>(&op.value);
        }
    };

// Transfers control to command t, or ends the run (see the file comment).
#define VM_JUMP(target)                 \
    do {                                \
        const uint32_t t_ = (target);   \
        if (t_ >= count) goto done;     \
        if (--budget <= 0) goto failed; \
        ip = t_;                        \
        goto next_command;              \
    } while (0)

    // ip needs no bounds check: taken transfers require a target below count, and the final ret
    // either ends the run or transfers, so execution cannot fall off the list.
    for (;;) {
        {
            VmCommand& c = commands[ip];
            const bool bm = c.byte_mode;
            uint8_t* p1 = locate(c.op1);
            uint8_t* p2 = locate(c.op2);
            switch (c.opcode) {
                case kVmMov: set(p1, bm, get(p2, bm)); break;
                // Carry means an unsigned borrow: 3 - 5 gives 0xFFFFFFFE, which is above 3, so
                // carry and sign are set. Equal operands set zero alone.
                case kVmCmp: {
                    const uint32_t a = get(p1, bm), r = a - get(p2, bm);
                    flags = r == 0 ? kZero : ((r > a ? kCarry : 0) | (r & kSign));
                    break;
                }
                // In byte mode 0xFF + 1 stores 0, but the flags see 0x100 and so report neither
                // zero nor carry. A 32-bit sum that wraps to exactly 0 reports zero without carry.
                case kVmAdd: {
                    const uint32_t a = get(p1, bm), r = a + get(p2, bm);
                    flags = r == 0 ? kZero : ((r < a ? kCarry : 0) | (r & kSign));
                    set(p1, bm, r);
                    break;
                }
                case kVmSub: {
                    const uint32_t a = get(p1, bm), r = a - get(p2, bm);
                    flags = r == 0 ? kZero : ((r > a ? kCarry : 0) | (r & kSign));
                    set(p1, bm, r);
                    break;
                }
                // Only immediate targets were converted by prepare; a target from a register or
                // memory is taken as an absolute command index, read as 32 bits even here. A jump
                // not taken falls through to the common step below.
                case kVmJz: if (flags & kZero) VM_JUMP(get(p1, false)); break;
                case kVmJnz: if (!(flags & kZero)) VM_JUMP(get(p1, false)); break;
                case kVmInc: {
                    const uint32_t r = get(p1, bm) + 1;
                    set(p1, bm, r);
                    flags = zero_or_sign(r);
                    break;
                }
                case kVmDec: {
                    const uint32_t r = get(p1, bm) - 1;
                    set(p1, bm, r);
                    flags = zero_or_sign(r);
                    break;
                }
                // No break is needed, because VM_JUMP leaves the switch on every path.
                case kVmJmp: VM_JUMP(get(p1, false));
                case kVmXor: {
                    const uint32_t r = get(p1, bm) ^ get(p2, bm);
                    set(p1, bm, r);
                    flags = zero_or_sign(r);
                    break;
                }
                case kVmAnd: {
                    const uint32_t r = get(p1, bm) & get(p2, bm);
                    set(p1, bm, r);
                    flags = zero_or_sign(r);
                    break;
                }
                case kVmOr: {
                    const uint32_t r = get(p1, bm) | get(p2, bm);
                    set(p1, bm, r);
                    flags = zero_or_sign(r);
                    break;
                }
                case kVmTest: flags = zero_or_sign(get(p1, bm) & get(p2, bm)); break;
                case kVmJs: if (flags & kSign) VM_JUMP(get(p1, false)); break;
                case kVmJns: if (!(flags & kSign)) VM_JUMP(get(p1, false)); break;
                // After cmp, the four tests from here to jae compare unsigned: 3 against 5 sets
                // carry, so jb and jbe jump while ja and jae do not.
                case kVmJb: if (flags & kCarry) VM_JUMP(get(p1, false)); break;
                case kVmJbe: if (flags & (kCarry | kZero)) VM_JUMP(get(p1, false)); break;
                case kVmJa: if (!(flags & (kCarry | kZero))) VM_JUMP(get(p1, false)); break;
                case kVmJae: if (!(flags & kCarry)) VM_JUMP(get(p1, false)); break;
                // The pointer moves before the operand is read, so pushing R7 itself stores the
                // lowered value. A memory operand indexed by R7 still uses the address located
                // earlier.
                case kVmPush:
                    R[7] -= 4;
                    vm_store32(mem + (R[7] & kVmMemoryMask), get(p1, false));
                    break;
                // The increment follows the store, so popping into R7 leaves the loaded value plus
                // 4.
                case kVmPop:
                    set(p1, false, vm_load32(mem + (R[7] & kVmMemoryMask)));
                    R[7] += 4;
                    break;
                // The return index is written before the target is checked, so a call that ends
                // the run still leaves it in memory.
                case kVmCall:
                    R[7] -= 4;
                    vm_store32(mem + (R[7] & kVmMemoryMask), ip + 1);
                    VM_JUMP(get(p1, false));
                // A stack pointer at or above the memory size means nothing is left to return to,
                // which is the usual end of a program. R7 moves only once the return is certain to
                // happen.
                case kVmRet: {
                    if (R[7] >= kVmMemorySize) goto done;
                    const uint32_t t = vm_load32(mem + (R[7] & kVmMemoryMask));
                    if (t >= count) goto done;
                    if (--budget <= 0) goto failed;
                    R[7] += 4;
                    ip = t;
                    goto next_command;
                }
                case kVmNot: set(p1, bm, ~get(p1, bm)); break;
                // Carry is the last bit shifted out: 0x80000001 shifted by 1 gives 2 with carry
                // set. Counts are taken modulo 32.
                case kVmShl: {
                    const uint32_t a = get(p1, bm), b = get(p2, bm), r = a << (b & 31);
                    flags = (((a << ((b - 1) & 31)) >> 31) & kCarry) | zero_or_sign(r);
                    set(p1, bm, r);
                    break;
                }
                case kVmShr: {
                    const uint32_t a = get(p1, bm), b = get(p2, bm), r = a >> (b & 31);
                    flags = ((a >> ((b - 1) & 31)) & kCarry) | zero_or_sign(r);
                    set(p1, bm, r);
                    break;
                }
                // The sign copied in is bit 31, so a byte operand, widened with zeros, shifts as a
                // positive number: 0x80 by 1 gives 0x40.
                case kVmSar: {
                    const uint32_t a = get(p1, bm), b = get(p2, bm);
                    const uint32_t r = static_cast<uint32_t>(static_cast<int32_t>(a) >> (b & 31));
                    flags = ((a >> ((b - 1) & 31)) & kCarry) | zero_or_sign(r);
                    set(p1, bm, r);
                    break;
                }
                case kVmNeg: {
                    const uint32_t r = 0u - get(p1, bm);
                    flags = r == 0 ? kZero : (kCarry | (r & kSign));
                    set(p1, bm, r);
                    break;
                }
                // R0 lands at the highest address and R7 at the lowest. R7 is lowered only after
                // the loop, so its saved value is the one from before the push.
                case kVmPusha:
                    for (uint32_t i = 0; i < 8; ++i)
                        vm_store32(mem + ((R[7] - 4 * (i + 1)) & kVmMemoryMask), R[i]);
                    R[7] -= 32;
                    break;
                // The first load overwrites R[7], hence the copy in s. No addition of 32 follows,
                // because R7 comes back from its own saved slot.
                case kVmPopa: {
                    const uint32_t s = R[7];
                    for (uint32_t i = 0; i < 8; ++i) R[7 - i] = vm_load32(mem + ((s + 4 * i) & kVmMemoryMask));
                    break;
                }
                case kVmPushf:
                    R[7] -= 4;
                    vm_store32(mem + (R[7] & kVmMemoryMask), flags);
                    break;
                case kVmPopf:
                    flags = vm_load32(mem + (R[7] & kVmMemoryMask));
                    R[7] += 4;
                    break;
                // The source is one byte and the destination 32 bits, whatever the mode.
                case kVmMovzx: set(p1, false, *p2); break;
                case kVmMovsx: set(p1, false, static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(*p2)))); break;
                case kVmXchg: {
                    const uint32_t a = get(p1, bm);
                    set(p1, bm, get(p2, bm));
                    set(p2, bm, a);
                    break;
                }
                case kVmMul: set(p1, bm, get(p1, bm) * get(p2, bm)); break;
                case kVmDiv: {
                    const uint32_t b = get(p2, bm);
                    // Division by zero leaves the destination unchanged and the run continues.
                    if (b != 0) set(p1, bm, get(p1, bm) / b);
                    break;
                }
                case kVmAdc: {
                    const uint32_t a = get(p1, bm), c_in = flags & kCarry, r = a + get(p2, bm) + c_in;
                    // The equality test catches a full wrap: 5 + 0xFFFFFFFF + 1 is 5 again, which
                    // r < a alone would miss.
                    flags = r == 0 ? kZero : (((r < a || (r == a && c_in)) ? kCarry : 0) | (r & kSign));
                    set(p1, bm, r);
                    break;
                }
                case kVmSbb: {
                    const uint32_t a = get(p1, bm), c_in = flags & kCarry, r = a - get(p2, bm) - c_in;
                    flags = r == 0 ? kZero : (((r > a || (r == a && c_in)) ? kCarry : 0) | (r & kSign));
                    set(p1, bm, r);
                    break;
                }
                case kVmStandard:
                    // A refusal does not stop the run or disable the program; execute reports it
                    // as BadData from this flag.
                    standard_refused_ |= run_standard_filter(c.op1.value, mem, R) != DecodeResult::Done;
                    break;
                default: break;  // print, and nothing else can be decoded
            }
            ++ip;
            // The budget is charged but not tested here and may drop below zero. Straight code is
            // bounded by the list, and a loop needs a taken transfer, which does test it.
            --budget;
        }
    // Transfers land here, past the increment and the charge, having set ip and paid already.
    next_command:;
    }
#undef VM_JUMP
failed:
    ok = false;
done:
    // This can exceed budget_: a budget of 1 and three moves before the final ret leave -2, giving
    // 3 steps. The ending ret itself is not charged.
    last_run_steps_ = static_cast<int64_t>(budget_) - budget;
    return ok;
}

}  // namespace mv
