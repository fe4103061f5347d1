// Gathers and scatters: the active elements of Vx loaded from, or stored to,
// the addresses held element by element in an address register (Vy, or with
// cs the vector register numbered by S[sd]). The scatters VSC and VSCU with
// vlfa add the element to the floating-point value in memory instead (traced
// as VLFA and VLFAU).
//
// A gather writes every active element, 0 where its read faulted and from
// the first page-size change on; a scatter goes on past single faults and
// stops at a page-size change, like the strided stores. A scatter holds the
// card memory's mutex for its whole loop, as the strided stores do; for the
// read-add-write forms this makes each element's read and write one step.
#include <mutex>

#include "kisim/arith/ki_arith.h"
#include "kisim/ki_inst_install.h"
#include "kisim/vector/ki_vec_access.h"
#include "kisim/vector/ki_vec_frame.h"

namespace {

constexpr unsigned access_size(unsigned long long op)
{
    return op == OPC_VGT || op == OPC_VSC ? 8 : 4;
}

// The address register: Vy, or with cs the register numbered by S[sd] (a
// register number, so only its low six bits count).
const data_t* address_register(const Instruction& in, const user_reg_pre_t& r)
{
    return r.VR[in.cs ? (r.SR[in.sd] & 63) : in.vy];
}

constexpr data_t PSW_INEXACT_ENABLE = 1ull << 6;
constexpr exe_except_t MEMORY_FAULTS = 0xF000000000000000ull;   // bits 63..60

// VLFA and VLFAU: memory := memory + the element, the floating add rounded
// by PSW. The caller holds the memory mutex, so that the read and the write
// are one step for all cores: no other store falls between them.
template <unsigned long long OP>
exe_except_t add_to_memory(vec_access_t& mem, const user_reg_pre_t& r, data_t a, data_t element)
{
    constexpr unsigned size = access_size(OP);
    enum_page_size_t ps = PAGE_SIZE_NONE;
    data_t old = 0;
    exe_except_t e = mem.load(a, &old, size, &ps, true);
    if (e)
        return e;
    const data_t rm = (r.PSW >> 12) & 3;
    data_t sum = 0;
    if constexpr (OP == OPC_VSC)
        e |= ki_inst_arith_faddbl(element, old, &sum, rm);
    else
        e |= ki_inst_arith_fadsgl(element, old << 32, &sum, rm);
    // An inexact sum alone counts only when inexact is enabled.
    if ((e & ~MEMORY_FAULTS) == EXC_INEE && !(r.PSW & PSW_INEXACT_ENABLE))
        e &= ~EXC_INEE;
    e |= mem.store(a, OP == OPC_VSC ? sum : sum >> 32, size, &ps, true);
    if (e & MEMORY_FAULTS)
        e &= MEMORY_FAULTS;
    return e;
}

}  // namespace

template <unsigned long long T_OPC>
exe_except_t Instruction::execute_vgt(Core* core)
{
    constexpr unsigned size = access_size(T_OPC);
    user_reg_pre_t& r = *core->user_pre;
    yval = rvm_read_ysr(&r, cy, sy);
    zval = rvm_read_zsr(&r, cz, sz);
    if (const exe_except_t early = vec_length_check(*this, r))
        return early;
    const unsigned n = unsigned(r.VL);
    const data_t* const addr = address_register(*this, r);
    const data_t* const mask = r.VM[vm];
    data_t* const x = r.VR[vx];
    vec_access_t mem(core);
    vec_page_rule_t pages;
    bool changed = false;
    exe_except_t w = EXC_VIST;
    for (unsigned i = 0; i < n; ++i) {
        if (!vec_mask_bit(mask, i))
            continue;
        const data_t a = addr[i];
        enum_page_size_t ps = PAGE_SIZE_NONE;
        data_t datum = 0;
        // The read is made whatever the alignment; a misaligned one gives 0.
        exe_except_t e = mem.load(a, &datum, size, &ps);
        if (a & (size - 1)) {
            e |= EXC_ILSA_BOUNDARY;
            datum = 0;
        }
        if constexpr (T_OPC == OPC_VGTU)
            datum <<= 32;
        if constexpr (T_OPC == OPC_VGTL)
            if (!cx)
                datum = sign_ext(datum, 32);
        if (!(e & ~VEC_PAGE_RULE_IGNORES) && pages.changes(ps)) {
            e |= EXC_ILSA_DIFFERENT;
            changed = true;
        }
        if (changed)
            datum = 0;
        x[i] = datum;
        result = datum;
        vaddr = a;
        if (e)
            w |= fix_priority(e);
    }
    vec_mark_written(r, vx);
    return w;
}

template <unsigned long long T_OPC>
exe_except_t Instruction::execute_vsc(Core* core)
{
    constexpr unsigned size = access_size(T_OPC);
    user_reg_pre_t& r = *core->user_pre;
    yval = rvm_read_ysr(&r, cy, sy);
    zval = rvm_read_zsr(&r, cz, sz);
    if (const exe_except_t early = vec_length_check(*this, r))
        return early;
    const unsigned n = unsigned(r.VL);
    const data_t* const addr = address_register(*this, r);
    const data_t* const mask = r.VM[vm];
    const data_t* const x = r.VR[vx];
    const bool adds = T_OPC != OPC_VSCL && vlfa;
    vec_access_t mem(core);
    vec_page_rule_t pages;
    exe_except_t w = EXC_VIST;
    const std::lock_guard<std::mutex> hold(mem.memory_mutex());
    for (unsigned i = 0; i < n; ++i) {
        if (!vec_mask_bit(mask, i))
            continue;
        const data_t a = addr[i];
        const data_t v = x[i];
        exe_except_t e = EXC_NOML;
        enum_page_size_t ps = PAGE_SIZE_NONE;
        vaddr = a;
        paddr = mem.translate(a, true, &e, &ps);
        e &= ~VEC_PAGE_RULE_IGNORES;
        if (!e && pages.changes(ps))
            return w | fix_priority(e | EXC_ILSA_DIFFERENT);
        result = v;
        if (a & (size - 1))
            e |= EXC_ILSA_BOUNDARY;
        else if (!adds)
            e |= mem.store(a, T_OPC == OPC_VSCU ? v >> 32 : v, size, &ps, true);
        else if constexpr (T_OPC != OPC_VSCL)
            if (!e)
                e |= add_to_memory<T_OPC>(mem, r, a, v);
        if (e)
            w |= fix_priority(e);
    }
    return w;
}

void Instruction::install_vector_gathers()
{
    install_family<inst_family_t::execute_vgt>(func_table);
    install_family<inst_family_t::execute_vsc>(func_table);
}
