// Strided and two-dimensional vector loads and stores.
//
// Element i lies at Sz + i * Sy (strided forms) or at Sz + (i / 16) * R +
// (i % 16) * C (two-dimensional forms: R = Sy bits 63..16 and C = Sy bits
// 15..0, both signed), each element a separate access through the core's ATB.
// Packed forms (pk) place item k at Sz + k * Sy, two items per element.
//
// Loads write every element below VL: an element whose access faulted is 0,
// and so is every element from the first page-size change on; the faults of
// all elements are reported together. Stores store the active elements, go
// on past the faults of single elements, and stop at a page-size change. A
// store holds the card memory's mutex for its whole loop, so that other
// cores see its elements in order and a read-add-write of another core
// never falls between two of them.
//
// Elements that lie side by side in one card page and fault nowhere move as
// a run; whole 8-byte elements with a stride of 8 move as one block copy.
#include <mutex>

#include "kisim/ki_inst_install.h"
#include "kisim/vector/ki_vec_access.h"
#include "kisim/vector/ki_vec_frame.h"

namespace {

// Which bits of an element one access moves.
enum class vmem_part { whole, upper, lower };

struct vmem_form_t {
    unsigned size;      // bytes per access
    bool two_d;         // rows of 16 elements
    vmem_part part;
};

constexpr vmem_form_t vmem_form(unsigned long long op)
{
    switch (op) {
    case OPC_VLD: case OPC_VST: return {8, false, vmem_part::whole};
    case OPC_VLDU: case OPC_VSTU: return {4, false, vmem_part::upper};
    case OPC_VLDL: case OPC_VSTL: return {4, false, vmem_part::lower};
    case OPC_VLD2D: case OPC_VST2D: return {8, true, vmem_part::whole};
    case OPC_VLDU2D: case OPC_VSTU2D: return {4, true, vmem_part::upper};
    case OPC_VLDL2D: case OPC_VSTL2D: return {4, true, vmem_part::lower};
    default: return {0, false, vmem_part::whole};
    }
}

// Element addresses of one instruction and their alignment test.
struct vmem_addresses_t {
    data_t base, sy;
    data_t row, col;    // two-dimensional forms

    vmem_addresses_t(data_t base, data_t sy)
        : base(base), sy(sy), row(sign_ext(sy >> 16, 48)), col(sign_ext(sy & 0xFFFF, 16))
    {
    }

    template <bool TWO_D>
    data_t at(unsigned i) const
    {
        if constexpr (TWO_D)
            return base + data_t(i / 16) * row + data_t(i % 16) * col;
        return base + data_t(i) * sy;
    }

    // The strided forms test the address and the stride, the
    // two-dimensional forms the address and both strides.
    template <bool TWO_D>
    bool aligned(data_t a, unsigned size) const
    {
        const data_t low = size - 1;
        if constexpr (TWO_D)
            return ((a | row | col) & low) == 0;
        return ((a | sy) & low) == 0;
    }
};

// ---- Loads ------------------------------------------------------------------------

// The element a load makes of the datum read: VLDU's in the upper half,
// VLDL's extended from 32 bits (with cx, zero-extended).
template <vmem_part P>
data_t loaded_element(data_t datum, bool zero_ext)
{
    if constexpr (P == vmem_part::upper)
        return datum << 32;
    else if constexpr (P == vmem_part::lower)
        return zero_ext ? datum : sign_ext(datum, 32);
    else
        return datum;
}

// What a load keeps of each element: a quiet load (cs) drops the faults of
// missing pages and spaces; an element that faulted, and every element from
// the first page-size change on, loads as 0.
class load_rule_t {
public:
    explicit load_rule_t(bool quiet) : quiet_(quiet) {}

    // The element to write for a datum read with faults e (settled here)
    // from a page of size ps.
    data_t settle(data_t datum, exe_except_t& e, enum_page_size_t ps)
    {
        if (quiet_)
            e &= ~(EXC_ILMP | EXC_ILMS);
        if (!(e & ~VEC_PAGE_RULE_IGNORES) && pages_.changes(ps)) {
            e |= EXC_ILSA_DIFFERENT;
            changed_ = true;
        }
        return e || changed_ ? 0 : datum;
    }

    // A run of elements that faults nowhere, on a page of size ps: true when
    // it passes the page-size rule and may load as the page holds it.
    bool run_passes(enum_page_size_t ps) { return !pages_.changes(ps); }

    bool changed() const { return changed_; }

private:
    vec_page_rule_t pages_;
    bool changed_ = false;
    const bool quiet_;
};

// n elements of a run in one card page from p on, stride bytes apart. A
// run of whole elements side by side is one block of words.
template <vmem_form_t F>
void load_run(data_t* x, const unsigned char* p, data_t stride, unsigned n, bool zero_ext)
{
    if constexpr (F.part == vmem_part::whole)
        if (stride == F.size) {
            vec_access_t::load_words(x, p, n);
            return;
        }
    const int64_t step = int64_t(stride);
    for (unsigned j = 0; j < n; ++j)
        x[j] = loaded_element<F.part>(vec_access_t::load_bytes(p + step * j, F.size), zero_ext);
}

template <vmem_form_t F>
exe_except_t load_elements(Instruction& in, Core* core, const vmem_addresses_t& at)
{
    user_reg_pre_t& r = *core->user_pre;
    vec_access_t mem(core);
    load_rule_t rule(in.cs);
    const bool zero_ext = in.cx;
    const unsigned vl = unsigned(r.VL);
    data_t* const x = r.VR[in.vx];
    exe_except_t w = EXC_VIST;
    data_t a = at.base, datum = 0;
    for (unsigned i = 0; i < vl; ++i) {
        a = at.at<F.two_d>(i);
        if constexpr (!F.two_d) {
            // A run of elements in one card page that faults nowhere: once
            // its page size passes the rule, they load as the page holds them.
            unsigned char* p;
            const unsigned n = rule.changed() || !at.aligned<false>(a, F.size)
                                   ? 0
                                   : mem.direct_run(a, at.sy, F.size, vl - i, false, &p);
            if (n > 1 && rule.run_passes(mem.page_size())) {
                load_run<F>(x + i, p, at.sy, n, zero_ext);
                i += n - 1;
                a = at.at<false>(i);
                datum = x[i];
                continue;
            }
        }
        exe_except_t e = EXC_NOML;
        enum_page_size_t ps = PAGE_SIZE_NONE;
        datum = 0;
        if (!at.aligned<F.two_d>(a, F.size)) {
            e |= EXC_ILSA_BOUNDARY;
        } else if (mem.try_load(a, F.size, datum)) {
            ps = mem.page_size();
        } else {
            data_t slow = 0;
            e |= mem.load(a, &slow, F.size, &ps);
            datum = slow;
        }
        datum = rule.settle(loaded_element<F.part>(datum, zero_ext), e, ps);
        x[i] = datum;
        if (e)
            w |= fix_priority(e);
    }
    vec_mark_written(r, in.vx);
    if constexpr (F.two_d)
        in.vaddr = a;
    in.result = datum;
    return w;
}

// Packed VLDU: item 2i in the upper half of element i, item 2i+1 in the
// lower half; with an odd PVL32 the last element's lower half is kept.
exe_except_t load_packed(Instruction& in, Core* core, const vmem_addresses_t& at)
{
    user_reg_pre_t& r = *core->user_pre;
    vec_access_t mem(core);
    load_rule_t rule(in.cs);
    const unsigned vl = unsigned(r.VL);
    const bool aligned = ((at.base | at.sy) & 3) == 0;
    const unsigned last_item = (r.PVL32 & 1) ? vl - 1 : vl;   // element without a lower item
    data_t* const x = r.VR[in.vx];
    exe_except_t w = EXC_VIST;
    data_t datum = 0;
    for (unsigned i = 0; i < vl; ++i) {
        exe_except_t e = EXC_NOML;
        enum_page_size_t ps = PAGE_SIZE_NONE;
        data_t upper = 0, lower = 0;
        if (aligned) {
            e |= mem.load(at.base + data_t(2 * i) * at.sy, &upper, 4, &ps);
            if (i == last_item)
                lower = x[i] & VEC_LOWER;
            else
                e |= mem.load(at.base + data_t(2 * i + 1) * at.sy, &lower, 4, &ps);
        } else {
            e |= EXC_ILSA_BOUNDARY;
        }
        datum = rule.settle(upper << 32 | lower, e, ps);
        x[i] = datum;
        if (e)
            w |= fix_priority(e);
    }
    vec_mark_written(r, in.vx);
    in.result = datum;
    return w;
}

// ---- Stores -----------------------------------------------------------------------

// The bits of an element that a store of that part puts in memory (the
// memory keeps the low bytes of the value).
template <vmem_part P>
data_t store_value(data_t v)
{
    return P == vmem_part::upper ? v >> 32 : v;
}

// n elements of a run in one card page from p on, stride bytes apart, all
// active. A run of whole elements side by side is one block of words.
template <vmem_form_t F>
void store_run(unsigned char* p, const data_t* x, data_t stride, unsigned n)
{
    if constexpr (F.part == vmem_part::whole)
        if (stride == F.size) {
            vec_access_t::store_words(p, x, n);
            return;
        }
    const int64_t step = int64_t(stride);
    for (unsigned j = 0; j < n; ++j)
        vec_access_t::store_bytes(p + step * j, store_value<F.part>(x[j]), F.size);
}

template <vmem_form_t F>
exe_except_t store_elements(Instruction& in, Core* core, const vmem_addresses_t& at)
{
    user_reg_pre_t& r = *core->user_pre;
    vec_access_t mem(core);
    vec_page_rule_t pages;
    const unsigned vl = unsigned(r.VL);
    const data_t* const x = r.VR[in.vx];
    const data_t* const mask = r.VM[in.vm];
    exe_except_t w = EXC_VIST;
    const std::lock_guard<std::mutex> hold(mem.memory_mutex());
    for (unsigned i = 0; i < vl; ++i) {
        if (!vec_mask_bit(mask, i))
            continue;
        const data_t a = at.at<F.two_d>(i);
        if constexpr (F.two_d) {
            in.vaddr = a;
        } else {
            // A run of elements in one card page that faults nowhere: once
            // its page size passes the rule, its active elements are stored
            // straight into the page.
            unsigned char* p;
            const unsigned n = at.aligned<false>(a, F.size)
                                   ? mem.direct_run(a, at.sy, F.size, vl - i, true, &p)
                                   : 0;
            if (n > 1 && !pages.changes(mem.page_size())) {
                const int64_t step = int64_t(at.sy);
                unsigned last = n;   // the run's last active element
                if (vec_mask_all(mask, i, n)) {
                    store_run<F>(p, x + i, at.sy, n);
                    last = n - 1;
                } else {
                    for (unsigned j = 0; j < n; ++j)
                        if (vec_mask_bit(mask, i + j)) {
                            vec_access_t::store_bytes(p + step * j, store_value<F.part>(x[i + j]), F.size);
                            last = j;
                        }
                }
                if (last != n)
                    in.result = x[i + last];
                i += n - 1;
                continue;
            }
        }
        const data_t v = store_value<F.part>(x[i]);
        in.result = x[i];
        exe_except_t t = EXC_NOML;
        enum_page_size_t ps = PAGE_SIZE_NONE;
        mem.translate(a, true, &t, &ps);
        if (!(t & ~VEC_PAGE_RULE_IGNORES) && pages.changes(ps))
            return w | fix_priority(EXC_ILSA_DIFFERENT);
        if (!at.aligned<F.two_d>(a, F.size))
            w |= fix_priority(EXC_ILSA_BOUNDARY);
        else if (!mem.try_store_held(a, v, F.size))
            if (const exe_except_t e = mem.store(a, v, F.size, &ps, true))
                w |= fix_priority(e);
    }
    return w;
}

// The items of packed VSTU and VST2B: PVL32 of them, two per element, the
// upper (even) under VMm and the lower (odd) under VMm+1, or every lower
// one when m = 0.
struct packed_items_t {
    const data_t* mask;
    const data_t* mask_lo;
    bool m_zero;

    packed_items_t(const user_reg_pre_t& r, unsigned m)
        : mask(r.VM[m & 15]), mask_lo(r.VM[(m + 1) & 15]), m_zero(m == 0)
    {
    }

    bool active(unsigned k, bool upper_when_m_zero) const
    {
        const unsigned e = k / 2;
        if (k % 2 == 0)
            return (upper_when_m_zero && m_zero) || vec_mask_bit(mask, e);
        return m_zero || vec_mask_bit(mask_lo, e);
    }
};

// Packed VSTU: item k at Sz + k * Sy. It counts its items by PVL32, so VL = 0
// stores them all the same.
exe_except_t store_packed(Instruction& in, Core* core, const vmem_addresses_t& at)
{
    user_reg_pre_t& r = *core->user_pre;
    exe_except_t w = EXC_VIST;
    // More than 512 items would run past the register's last element.
    if (r.PVL32 > VEC_MAX_PVL32)
        return w | EXC_ILDT;
    if (in.vm & 1)
        return w | EXC_ILOP;
    vec_access_t mem(core);
    vec_page_rule_t pages;
    const packed_items_t items(r, in.vm);
    const data_t* const x = r.VR[in.vx];
    const bool aligned = ((at.base | at.sy) & 3) == 0;
    const unsigned count = unsigned(r.PVL32);
    exe_except_t writes = EXC_NOML;   // every item's write, never cleared
    const std::lock_guard<std::mutex> hold(mem.memory_mutex());
    for (unsigned k = 0; k < count; ++k) {
        if (!items.active(k, false))
            continue;
        const data_t a = at.base + data_t(k) * at.sy;
        exe_except_t t = EXC_NOML;
        enum_page_size_t ps = PAGE_SIZE_NONE;
        mem.translate(a, true, &t, &ps);
        if (!(t & ~VEC_PAGE_RULE_IGNORES) && pages.changes(ps))
            return w | fix_priority(writes | EXC_ILSA_DIFFERENT);
        if (!aligned)
            return EXC_ILSA;
        const data_t v = x[k / 2];
        in.result = v;
        writes |= mem.store(a, k % 2 ? v : v >> 32, 4, &ps, true);
        if (writes)
            w |= fix_priority(writes);
    }
    return w;
}

// VST2B: 16-bit items. d2 chooses the upper 16 bits of each half (packed) or
// of the element; otherwise the lower 16 bits (packed: of the upper half for
// even items). m = 0 makes every item active.
exe_except_t store_2byte(Instruction& in, Core* core, const vmem_addresses_t& at)
{
    user_reg_pre_t& r = *core->user_pre;
    exe_except_t w = EXC_VIST;
    if ((at.base | at.sy) & 1)
        return fix_priority(w | EXC_ILSA_BOUNDARY);
    const bool packed = in.pk;
    if (packed) {
        if (r.PVL32 > VEC_MAX_PVL32)   // would run past the last element
            return w | EXC_ILDT;
        if (in.vm & 1)
            return w | EXC_ILOP;
    }
    vec_access_t mem(core);
    vec_page_rule_t pages;
    const packed_items_t items(r, in.vm);
    const data_t* const x = r.VR[in.vx];
    const bool top = in.d2;
    const unsigned count = unsigned(packed ? r.PVL32 : r.VL);
    // Cleared once: after a translation fault no later page size is compared.
    exe_except_t t = EXC_NOML;
    const std::lock_guard<std::mutex> hold(mem.memory_mutex());
    for (unsigned k = 0; k < count; ++k) {
        const data_t a = at.base + data_t(k) * at.sy;
        bool active;
        data_t v;
        if (packed) {
            active = items.active(k, true);
            const data_t e = x[k / 2];
            const unsigned shift = (k % 2 ? 0 : 32) + (top ? 16 : 0);
            v = (e >> shift) & 0xFFFF;
        } else {
            active = in.vm == 0 || vec_mask_bit(items.mask, k);
            v = top ? x[k] >> 48 : x[k] & 0xFFFF;
        }
        enum_page_size_t ps = PAGE_SIZE_NONE;
        mem.translate(a, true, &t, &ps);
        if (!(t & ~VEC_PAGE_RULE_IGNORES) && pages.changes(ps))
            return w | EXC_ILSA;
        if (active) {
            in.result = v;
            w |= mem.store(a, v, 2, &ps, true);
        }
    }
    return fix_priority(w);
}

}  // namespace

template <unsigned long long T_OPC>
exe_except_t Instruction::execute_vld(Core* core)
{
    constexpr vmem_form_t f = vmem_form(T_OPC);
    static_assert(f.size != 0);
    user_reg_pre_t& r = *core->user_pre;
    const vmem_addresses_t at(rvm_read_zsr(&r, cz, sz), rvm_read_ysr(&r, cy, sy));
    zval = vaddr = at.base;
    yval = stride = at.sy;
    if (const exe_except_t early = vec_length_check(*this, r))
        return early;
    if constexpr (T_OPC == OPC_VLDU)
        if (pk)
            return load_packed(*this, core, at);
    return load_elements<f>(*this, core, at);
}

template <unsigned long long T_OPC>
exe_except_t Instruction::execute_vst(Core* core)
{
    user_reg_pre_t& r = *core->user_pre;
    const vmem_addresses_t at(rvm_read_zsr(&r, cz, sz), rvm_read_ysr(&r, cy, sy));
    zval = vaddr = at.base;
    yval = stride = at.sy;
    vl = r.VL;
    if (r.VL > VEC_MAX_VL)
        return EXC_VIST | EXC_ILDT;
    if constexpr (T_OPC == OPC_VST2B) {
        return store_2byte(*this, core, at);
    } else {
        if constexpr (T_OPC == OPC_VSTU)
            if (pk)
                return store_packed(*this, core, at);
        constexpr vmem_form_t f = vmem_form(T_OPC);
        static_assert(f.size != 0);
        if (r.VL == 0)
            return EXC_VIST;
        return store_elements<f>(*this, core, at);
    }
}

void Instruction::install_vector_memory()
{
    install_family<inst_family_t::execute_vld>(func_table);
    install_family<inst_family_t::execute_vst>(func_table);
}
