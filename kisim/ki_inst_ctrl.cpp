// Control instructions: the program status word (SFR, LFR, SPM, LPM), the
// vector length and index (LVL, SVL, SMVL, LVIX), the instruction counter
// (SIC), other registers by selector (SMIR), the monitor call (MONC), the
// no-operations (NOP, PFCH, SVOB, FENCE; NOP numbers and requests state
// snapshots), PFCHV (a 2-byte vector load when cs2 is set) and the
// communication-register instructions LCR, SCR, TSCR and FIDCR.
//
// Every instance first records the y and z operands and the current VL for
// the trace. PSW, VIXR and the length registers are stored directly, without
// the writable-bit masks that apply to writes from outside.
#include <optional>

#include "kisim/ki_core.h"
#include "kisim/ki_cr_ops.h"
#include "kisim/ki_inst.h"
#include "kisim/ki_inst_install.h"
#include "kisim/ki_inst_operand.h"
#include "kisim/vector/ki_vec_load2b.h"
#include "kisim/ki_snapshot.h"

namespace {

constexpr data_t PSW_FLAGS = 0x3F;          // bits 5..0: arithmetic flags
constexpr data_t PSW_PROGRAM_MODE = 0x3FC0; // bits 13..6: enables and rounding mode
constexpr data_t VL_MASK = 1023;            // writable bits of VL and PVL32
constexpr data_t PVL32_MASK = 2047;
constexpr data_t LENGTH_FIELD = 0x3FF;
constexpr data_t MAX_VL = 256;
constexpr data_t MAX_PACKED = 512;
constexpr data_t NOP_SNAPSHOT = 127;        // the whole z field

// SMIR: the tq_s_regs number a selector reads, or -1 for none.
constexpr int smir_register(unsigned sel)
{
    switch (sel) {
    case 0: return TQ_USRCC;
    case 1: return TQ_PSW;
    case 2: return TQ_SAR;
    case 7: return TQ_PMMR;
    case 8: case 9: case 10: case 11: return TQ_PMCR0 + int(sel - 8);
    default: return sel >= 16 ? int(sel) - 14 : -1;
    }
}

// FIDCR: z & 7 chooses the operation; 6 and 7 only fetch.
std::optional<cr_op_t> fidcr_op(data_t z)
{
    switch (z & 7) {
    case 0: return cr_op_t::increment;
    case 1: return cr_op_t::decrement;
    case 2: return cr_op_t::increment_nonzero;
    case 3: return cr_op_t::decrement_nonzero;
    case 4: case 5: return cr_op_t::barrier_step;
    default: return std::nullopt;
    }
}

// TSCR stores its register with bit 63 set unless bit 63 is set already.
std::optional<data_t> test_and_set(data_t old, data_t s)
{
    if (old & CR_BIT63)
        return std::nullopt;
    return s | CR_BIT63;
}

}  // namespace

template <unsigned long long T_OPC>
exe_except_t Instruction::execute_ctrl(Core* core)
{
    user_reg_pre_t& r = *core->user_pre;
    const data_t Y = rr_read_ysr(&r, cy, sy, T_OPC);
    const data_t Z = rr_read_zsr(&r, cz, sz, T_OPC);
    yval = Y;
    zval = Z;
    vl = r.VL;
    data_t& X = r.SR[sx];

    if constexpr (T_OPC == OPC_PFCH || T_OPC == OPC_FENCE || T_OPC == OPC_SVOB) {
        return EXC_NOML;
    } else if constexpr (T_OPC == OPC_MONC) {
        return cx ? EXC_MONT : EXC_MONC;
    } else if constexpr (T_OPC == OPC_SMIR) {
        // The selector is the y field itself, also when cy marks it a register.
        const int reg = smir_register(unsigned(y & 63));
        settle_counts(core);   // the batch's counts are due before a read
        if (reg >= 0)
            result = X = core->get_sreg(tq_s_regs(reg));
        return EXC_NOML;
    } else if constexpr (T_OPC == OPC_SIC) {
        X = addr + 8;
        return EXC_NOML;
    } else if constexpr (T_OPC == OPC_SFR) {
        X = r.PSW & PSW_FLAGS;
        r.PSW &= ~PSW_FLAGS;
        return EXC_NOML;
    } else if constexpr (T_OPC == OPC_SPM) {
        X = r.PSW & PSW_PROGRAM_MODE;
        return EXC_NOML;
    } else if constexpr (T_OPC == OPC_SMVL) {
        X = cx ? MAX_PACKED : MAX_VL;
        return EXC_NOML;
    } else if constexpr (T_OPC == OPC_SVL) {
        X = cx ? r.PVL32 & PVL32_MASK : r.VL & VL_MASK;
        return EXC_NOML;
    } else if constexpr (T_OPC == OPC_LPM) {
        r.PSW = (r.PSW & ~PSW_PROGRAM_MODE) | (Y & PSW_PROGRAM_MODE);
        return EXC_NOML;
    } else if constexpr (T_OPC == OPC_LFR) {
        r.PSW = (r.PSW & ~PSW_FLAGS) | (Y & PSW_FLAGS);
        return EXC_NOML;
    } else if constexpr (T_OPC == OPC_LVIX) {
        r.VIXR = Y & 63;
        return EXC_NOML;
    } else if constexpr (T_OPC == OPC_LVL) {
        // cx: a packed length v, two items per element.
        const data_t v = Y & LENGTH_FIELD;
        r.VL = cx ? (v + 1) >> 1 : v;
        r.PVL32 = cx ? v : 2 * v;
        r.PVL16 = cx ? 2 * v : 4 * v;
        vl = v;
        result = v;
        return v > (cx ? MAX_PACKED : MAX_VL) ? EXC_ILDT : EXC_NOML;
    } else if constexpr (T_OPC == OPC_NOP) {
        const uint32_t n = take_snapshot_number();
        if (z == NOP_SNAPSHOT) {
            settle_counts(core);   // the snapshot shows the batch's counts
            write_snapshot(*core, n);
        }
        return EXC_NOML;
    } else if constexpr (T_OPC == OPC_PFCHV) {
        return cs2 ? vector_load_2byte(*this, core) : EXC_NOML;
    } else if constexpr (T_OPC == OPC_LCR) {
        data_t v = 0;
        const exe_except_t e = core->get_comreg_val(Y + Z, &v);
        result = X = v;
        return e;
    } else if constexpr (T_OPC == OPC_SCR) {
        return core->set_comreg_val(Y + Z, X);
    } else if constexpr (T_OPC == OPC_TSCR) {
        // The read and the conditional store are one step for all cores.
        const data_t s = X;
        const int n = core->comreg_number(Y + Z);
        data_t old = 0;
        if (n >= 0)
            core->comm_regs.update(n, [&](data_t v) {
                old = v;
                return test_and_set(v, s);
            });
        const exe_except_t e = n >= 0 ? EXC_NOML : EXC_ILSA;
        result = test_and_set(old, s).value_or(old);
        X = e ? 0 : old;
        return e;
    } else if constexpr (T_OPC == OPC_FIDCR) {
        // Fetch and modify as one step. The fetch-only forms (z & 7 of 6, 7)
        // store the value back and return only its bit 63.
        const std::optional<cr_op_t> op = fidcr_op(z);
        const int n = core->comreg_number(Y);
        data_t old = 0;
        if (n >= 0)
            core->comm_regs.update(n, [&](data_t v) -> std::optional<data_t> {
                old = v;
                return op ? cr_modified(*op, v) : v;
            });
        const exe_except_t e = n >= 0 ? EXC_NOML : EXC_ILSA;
        result = op ? cr_modified(*op, old) : old;
        X = e ? 0 : op ? old : old & CR_BIT63;
        return e;
    } else {
        static_assert(T_OPC == OPC_MONC, "not a control instruction");
    }
}

void Instruction::install_ctrl()
{
    install_family<inst_family_t::execute_ctrl>(func_table);
}
