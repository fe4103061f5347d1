// Control instructions. MONC, the monitor call, ends a test program: it
// raises EXC_MONC (or, with cx, its trap form EXC_MONT) and so stops the core.
#include "kisim/ki_core.h"
#include "kisim/ki_inst.h"
#include "kisim/ki_inst_install.h"
#include "kisim/ki_inst_operand.h"

namespace {

struct ctrl_family {
    static constexpr inst_family_t id = inst_family_t::execute_ctrl;
    // The other control instructions are not built yet.
    static constexpr bool built(unsigned long long op) { return op == OPC_MONC; }
    template <unsigned long long OP>
    static constexpr Instruction::exec_fn fn() { return &Instruction::execute_ctrl<OP>; }
};

}  // namespace

template <unsigned long long T_OPC>
exe_except_t Instruction::execute_ctrl(Core* core)
{
    const user_reg_pre_t& r = *core->user_pre;
    yval = rr_read_ysr(&r, cy, sy, T_OPC);
    zval = rr_read_zsr(&r, cz, sz, T_OPC);
    vl = r.VL;
    if constexpr (T_OPC == OPC_MONC) {
        return cx ? EXC_MONT : EXC_MONC;
    } else {
        static_assert(T_OPC == OPC_MONC, "not built yet");
    }
}

void Instruction::install_ctrl()
{
    install_family<ctrl_family>(func_table);
}
