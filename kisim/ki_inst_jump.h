// Branches: BSIC (branch and save IC), BC, BCS, BCF (on a condition of one
// operand) and BCR (on the comparison of two operands, relative to itself).
//
// IC already points past the branch when it executes, so a branch not taken
// simply continues. A taken branch to an address that is not a multiple of 8
// does not jump and raises EXC_ILSA. While PSW bit 59 (branch trap) is set,
// every branch raises EXC_BRTR and PSW bit 58 tells whether it was taken.
//
// The body is branch<T_OPC, SLOTS>, on the fields of f: execute_jump gives it
// the decoded word's and fills the trace slots; the execution step runs the
// commonest instances in its own body on the fields kept in the decode cache
// (ki_inst_inline_units.h), and leaves the slots alone.
#pragma once

#include "kisim/ki_core.h"
#include "kisim/ki_inst.h"
#include "kisim/ki_inst_operand.h"

namespace jump_detail {

constexpr data_t PSW_BRANCH_TRAP = 1ull << 59;
constexpr data_t PSW_BRANCH_TAKEN = 1ull << 58;
constexpr data_t TARGET_MASK = 0xFFFFFFFFFFFFull;   // branch targets keep 48 bits

}  // namespace jump_detail

template <unsigned long long T_OPC, bool SLOTS>
inline exe_except_t Instruction::branch(const inst_fields_t& f, data_t at, Core* core)
{
    using namespace jump_detail;
    user_reg_pre_t& r = *core->user_pre;
    const bool trap = r.PSW & PSW_BRANCH_TRAP;
    const data_t yv = rm_read_ysr(&r, f.cy, f.sy);
    const data_t zv = rm_read_zsr(&r, f.cz, f.sz);
    const data_t disp = sign_ext(f.d, 32);
    core->branch_taken = 0;
    exe_except_t exc = trap ? EXC_BRTR : EXC_NOML;

    bool taken;
    data_t target;
    if constexpr (T_OPC == OPC_BSIC) {
        taken = true;
        target = yv + zv + disp;
    } else if constexpr (T_OPC == OPC_BCR) {
        taken = cfx_cond_bcr(f.cx, f.cx2, f.bcf, yv, zv, (r.PSW >> 12) & 3);
        target = at + disp;
    } else {
        static_assert(T_OPC == OPC_BC || T_OPC == OPC_BCS || T_OPC == OPC_BCF);
        taken = cfx_cond(T_OPC, f.cx, f.bcf, yv);
        target = zv + disp;
    }

    if (taken) {
        target &= TARGET_MASK;
        if (target % 8 == 0) {
            r.IC = target;
            core->branch_taken = 1;
            if (trap)
                r.PSW |= PSW_BRANCH_TAKEN;
            if constexpr (T_OPC == OPC_BSIC)
                r.SR[f.sx] = at + 8;
        } else {
            exc |= EXC_ILSA;
        }
    } else if (trap) {
        r.PSW &= ~PSW_BRANCH_TAKEN;
    }
    if (SLOTS) {
        yval = yv;
        zval = zv;
    }
    return exc;
}

template <unsigned long long T_OPC>
inline exe_except_t Instruction::execute_jump(Core* core)
{
    return branch<T_OPC, true>(*this, addr, core);
}
