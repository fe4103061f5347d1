// The rarer parts of the execution step (ki_inst_step.h): fetch faults,
// unimplemented opcodes, the full count of the performance counters, the
// folding of the exception word into PSW, ICE and TMP_ICE, and the step that
// may be traced or in one-step mode.
#include "kisim/ki_core.h"
#include "kisim/ki_inst.h"
#include "kisim/ki_inst_step.h"
#include "kisim/ki_inst_table.h"
#include "kisim/ki_mem.h"
#include "kisim/ki_node.h"
#include "kisim/ki_pmc.h"
#include "kisim/ki_util.h"

namespace {

// PSW bits 5..0 hold the arithmetic flags, 11..6 their enables; both in the
// order of exception bits 55..50.
constexpr unsigned ARITH_SHIFT = 50;
constexpr unsigned ENABLE_SHIFT = 44;
// Exceptions after which a non-branch instruction reports the last taken
// branch in ICE: memory faults, ILOP, ILDT, MONC, ADRM and STEP.
constexpr exe_except_t REPORT_LAST_BRANCH = 0xF0007A0000000000ull;

}  // namespace

exe_except_t Instruction::unimplemented(Core* core)
{
    output_log("Unimplemented OPC: %012llx %02llx\n", core->user_pre->IC, data_t(op));
    return EXC_ILOP;
}

exe_except_t Instruction::step_watched(Core* core)
{
    return step<true, true>(core);
}

exe_except_t Instruction::finish_fetch_fault(exe_except_t fe, FILE* trace)
{
    if (trace) {
        char text[SHOW_EXCEPTION_BUFSIZE];
        Core::show_exception(fe, text);
        std::fprintf(trace, "Exception  %s\n", text);
        output_log("Exception  %s\n", text);
        std::fflush(trace);
    }
    return fe;
}

void Instruction::count_completed(Core* core, exe_except_t exc)
{
    user_reg_pre_t& r = *core->user_pre;
    // A vector instruction with an impossible packed length counts only in
    // the opcode-match counter.
    if ((exc & EXC_VIST) && r.PVL32 > 512 && op != OPC_VEST) {
        if (pmc_mode(r.PMMR, 5) == 8 && matches_pmcr0(r.PMCR[0]))
            r.PMC[5] += 1;
    } else {
        update_pmc(core);
    }
    if (pmc_mode(r.PMMR, 0) == 0)
        pmc_add60(r.PMC[0], 1);
}

void Instruction::store_counts(Core* core)
{
    user_reg_pre_t& r = *core->user_pre;
    pmc_add60(r.PMC[2], 0);
    pmc_add60(r.PMC[0], uncounted);
    uncounted = 0;
}

exe_except_t Instruction::fold_exception(Core* core, exe_except_t exc, FILE* trace)
{
    user_reg_pre_t& r = *core->user_pre;
    if (trace) {
        char text[SHOW_EXCEPTION_BUFSIZE];
        Core::show_exception(exc, text);
        std::fprintf(trace, "Exception  %s\n", text);
    }
    // Every arithmetic exception is recorded as a flag; only the enabled ones
    // stay in the word and stop the core.
    r.PSW |= (exc >> ARITH_SHIFT) & 63;
    exc = (exc & ~EXC_ARITH_MASK) | (exc & (r.PSW << ENABLE_SHIFT) & EXC_ARITH_MASK);
    if (exc & EXC_ARITH_MASK)
        r.ICE = addr;

    const bool branch = inst_type[op].is_branch;
    if (exc & EXC_BRTR) {
        if (branch) {
            r.ICE = addr + 8;
            if (core->branch_taken)
                r.TMP_ICE = addr;
        }
    } else if (branch) {
        if (core->branch_taken)
            r.ICE = r.TMP_ICE = addr;
    } else if (exc & REPORT_LAST_BRANCH) {
        r.ICE = r.TMP_ICE;
    }
    return exc;
}
