// Vector integer, logical and shift operations: broadcast, the bitwise
// operations, bit counts and reversal, element numbers, logical, arithmetic
// and double-word shifts, shift-and-add, the element shift across two
// registers (VEST) and the register scatter (VRSC).
//
// Each member is one line naming its element unit on the element-wise frame;
// VEST and VRSC build the new register in a work copy first.
#include <cstring>

#include "kisim/arith/ki_arith.h"
#include "kisim/ki_core.h"
#include "kisim/ki_inst.h"
#include "kisim/ki_inst_install.h"
#include "kisim/ki_inst_operand.h"
#include "kisim/vector/ki_vec_fix_elem.h"
#include "kisim/vector/ki_vec_frame.h"
#include "kisim/vector/ki_vec_int_elem.h"
#include "kisim/vector/ki_vec_int_units.h"
#include "kisim/vector/ki_vec_permute.h"

namespace {

// VBRD: the y operand, always the scalar.
struct broadcast_unit {
    data_t operator()(auto, const vec_item_t& e, exe_except_t&) const { return e.y; }
};

template <data_t (*OP)(data_t, data_t)>
struct logic_unit {
    data_t operator()(auto, const vec_item_t& e, exe_except_t&) const { return OP(e.y, e.z); }
};

data_t and_op(data_t y, data_t z) { return y & z; }
data_t or_op(data_t y, data_t z) { return y | z; }
data_t xor_op(data_t y, data_t z) { return y ^ z; }
data_t eqv_op(data_t y, data_t z) { return ~(y ^ z); }

// VSEQ: element i's number; in the packed form the marker bit makes
// seq_number give the item numbers 2i and 2i + 1.
struct seq_unit {
    data_t marker;

    template <vec_part P>
    data_t operator()(vec_part_c<P> part, const vec_item_t& e, exe_except_t& exc) const
    {
        const vec_item_t n{0, e.i | marker, e.i, e.sel};
        return vec_range_unit<seq_number>{}(part, n, exc);
    }
};

// VSEQ; the element number stands in the trace's z slot for Vz[i].
exe_except_t sequence_member(Instruction& inst, Core* core)
{
    const data_t marker = inst.is_packed_form() ? 1ull << 63 : 0;
    const exe_except_t w = vec_elementwise<VEC_INT_RULES>(inst, core, seq_unit{marker});
    const data_t vl = core->user_pre->VL;
    const bool looped = vl >= 1 && vl <= VEC_MAX_VL && !(w & (EXC_ILDT | EXC_ILOP));
    if (looped)
        inst.zval = (vl - 1) | marker;
    return w;
}

// VSLD, VSRD: the element pair Vy[i], Vz[i] shifted by the scalar count.
template <data_t (*SHIFT)(data_t, data_t, data_t)>
struct double_shift_unit {
    data_t count;
    data_t operator()(auto, const vec_item_t& e, exe_except_t&) const
    {
        return SHIFT(count, e.y, e.z);
    }
};

// VSFA: Vz[i] shifted left by Sy & 7, plus Sz.
struct shift_add_unit {
    data_t sy, sz;
    data_t operator()(auto, const vec_item_t& e, exe_except_t&) const
    {
        return shift_add(sy, e.z, sz);
    }
};

data_t scalar_y(const Instruction& inst, const Core* core)
{
    return rv_read_ysr(core->user_pre, inst.cy, inst.sy, inst.op);
}

data_t scalar_z(const Instruction& inst, const Core* core)
{
    return rv_read_zsr(core->user_pre, inst.cz, inst.sz);
}

// The packed form's checks do not apply: these always work on whole
// elements, whatever cx and cx2 say.
constexpr vec_rules_t WHOLE{.forms = vec_forms::whole};
// VSLD and VSRD shift the pair of vector elements whatever cs says.
constexpr vec_rules_t WHOLE_VECTORS{.forms = vec_forms::whole, .y = vec_y::vector};
constexpr vec_rules_t BROADCAST{.y = vec_y::scalar};

// VEST: always all 256 elements, VL and PVL32 unused. m selects the moved
// positions (m = 0: all of them), the upper halves by VMm and the lower ones
// by VMm+1 in the item forms.
exe_except_t element_shift_member(Instruction& inst, Core* core)
{
    user_reg_pre_t& r = *core->user_pre;
    inst.vl = r.VL;
    const unsigned m = inst.vm & 15;
    if (m & 1)
        return EXC_VIST | EXC_ILOP;
    const unsigned vx = inst.vx & 63;
    data_t t[VEST_ELEMENTS];
    std::memcpy(t, r.VR[vx], sizeof t);
    element_shift(inst.cx, inst.cx2, m ? r.VM[m] : nullptr, m ? r.VM[m + 1] : nullptr,
                  r.VR[inst.vy & 63], r.VR[inst.vz & 63], t);
    std::memcpy(r.VR[vx], t, sizeof t);
    vec_mark_written(r, vx);
    return EXC_VIST;
}

// VRSC: Vy[i] goes to place Vz[i] & 255 of a copy of Vx, for i < VL; then
// every element of Vx whose mask bit is set takes the copy's value. The
// length is checked before anything else, as for every member.
exe_except_t register_scatter_member(Instruction& inst, Core* core)
{
    user_reg_pre_t& r = *core->user_pre;
    if (const exe_except_t early = vec_length_check(inst, r))
        return early;
    const unsigned vx = inst.vx & 63;
    data_t t[VEST_ELEMENTS];
    std::memcpy(t, r.VR[vx], sizeof t);
    register_scatter(r.VL, r.VR[inst.vy & 63], r.VR[inst.vz & 63], t);
    const data_t* mask = r.VM[inst.vm & 15];
    for (unsigned i = 0; i < VEST_ELEMENTS; ++i)
        if (vec_mask_bit(mask, i))
            r.VR[vx][i] = t[i];
    vec_mark_written(r, vx);
    return EXC_VIST;
}

}  // namespace

template <unsigned long long T_OPC>
exe_except_t Instruction::execute_valu(Core* core)
{
    constexpr vec_rules_t R = VEC_INT_RULES;

    if constexpr (T_OPC == OPC_VBRD) {
        // The y operand is the scalar whatever cs says; once the length is
        // accepted, cs reads (and traces) as set.
        if (core->user_pre->VL <= VEC_MAX_VL)
            cs = 1;
        return vec_elementwise<BROADCAST>(*this, core, broadcast_unit{});
    }
    else if constexpr (T_OPC == OPC_VAND)
        return vec_elementwise<R>(*this, core, logic_unit<and_op>{});
    else if constexpr (T_OPC == OPC_VOR)
        return vec_elementwise<R>(*this, core, logic_unit<or_op>{});
    else if constexpr (T_OPC == OPC_VXOR)
        return vec_elementwise<R>(*this, core, logic_unit<xor_op>{});
    else if constexpr (T_OPC == OPC_VEQV)
        return vec_elementwise<R>(*this, core, logic_unit<eqv_op>{});
    else if constexpr (T_OPC == OPC_VLDZ)
        return vec_elementwise<R>(*this, core, vec_range_unit<leading_zero>{});
    else if constexpr (T_OPC == OPC_VPCNT)
        return vec_elementwise<R>(*this, core, vec_range_unit<pop_count>{});
    else if constexpr (T_OPC == OPC_VBRV)
        return vec_elementwise<R>(*this, core, vec_range_unit<bit_reverse>{});
    else if constexpr (T_OPC == OPC_VSEQ)
        return sequence_member(*this, core);
    else if constexpr (T_OPC == OPC_VSLL)
        return vec_elementwise<R>(*this, core, vec_range_unit<shift_left>{});
    else if constexpr (T_OPC == OPC_VSRL)
        return vec_elementwise<R>(*this, core, vec_range_unit<shift_right>{});
    else if constexpr (T_OPC == OPC_VSLA)
        return vec_elementwise<R>(*this, core, vec_flag_unit<ki_inst_arith_sla>{});
    else if constexpr (T_OPC == OPC_VSRA)
        return vec_elementwise<R>(*this, core, vec_flag_unit<vsra_sub>{});
    else if constexpr (T_OPC == OPC_VSLD)
        return vec_elementwise<WHOLE_VECTORS>(
            *this, core, double_shift_unit<shift_left_double>{scalar_y(*this, core)});
    else if constexpr (T_OPC == OPC_VSRD)
        return vec_elementwise<WHOLE_VECTORS>(
            *this, core, double_shift_unit<shift_right_double>{scalar_y(*this, core)});
    else if constexpr (T_OPC == OPC_VSLAX)
        return vec_elementwise<WHOLE>(*this, core, vec_whole_unit<ki_inst_arith_slax>{});
    else if constexpr (T_OPC == OPC_VSRAX)
        return vec_elementwise<WHOLE>(*this, core, vec_whole_unit<ki_inst_arith_srax>{});
    else if constexpr (T_OPC == OPC_VSFA)
        return vec_elementwise<WHOLE>(
            *this, core, shift_add_unit{scalar_y(*this, core), scalar_z(*this, core)});
    else if constexpr (T_OPC == OPC_VEST)
        return element_shift_member(*this, core);
    else if constexpr (T_OPC == OPC_VRSC)
        return register_scatter_member(*this, core);
    else static_assert(T_OPC == OPC_VBRD, "not a vector integer instruction");
}

void Instruction::install_vector_int()
{
    install_family<inst_family_t::execute_valu>(func_table);
    install_vector_fix();
}
