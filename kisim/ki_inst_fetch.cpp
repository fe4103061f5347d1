// Instruction fetch: the word at IC, translated through the core's ATB and
// read from card memory, then decoded.
//
// Programs run for long stretches inside one card page, so the page of the
// last fetch is remembered with everything its translation and the memory's
// checks depended on: the ATB directory and entry words, the directories
// before it, the memory limit and the permitted region. A later fetch from
// the same page reads the word directly when all of them are unchanged, and
// otherwise takes the full path, so the result is always the full path's.
// The fast path itself is in ki_inst_fetch_fast.h, which the inline step uses.
#include "kisim/ki_core.h"
#include "kisim/ki_inst.h"
#include "kisim/ki_inst_fetch_fast.h"
#include "kisim/ki_mem.h"
#include "kisim/ki_node.h"
#include "kisim/ki_pmc.h"
#include "kisim/ki_util.h"

namespace {

// The permitted-region test of the memory, without its log line.
bool permitted(const Memory& mem, data_t a)
{
    return mem.region_start == MEM_NO_REGION || (mem.region_start <= a && a <= mem.region_end);
}

}  // namespace

// Called after a fetch of va from pa without any exception.
void Instruction::remember_fetch_page(const Core* core, data_t va, data_t pa)
{
    fetch_page.core = nullptr;
    fetch_page.checked = false;
    const Memory& mem = *core->node->mem;
    const Page* page = mem.page(pa >> PAGE_BITS);
    // A page never written reads as fill bytes from no storage: not kept.
    if (!page)
        return;
    // The whole card page must pass the memory's checks, so that every
    // aligned word in it would.
    const data_t first = pa & ~(PAGE_SIZE - 1);
    const data_t last = first + PAGE_SIZE - 1;
    if (last >= std::min(core->node->mem_limit, MEM_TABLE_SPAN) || !permitted(mem, first) ||
        !permitted(mem, last))
        return;
    for (int d = 0; d < ATB_DIRS; ++d) {
        const int code = core->hitATBDirectory(fetch_detail::atb_dir(core, d), va);
        if (code == PAGE_SIZE_NONE)
            continue;
        fetch_page_t& f = fetch_page;
        const system_protect_reg_pre_t& atb = *core->system_protect_pre;
        const int entry = int(atb_entry_index(va, unsigned(code)));
        f.va_base = va & ~(PAGE_SIZE - 1);
        f.bytes = page->data;
        f.dir = d;
        f.dir_reg = &atb.ATBD[d];
        f.entry_reg = &atb.ATB[d][entry];
        f.mem_limit_reg = &core->node->mem_limit;
        f.mem = &mem;
        f.dir_word = *f.dir_reg;
        f.entry_word = *f.entry_reg;
        f.mem_limit = core->node->mem_limit;
        f.region_start = mem.region_start;
        f.region_end = mem.region_end;
        f.checked = true;
        f.core = core;
        return;
    }
}

exe_except_t Instruction::fetch(Core* core)
{
    if (fetch_fast(core))
        return EXC_NOML;
    user_reg_pre_t& r = *core->user_pre;
    const data_t ic = r.IC;
    pvl = r.PVL32;
    data_t w = 0;

    exe_except_t exc = EXC_NOML;
    enum_page_size_t ps = PAGE_SIZE_NONE;
    const data_t pa = core->addressTranslation(ic, false, &exc, &ps);
    if (exc) {
        clear_decoded();
        addr = ic;
        pvl = r.PVL32;
        output_log("Cannot Fetch addr:%016llx\n", addr);
        pmc_add60(r.PMC[0], 1);
        return fix_priority(exc);
    }
    addr = ic;
    exc = core->node->mem->read(pa, &w, 8, 1, &ps, core, nullptr);
    decode_cached(ic, w, core);
    if (exc)
        return fix_priority(exc);
    if ((ic & 7) == 0)
        remember_fetch_page(core, ic, pa);
    return EXC_NOML;
}
