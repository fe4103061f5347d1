// Vector fixed-point arithmetic: add, subtract, multiply, divide, compare
// and maximum/minimum, unsigned, 32-bit signed and 64-bit signed.
//
// Each member is one line naming its element unit on the element-wise frame.
// The members with 32-bit halves take the four forms; the others work on
// whole elements and read cx2 only as their unit's 32-bit flag.
#include "kisim/arith/ki_arith.h"
#include "kisim/ki_core.h"
#include "kisim/ki_inst.h"
#include "kisim/ki_inst_install.h"
#include "kisim/ki_inst_operand.h"
#include "kisim/vector/ki_vec_fix_elem.h"
#include "kisim/vector/ki_vec_frame.h"
#include "kisim/vector/ki_vec_int_units.h"

namespace {

// The divides: the y operand divided by Vz[i], or by Sy as read when cs2 is
// set; the quotient, or the remainder with d bit 0. A scalar dividend with a
// scalar divisor (cs and cs2) is refused at the first active element.
template <exe_except_t (*UNIT)(data_t, data_t, data_t*, data_t, data_t)>
struct divide_unit {
    data_t flag;         // the unit's 32-bit flag
    data_t rem;          // the remainder instead of the quotient
    bool scalar_divisor;
    data_t sy;
    bool refused;

    data_t operator()(auto, const vec_item_t& e, exe_except_t& exc) const
    {
        if (refused) {
            exc |= EXC_ILOP;
            return 0;
        }
        data_t r = 0;
        exc |= UNIT(e.y, scalar_divisor ? sy : e.z, &r, flag, rem);
        return r;
    }
};

// Whole elements only; cx and cx2 choose no form.
constexpr vec_rules_t WHOLE{.forms = vec_forms::whole};
// Whole elements with a scalar y operand taken whole by an active element:
// ycp changes only what the trace shows for a masked-off one.
constexpr vec_rules_t WHOLE_SY{.forms = vec_forms::whole, .ycp = vec_ycp::whole_when_active};
// A refused divide stops before its element is written.
constexpr vec_rules_t DIVIDE{.forms = vec_forms::whole, .stop_on_ilop = true};
constexpr vec_rules_t DIVIDE_SY{
    .forms = vec_forms::whole, .ycp = vec_ycp::whole_when_active, .stop_on_ilop = true};

// The refusal of a divide is EXC_ILOP alone.
exe_except_t refusal_alone(exe_except_t w)
{
    return (w & EXC_ILOP) ? EXC_ILOP : w;
}

template <vec_rules_t R, exe_except_t (*UNIT)(data_t, data_t, data_t*, data_t, data_t)>
exe_except_t divide_member(Instruction& inst, Core* core)
{
    const data_t sy = rv_read_ysr(core->user_pre, inst.cy, inst.sy, inst.op);
    const divide_unit<UNIT> unit{inst.cx2, inst.d & 1, bool(inst.cs2), sy, inst.cs && inst.cs2};
    return refusal_alone(vec_elementwise<R>(inst, core, unit));
}

}  // namespace

template <unsigned long long T_OPC>
exe_except_t Instruction::vector_fix_point(Core* core)
{
    constexpr vec_rules_t R = VEC_INT_RULES;

    if constexpr (T_OPC == OPC_VADD)
        return vec_elementwise<R>(*this, core, vec_flag_unit<vadd_sub>{});
    else if constexpr (T_OPC == OPC_VADS)
        return vec_elementwise<R>(*this, core, vec_flag_unit<ki_inst_arith_ads>{});
    else if constexpr (T_OPC == OPC_VADX)
        return vec_elementwise<WHOLE_SY>(*this, core, vec_whole_unit<ki_inst_arith_adx>{});
    else if constexpr (T_OPC == OPC_VSUB)
        return vec_elementwise<R>(*this, core, vec_flag_unit<vsub_sub>{});
    else if constexpr (T_OPC == OPC_VSBS)
        return vec_elementwise<R>(*this, core, vec_flag_unit<ki_inst_arith_sbs>{});
    else if constexpr (T_OPC == OPC_VSBX)
        return vec_elementwise<WHOLE_SY>(*this, core, vec_whole_unit<ki_inst_arith_sbx>{});
    else if constexpr (T_OPC == OPC_VMPY)
        return vec_elementwise<WHOLE>(*this, core, vec_whole_unit<vmpy_sub>{cx2});
    else if constexpr (T_OPC == OPC_VMPS)
        return vec_elementwise<WHOLE>(*this, core, vec_whole_unit<ki_inst_arith_mps>{cx2});
    else if constexpr (T_OPC == OPC_VMPX)
        return vec_elementwise<WHOLE_SY>(*this, core, vec_whole_unit<ki_inst_arith_mpx>{});
    else if constexpr (T_OPC == OPC_VMPD)
        return vec_elementwise<WHOLE>(*this, core, vec_whole_unit<ki_inst_arith_mpd>{});
    else if constexpr (T_OPC == OPC_VDIV)
        return divide_member<DIVIDE, ki_inst_arith_div>(*this, core);
    else if constexpr (T_OPC == OPC_VDVS)
        return divide_member<DIVIDE, vdvs_sub>(*this, core);
    else if constexpr (T_OPC == OPC_VDVX)
        return divide_member<DIVIDE_SY, vdvx_sub>(*this, core);
    else if constexpr (T_OPC == OPC_VCMP)
        return vec_elementwise<R>(*this, core, vec_flag_unit<ki_inst_arith_cmp>{});
    else if constexpr (T_OPC == OPC_VCPS)
        return vec_elementwise<R>(*this, core, vec_flag_unit<ki_inst_arith_cps>{});
    else if constexpr (T_OPC == OPC_VCPX)
        return vec_elementwise<WHOLE_SY>(*this, core, vec_whole_unit<ki_inst_arith_cpx>{});
    else if constexpr (T_OPC == OPC_VCMS)
        return cs2 ? vec_elementwise<R>(*this, core, vec_flag_unit<vcms_sub<1>>{})
                   : vec_elementwise<R>(*this, core, vec_flag_unit<vcms_sub<0>>{});
    else if constexpr (T_OPC == OPC_VCMX)
        return cs2 ? vec_elementwise<WHOLE_SY>(*this, core, vec_whole_unit<vcmx_sub<1>>{})
                   : vec_elementwise<WHOLE_SY>(*this, core, vec_whole_unit<vcmx_sub<0>>{});
    else static_assert(T_OPC == OPC_VADD, "not a vector fixed-point instruction");
}

void Instruction::install_vector_fix()
{
    install_family<inst_family_t::vector_fix_point>(func_table);
}
