// Element accesses of the vector memory instructions: translation through the
// core's ATB with the last translated page remembered, card-memory loads and
// stores at the translated address, and the page-size rule.
//
// One vec_access_t lives for one instruction. While an instruction runs, its
// core's mutex is held, so the ATB and the memory limit cannot change under
// it; a page translated once therefore translates every later address of
// that page to the same card page with the same faults. Only pages with a
// valid entry are remembered; a missing directory or an invalid entry goes
// through Core::addressTranslation every time.
//
// load and store give exactly what Core::load and Core::store give for an
// aligned access of 2, 4 or 8 bytes: the translation's faults refuse the
// access, otherwise the card memory's own checks (region, memory limit) apply.
// Other accesses go through Core::load and Core::store unchanged.
#pragma once

#include "kisim/ki_atb.h"
#include "kisim/ki_core.h"
#include "kisim/ki_exception.h"
#include "kisim/ki_mem.h"
#include "kisim/ki_node.h"
#include "kisim/ki_types.h"

// Faults that do not keep an element out of the page-size rule.
constexpr exe_except_t VEC_PAGE_RULE_IGNORES = EXC_ILSP | EXC_ILSA_OVERCAP;

// The page-size rule: the first element that takes part fixes the page size
// (while it is still PAGE_SIZE_NONE); a later one on a page of another known
// size is a change.
class vec_page_rule_t {
public:
    // True when an element on a page of size ps is a change.
    bool changes(enum_page_size_t ps)
    {
        if (first_ == PAGE_SIZE_NONE)
            first_ = ps;
        return ps != PAGE_SIZE_NONE && ps != first_;
    }

private:
    enum_page_size_t first_ = PAGE_SIZE_NONE;
};

class vec_access_t {
public:
    explicit vec_access_t(Core* core) : core_(core), mem_(*core->mem), limit_(core->node->mem_limit) {}

    // As Core::addressTranslation.
    data_t translate(data_t va, bool is_write, exe_except_t* exc, enum_page_size_t* ps)
    {
        if ((va >> shift_) != page_ || !valid_)
            return translate_slow(va, is_write, exc, ps);
        *ps = ps_;
        const data_t pa = frame_ | (va & offset_mask_);
        if (is_write && write_protected_)
            *exc |= EXC_ILSP;
        if (pa >= limit_)
            *exc |= EXC_ILSA_OVERCAP;
        return pa;
    }

    // As Core::load and Core::store (held: the caller holds the memory mutex).
    exe_except_t load(data_t va, data_t* out, unsigned size, enum_page_size_t* ps, bool held = false)
    {
        if (!aligned(va, size))
            return held ? core_->load_held(va, out, size, ps) : core_->load(va, out, size, ps);
        exe_except_t exc = EXC_NOML;
        const data_t pa = translate(va, false, &exc, ps);
        if (exc) {
            *out = 0;
            return exc;
        }
        return mem_.read(pa, out, size, held ? MEM_LOCKED : MEM_DIRECT, nullptr, nullptr, nullptr);
    }

    exe_except_t store(data_t va, data_t v, unsigned size, enum_page_size_t* ps, bool held = false)
    {
        if (!aligned(va, size))
            return held ? core_->store_held(va, v, size, ps) : core_->store(va, v, size, ps);
        exe_except_t exc = EXC_NOML;
        const data_t pa = translate(va, true, &exc, ps);
        if (exc)
            return exc;
        return mem_.write(pa, v, size, held ? MEM_LOCKED : MEM_DIRECT, nullptr, nullptr, nullptr);
    }

    Memory& memory() { return mem_; }

private:
    static bool aligned(data_t va, unsigned size)
    {
        return (size == 2 || size == 4 || size == 8) && (va & (size - 1)) == 0;
    }

    data_t translate_slow(data_t va, bool is_write, exe_except_t* exc, enum_page_size_t* ps)
    {
        exe_except_t e = EXC_NOML;
        const data_t pa = core_->addressTranslation(va, is_write, &e, ps);
        *exc |= e;
        remember(va, e, *ps);
        return pa;
    }

    // Remembers the page of va when a directory covered it with a valid entry.
    void remember(data_t va, exe_except_t e, enum_page_size_t ps)
    {
        valid_ = false;
        if (ps == PAGE_SIZE_NONE || (e & EXC_ILMP))
            return;
        const unsigned code = unsigned(ps);
        const system_protect_reg_pre_t& atb = *core_->system_protect_pre;
        for (int d = 0; d < ATB_DIRS; ++d) {
            const tq_atb_dir_t* dir = reinterpret_cast<const tq_atb_dir_t*>(&atb.ATBD[d]);
            if (core_->hitATBDirectory(dir, va) == PAGE_SIZE_NONE)
                continue;
            const tq_atb_entry_t entry{atb.ATB[d][atb_entry_index(va, code)]};
            shift_ = atb_page_shift(code);
            page_ = va >> shift_;
            offset_mask_ = (1ull << shift_) - 1;
            frame_ = atb_translate(entry.data, 0, code);
            write_protected_ = entry.write_protected();
            ps_ = ps;
            valid_ = !entry.invalid();
            return;
        }
    }

    Core* core_;
    Memory& mem_;
    const data_t limit_;
    bool valid_ = false;
    unsigned shift_ = 63;
    data_t page_ = 0;
    data_t offset_mask_ = 0;
    data_t frame_ = 0;
    bool write_protected_ = false;
    enum_page_size_t ps_ = PAGE_SIZE_NONE;
};
