// One execution step of a core: fetch, dispatch, counters, one-step mode,
// trace, and the folding of the exception word into PSW, ICE and TMP_ICE.
//
// The step runs for every simulated instruction. It is inline, so that a
// loop that runs instructions (the core thread's batches, the debugger)
// carries it in its own body, and it is compiled in three forms: the common
// form, a step of a batch, knows that there is neither a trace nor one-step
// mode, and leaves out everything they need (keeping the old destination
// values, naming the exceptions, filling the trace slots); exec's single
// step fills the trace slots too; the watched form is called
// (ki_inst_exec.cpp holds it and the rarer parts).
// Include it only where instructions are run.
#pragma once

#include <cstdio>

#include "kisim/ki_core.h"
#include "kisim/ki_inst.h"
#include "kisim/ki_inst_class.h"
#include "kisim/ki_inst_fetch_fast.h"
#include "kisim/ki_inst_inline_units.h"
#include "kisim/ki_node.h"
#include "kisim/ki_pmc.h"
#include "kisim/ki_util.h"

namespace step_detail {

constexpr data_t PSW_ONE_STEP = 1ull << 62;

}  // namespace step_detail

template <bool WATCHED, bool SLOTS>
inline exe_except_t Instruction::step(Core* core)
{
    static_assert(SLOTS || !WATCHED, "a trace line shows the slots");
    user_reg_pre_t& r = *core->user_pre;
    if (SLOTS)
        opc_clear();
    if (WATCHED)
        settle_counts(core);   // a trace line or one-step stop shows them all
    const bool one_step = WATCHED && (r.PSW & step_detail::PSW_ONE_STEP);
    FILE* const trace = WATCHED ? core->trace_file : nullptr;

    // A step of a batch runs an inline unit straight from the word's entry in
    // the decode cache. Its common end: no exception, every counter in its
    // default mode (a unit only PMC00 counts). Otherwise the fields are
    // taken from the entry, and the step ends as any other.
    const data_t ic = r.IC;
    const inst_decode_cache_t::entry_t* const kept = cached_entry(core);
    exe_except_t exc;
    if (!SLOTS && kept && kept->inline_unit) {
        r.IC = ic + 8;
        exc = run_inline_unit(*kept, ic, core);
        if ((exc | r.PMMR) == 0) [[likely]] {
            ++uncounted;
            if (bool(inst_class::op_class[kept->fields.op] & inst_class::BRANCH) &
                bool(core->branch_taken))
                r.ICE = r.TMP_ICE = ic;
            return EXC_NOML;
        }
        take_entry(*kept, ic, core);
        vl = 0;
    } else {
        // The counters read vl; the other slots serve the trace line and the
        // single step's callers only.
        if (!SLOTS)
            vl = 0;
        if (kept)
            take_entry(*kept, ic, core);
        const exe_except_t fe = kept ? EXC_NOML : fetch(core);
        if (fe) {
            settle_counts(core);
            const exe_except_t fault = finish_fetch_fault(fe, trace);
            if (trace)
                core->check_trace(trace);
            return fault;
        }
        r.IC += 8;
        if (trace)
            keep_before(core);
        exc = execute(*this, core);
    }

    // The common case is told with one branch: the step's own branches all
    // go the same way for every instruction, and the fewer there are, the
    // better the processor predicts which execute function comes next.
    const unsigned cls = inst_class::op_class[op];
    if (((exc & (EXC_ILOP | EXC_VIST)) | r.PMMR | (cls & inst_class::COUNTS_BY_DEFAULT)) == 0)
        [[likely]] {
        // Every counter in its default mode, and an instruction that only
        // PMC00 counts: what count_completed comes to, kept for the end of
        // the batch.
        if (WATCHED) {
            pmc_add60(r.PMC[2], 0);
            pmc_add60(r.PMC[0], 1);
        } else {
            ++uncounted;
        }
    } else {
        settle_counts(core);
        if (exc & EXC_ILOP)
            r.IC = addr;   // the core stops on the instruction itself, uncounted
        else
            count_completed(core, exc);
    }
    exc &= ~EXC_VIST;
    if (one_step) {
        exc |= EXC_STEP;
        output_log("one step int: step=%x except=%016llx\n", 1u, exc);
    }
    if (SLOTS)
        result = r.SR[sx];
    if (trace) {
        dump(trace);
        trace_checks(core, trace);
    }
    if (exc) {
        settle_counts(core);
        exc = fold_exception(core, exc, trace);
    } else if (bool(cls & inst_class::BRANCH) & bool(core->branch_taken))
        r.ICE = r.TMP_ICE = ic;
    if (trace) {
        std::fflush(trace);
        core->check_trace(trace);
    }
    return exc;
}

inline exe_except_t Instruction::exec(Core* core)
{
    begin_batch();
    const exe_except_t exc = (core->trace_file || (core->user_pre->PSW & step_detail::PSW_ONE_STEP))
                                 ? step_watched(core)
                                 : step<false, true>(core);
    end_batch(core);
    return exc;
}

inline exe_except_t Instruction::exec_in_batch(Core* core)
{
    if (core->trace_file || (core->user_pre->PSW & step_detail::PSW_ONE_STEP)) [[unlikely]]
        return step_watched(core);
    return step<false, false>(core);
}
