// One execution step of a core: fetch, dispatch, counters, one-step mode,
// trace, and the folding of the exception word into PSW, ICE and TMP_ICE.
//
// The step runs for every simulated instruction, so the work that only the
// trace needs (keeping the old destination values, naming the exceptions) is
// done only while a trace file is open, and the step is compiled twice: the
// common form knows that there is neither a trace nor one-step mode.
#include "kisim/ki_core.h"
#include "kisim/ki_inst.h"
#include "kisim/ki_inst_class.h"
#include "kisim/ki_inst_fetch_fast.h"
#include "kisim/ki_inst_table.h"
#include "kisim/ki_mem.h"
#include "kisim/ki_node.h"
#include "kisim/ki_pmc.h"
#include "kisim/ki_util.h"

namespace {

constexpr data_t PSW_ONE_STEP = 1ull << 62;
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

template <bool WATCHED>
inline exe_except_t Instruction::step(Core* core)
{
    user_reg_pre_t& r = *core->user_pre;
    const bool one_step = WATCHED && (r.PSW & PSW_ONE_STEP);
    FILE* const trace = WATCHED ? core->trace_file : nullptr;

    const exe_except_t fe = fetch_fast(core) ? EXC_NOML : fetch(core);
    if (fe)
        return finish_fetch_fault(fe, trace);
    r.IC += 8;
    if (trace)
        keep_before(core);

    const exec_fn fn = func_table[op];
    exe_except_t exc = fn ? (this->*fn)(core) : unimplemented(core);

    if (!(exc & (EXC_ILOP | EXC_VIST)) && r.PMMR == 0 &&
        !(inst_class::op_class[op] & inst_class::COUNTS_BY_DEFAULT)) {
        // Every counter in its default mode, and an instruction that only
        // PMC00 counts: what count_completed comes to, without its calls.
        pmc_add60(r.PMC[2], 0);
        pmc_add60(r.PMC[0], 1);
    } else if (exc & EXC_ILOP) {
        r.IC = addr;   // the core stops on the instruction itself, uncounted
    } else {
        count_completed(core, exc);
    }
    exc &= ~EXC_VIST;
    if (one_step) {
        exc |= EXC_STEP;
        output_log("one step int: step=%x except=%016llx\n", 1u, exc);
    }
    result = r.SR[sx];
    if (trace) {
        dump(trace);
        trace_checks(core, trace);
    }
    if (exc)
        exc = fold_exception(core, exc, trace);
    else if ((inst_class::op_class[op] & inst_class::BRANCH) && core->branch_taken)
        r.ICE = r.TMP_ICE = addr;
    if (trace)
        std::fflush(trace);
    return exc;
}

exe_except_t Instruction::step_watched(Core* core)
{
    return step<true>(core);
}

exe_except_t Instruction::exec(Core* core)
{
    if (core->trace_file || (core->user_pre->PSW & PSW_ONE_STEP)) [[unlikely]]
        return step_watched(core);
    return step<false>(core);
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
