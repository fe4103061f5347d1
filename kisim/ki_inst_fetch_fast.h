// The fast path of instruction fetch: a word from the page of the last fetch,
// decoded through the cache of decoded words.
//
// The execution step (ki_inst_step.h) inlines cached_entry and falls back to
// fetch (ki_inst_fetch.cpp) when it finds no entry; fetch tries fetch_fast
// first, so both give the same result.
#pragma once

#include "kisim/ki_core.h"
#include "kisim/ki_inst.h"
#include "kisim/ki_inst_inline_units.h"
#include "kisim/ki_mem.h"
#include "kisim/ki_node.h"

namespace fetch_detail {

inline const tq_atb_dir_t* atb_dir(const Core* core, int d)
{
    return reinterpret_cast<const tq_atb_dir_t*>(&core->system_protect_pre->ATBD[d]);
}

}  // namespace fetch_detail

inline bool Instruction::fetch_page_unchanged(const Core* core) const
{
    const fetch_page_t& f = fetch_page;
    if (*f.dir_reg != f.dir_word || *f.entry_reg != f.entry_word ||
        *f.mem_limit_reg != f.mem_limit || f.mem->region_start != f.region_start ||
        f.mem->region_end != f.region_end)
        return false;
    // The first directory that covers the page translates it; a directory
    // covers whole 2 MiB or 64 MiB, so the same one for every word of the
    // page.
    for (int d = 0; d < f.dir; ++d)
        if (core->hitATBDirectory(fetch_detail::atb_dir(core, d), f.va_base) != PAGE_SIZE_NONE)
            return false;
    return true;
}

// The word at va when the remembered page still holds it: the same core, the
// same page, an aligned address, and nothing the translation or the memory's
// checks read has changed (checked once per batch: a batch runs one core, so
// the core is compared then too).
inline bool Instruction::fetch_cached(const Core* core, data_t va, data_t* w)
{
    fetch_page_t& f = fetch_page;
    // Outside the page or not a multiple of 8.
    constexpr data_t OTHER_WORD = ~(PAGE_SIZE - 1) | 7;
    const bool same_page = ((va ^ f.va_base) & OTHER_WORD) == 0;
    if (!(same_page & f.checked)) [[unlikely]] {
        if (!same_page || f.core != core || !fetch_page_unchanged(core))
            return false;
        f.checked = true;
    }
    *w = __atomic_load_n(reinterpret_cast<const data_t*>(f.bytes + (va & (PAGE_SIZE - 1))),
                         __ATOMIC_RELAXED);
    return true;
}

inline const inst_decode_cache_t::entry_t* Instruction::cached_entry(const Core* core)
{
    const data_t ic = core->user_pre->IC;
    data_t w;
    if (!fetch_cached(core, ic, &w))
        return nullptr;
    const inst_decode_cache_t::entry_t& kept = decode_cache.slot(ic);
    return kept.fields.word == w ? &kept : nullptr;
}

inline void Instruction::take_entry(const inst_decode_cache_t::entry_t& kept, data_t ic,
                                    const Core* core)
{
    addr = ic;
    pvl = core->user_pre->PVL32;
    copy_by_words(static_cast<inst_fields_t&>(*this), kept.fields);
    copy_by_words(execute, kept.execute);
    inline_unit = kept.inline_unit;
    if (vixr_regs) [[unlikely]]
        take_vixr_regs(core->user_pre->VIXR);
}

inline void Instruction::decode_cached(data_t ic, data_t w, const Core* core)
{
    inst_decode_cache_t::entry_t& kept = decode_cache.slot(ic);
    if (kept.fields.word == w) [[likely]] {
        take_entry(kept, ic, core);
    } else {
        addr = ic;
        pvl = core->user_pre->PVL32;
        decode(w, core);
        execute = execute_of(op);
        inline_unit = inline_unit_of(op, execute);
        kept.fields = *this;
        kept.execute = execute;
        kept.inline_unit = inline_unit;
    }
}

inline bool Instruction::fetch_fast(const Core* core)
{
    const data_t ic = core->user_pre->IC;
    data_t w;
    if (!fetch_cached(core, ic, &w))
        return false;
    decode_cached(ic, w, core);
    return true;
}
