// Element moves: the rotating move between vector registers (VMV), single
// elements to and from a scalar register (LVS, LSV), the merge of two
// sources under a mask (VMRG), the shuffle of 32-bit halves (VSHF), and
// compress and expand under a mask (VCP, VEX).
//
// None of them computes on its elements. VMRG and VSHF go through the
// element-wise frame; the others move elements between positions and have
// loops of their own, which read what they need before they overwrite it, so
// every one of them works in place.
#include "kisim/ki_inst_install.h"
#include "kisim/vector/ki_vec_frame.h"

namespace {

// Element indexes taken from a scalar wrap at 256.
constexpr unsigned element_index(data_t s)
{
    return unsigned(s & 255);
}

// VMRG: Vz where the mask (of this half, in the packed form) is set, else y.
// Its packed checks come before the loop.
constexpr vec_rules_t MERGE_RULES{
    .forms = vec_forms::packed_by_cx, .gate = vec_gate::select, .checks_at_element0 = false};

struct merge_unit {
    template <vec_part P>
    data_t operator()(vec_part_c<P>, const vec_item_t& e, exe_except_t&) const
    {
        return e.sel ? e.z : e.y;
    }
};

// VSHF: each half of the result is one of the four halves of Vy[i] and
// Vz[i]; bits 3..2 of Sy choose the upper half, bits 1..0 the lower half.
constexpr vec_rules_t SHUFFLE_RULES{
    .forms = vec_forms::whole, .gate = vec_gate::all, .y = vec_y::vector};

struct shuffle_unit {
    data_t code_hi, code_lo;

    static data_t half(const vec_item_t& e, data_t code)
    {
        const data_t src = code & 2 ? e.z : e.y;
        return code & 1 ? src & VEC_LOWER : src >> 32;
    }

    data_t operator()(vec_part_c<vec_part::whole>, const vec_item_t& e, exe_except_t&) const
    {
        return half(e, code_hi) << 32 | half(e, code_lo);
    }
};

}  // namespace

// VMV: Vx[i] = Vz[(i + Sy) mod 256] where the mask bit of that source
// position is set. All sources are read before the first write.
template <unsigned long long T_OPC>
exe_except_t Instruction::execute_vmv(Core* core)
{
    static_assert(T_OPC == OPC_VMV);
    user_reg_pre_t& r = *core->user_pre;
    if (const exe_except_t early = vec_length_check(*this, r))
        return early;
    const unsigned vl = unsigned(r.VL);
    const data_t s = rv_read_ysr(&r, cy, sy, T_OPC);
    const data_t* const z = r.VR[vz];
    const data_t* const mask = r.VM[vm];
    data_t t[VEC_MAX_VL];
    for (unsigned i = 0; i < vl; ++i)
        t[i] = z[element_index(i + s)];
    data_t* const x = r.VR[vx];
    for (unsigned i = 0; i < vl; ++i)
        if (vec_mask_bit(mask, element_index(i + s)))
            x[i] = t[i];
    vec_mark_written(r, vx);
    yval = s;
    result = t[vl - 1];
    return EXC_VIST;
}

// LVS: S[sx] = Vx[Sy mod 256]. LSV: Vx[Sy mod 256] = Sz, unmasked. Neither
// compares the index with VL.
template <unsigned long long T_OPC>
exe_except_t Instruction::execute_lvs(Core* core)
{
    user_reg_pre_t& r = *core->user_pre;
    if (const exe_except_t early = vec_length_check(*this, r))
        return early;
    const unsigned i = element_index(rr_read_ysr(&r, cy, sy, T_OPC));
    if constexpr (T_OPC == OPC_LVS) {
        result = r.SR[sx] = r.VR[vx][i];
    } else {
        static_assert(T_OPC == OPC_LSV);
        result = r.VR[vx][i] = rr_read_zsr(&r, cz, sz, T_OPC);
        vec_mark_written(r, vx);
    }
    return EXC_VIST;
}

template <unsigned long long T_OPC>
exe_except_t Instruction::execute_vmrg(Core* core)
{
    user_reg_pre_t& r = *core->user_pre;
    if constexpr (T_OPC == OPC_VMRG) {
        return vec_elementwise<MERGE_RULES>(*this, core, merge_unit{});
    } else if constexpr (T_OPC == OPC_VSHF) {
        const data_t s = rv_read_ysr(&r, cy, sy, T_OPC);
        return vec_elementwise<SHUFFLE_RULES>(*this, core, shuffle_unit{(s >> 2) & 3, s & 3});
    } else {
        if (const exe_except_t early = vec_length_check(*this, r))
            return early;
        const unsigned vl = unsigned(r.VL);
        const data_t* const mask = r.VM[vm];
        const data_t* const z = r.VR[vz];
        data_t* const x = r.VR[vx];
        unsigned j = 0;
        if constexpr (T_OPC == OPC_VCP) {
            // Compress: the active elements to the front. x[j] is written only
            // after z[0..i], i >= j, have been read, so Vx may be Vz.
            for (unsigned i = 0; i < vl; ++i)
                if (vec_mask_bit(mask, i))
                    result = x[j++] = z[i];
        } else {
            static_assert(T_OPC == OPC_VEX);
            // Expand: the front elements to the active positions.
            data_t t[VEC_MAX_VL];
            for (unsigned i = 0; i < vl; ++i)
                t[i] = z[i];
            for (unsigned i = 0; i < vl; ++i)
                if (vec_mask_bit(mask, i))
                    result = x[i] = t[j++];
        }
        vec_mark_written(r, vx);
        return EXC_VIST;
    }
}

void Instruction::install_vector_moves()
{
    install_family<inst_family_t::execute_vmv>(func_table);
    install_family<inst_family_t::execute_lvs>(func_table);
    install_family<inst_family_t::execute_vmrg>(func_table);
}
