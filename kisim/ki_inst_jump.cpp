// Branches: BSIC (branch and save IC), BC, BCS, BCF (on a condition of one
// operand) and BCR (on the comparison of two operands, relative to itself).
//
// IC already points past the branch when it executes, so a branch not taken
// simply continues. A taken branch to an address that is not a multiple of 8
// does not jump and raises EXC_ILSA. While PSW bit 59 (branch trap) is set,
// every branch raises EXC_BRTR and PSW bit 58 tells whether it was taken.
#include "kisim/ki_core.h"
#include "kisim/ki_inst.h"
#include "kisim/ki_inst_install.h"
#include "kisim/ki_inst_operand.h"

namespace {

constexpr data_t PSW_BRANCH_TRAP = 1ull << 59;
constexpr data_t PSW_BRANCH_TAKEN = 1ull << 58;
constexpr data_t TARGET_MASK = 0xFFFFFFFFFFFFull;   // branch targets keep 48 bits

}  // namespace

template <unsigned long long T_OPC>
exe_except_t Instruction::execute_jump(Core* core)
{
    user_reg_pre_t& r = *core->user_pre;
    const bool trap = r.PSW & PSW_BRANCH_TRAP;
    const data_t yv = rm_read_ysr(&r, cy, sy);
    const data_t zv = rm_read_zsr(&r, cz, sz);
    const data_t disp = sign_ext(d, 32);
    core->branch_taken = 0;
    exe_except_t exc = trap ? EXC_BRTR : EXC_NOML;

    bool taken;
    data_t target;
    if constexpr (T_OPC == OPC_BSIC) {
        taken = true;
        target = yv + zv + disp;
    } else if constexpr (T_OPC == OPC_BCR) {
        taken = cfx_cond_bcr(cx, cx2, bcf, yv, zv, (r.PSW >> 12) & 3);
        target = addr + disp;
    } else {
        static_assert(T_OPC == OPC_BC || T_OPC == OPC_BCS || T_OPC == OPC_BCF);
        taken = cfx_cond(T_OPC, cx, bcf, yv);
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
                r.SR[sx] = addr + 8;
        } else {
            exc |= EXC_ILSA;
        }
    } else if (trap) {
        r.PSW &= ~PSW_BRANCH_TAKEN;
    }
    yval = yv;
    zval = zv;
    return exc;
}

void Instruction::install_jump()
{
    install_family<inst_family_t::execute_jump>(func_table);
}
