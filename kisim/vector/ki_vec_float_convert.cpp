// Vector conversions between floating formats and integers: VFIX, VFIXX,
// VFLT, VFLTX, VCVS, VCVH and VCVD. Their operand is always Vy[i]; each has
// its own set of forms.
#include "kisim/vector/ki_vec_float.h"

namespace {

constexpr vec_rules_t WHOLE_RULES{.forms = vec_forms::whole, .y = vec_y::vector};
// The forms on 32-bit items (cs2 of VFIX and VFLT).
constexpr vec_rules_t ITEM_RULES = vflt_rules(vec_odd_m::ilop_alone, vec_y::vector);

using to_int_fn = unsigned long long (*)(unsigned long long, unsigned long long*,
                                         unsigned long long, unsigned long long,
                                         unsigned long long);

// A member of one form: the unit applied to Vy[i].
template <class F> struct whole_unit {
    F f;
    data_t operator()(vec_part_c<vec_part::whole>, const vec_item_t& e, exe_except_t& exc) const
    {
        return f(e.y, exc);
    }
};
template <class F> whole_unit(F) -> whole_unit<F>;

// The forms on 32-bit items reject the 64-bit form at element 0, after the
// length checks.
exe_except_t whole_form_illegal(Instruction& inst, const user_reg_pre_t& r)
{
    if (const exe_except_t early = vec_length_check(inst, r))
        return early;
    vec_trace_element0<ITEM_RULES>(inst, r);
    return EXC_ILOP;
}

bool is_whole_form(const Instruction& inst)
{
    return !inst.cx && !inst.cx2;
}

// A single's 32-bit integer into the half of its item.
struct fix_item_unit {
    data_t round, rm;
    template <vec_part P>
    data_t operator()(vec_part_c<P>, const vec_item_t& e, exe_except_t& exc) const
    {
        data_t t = 0;
        exc |= ki_inst_arith_sglfix2sgl(vflt_lift<P>(e.y), &t, 1, round, rm);
        return P == vec_part::upper ? t << 32 : t & VEC_LOWER;
    }
};

// The 32-bit integer of an item's half into a single in that half.
struct flt_item_unit {
    data_t rm;
    template <vec_part P>
    data_t operator()(vec_part_c<P>, const vec_item_t& e, exe_except_t& exc) const
    {
        data_t t = P == vec_part::upper ? e.y >> 32 : e.y;
        data_t r = 0;
        exc |= ki_inst_arith_flt(&t, &r, 1, rm);
        return vflt_drop<P>(r);
    }
};

// VCVS with cs and VCVH convert between a half (16 bits at the top of a
// 32-bit item) and a single, item by item. Each element is rewritten under
// VM0 whatever VMm says; its upper item is converted under VMm (except in
// the lower form), its lower item under VMm+1 (every one when m = 0) when
// cx2 is set, except the lower half of element VL-1 with an odd PVL32.
template <class Upper, class Lower>
exe_except_t half_items(Instruction& inst, Core* core, bool check_pvl, Upper upper, Lower lower)
{
    user_reg_pre_t& r = *core->user_pre;
    if (const exe_except_t early = vec_length_check(inst, r))
        return early;
    const unsigned m = inst.vm & 15;
    const bool pvl_refused = check_pvl && r.PVL32 > VEC_MAX_PVL32;
    if ((m & 1) || pvl_refused) {
        vec_trace_element0<VEC_FLT_RULES>(inst, r);
        return (m & 1) ? EXC_ILOP : EXC_VIST | EXC_ILDT;
    }

    const unsigned vl = unsigned(r.VL), vx = inst.vx & 63;
    // Element VL-1 of vz as read before that element is written (vz may be
    // the destination).
    const data_t last_z = r.VR[inst.vz & 63][vl - 1];
    const bool do_upper = !(!inst.cx && inst.cx2);
    const bool do_lower = inst.cx2;
    const unsigned lo_end = (r.PVL32 & 1) ? vl - 1 : vl;
    const data_t* const y = r.VR[inst.vy & 63];
    data_t* const x = r.VR[vx];
    exe_except_t w = EXC_VIST;
    data_t v = 0;
    for (unsigned i = 0; i < vl; ++i) {
        const data_t yi = y[i];
        v = x[i];
        if (do_upper && vec_mask_bit(r.VM[m], i))
            v = upper(yi, v, w);
        if (do_lower && i < lo_end && (m == 0 || vec_mask_bit(r.VM[m + 1], i)))
            v = lower(yi, v, w);
        if (vec_mask_bit(r.VM[0], i))
            x[i] = v;
        inst.yval = yi;
    }
    vec_mark_written(r, vx);
    inst.zval = last_z;
    inst.result = v;
    return w;
}

}  // namespace

// VFIX: float to 32-bit integer, rounding field = the vz number. Without cs2
// a double (or with cx a single) gives the integer in the lower half, zero-
// (cx2) or sign-extended; with cs2 the singles of the items give integers
// in their own halves.
exe_except_t vec_vfix(Instruction& inst, Core* core)
{
    const user_reg_pre_t& r = *core->user_pre;
    const data_t rm = vec_round_mode(r), round = inst.vz, zext = inst.cx2;
    if (inst.cs2) {
        if (is_whole_form(inst))
            return whole_form_illegal(inst, r);
        return vec_elementwise<ITEM_RULES>(inst, core, fix_item_unit{round, rm});
    }
    const to_int_fn unit = inst.cx ? ki_inst_arith_sglfix2sgl : ki_inst_arith_dblfix2sgl;
    return vec_elementwise<WHOLE_RULES>(inst, core, whole_unit{[=](data_t y, exe_except_t& exc) {
        data_t t = 0;
        exc |= unit(y, &t, zext, round, rm);
        return t;
    }});
}

// VFIXX: double to 64-bit integer, rounding field d bits 11..8, which the
// trace shows in the vz field.
exe_except_t vec_vfixx(Instruction& inst, Core* core)
{
    const data_t rm = vec_round_mode(*core->user_pre), round = (inst.d >> 8) & 15;
    inst.vz = uint8_t(round);
    return vec_elementwise<WHOLE_RULES>(inst, core, whole_unit{[=](data_t y, exe_except_t& exc) {
        data_t t = 0;
        exc |= ki_inst_arith_dblfix2dbl(y, &t, round, rm);
        return t;
    }});
}

// VFLT: 32-bit integer to float. Without cs2 the integer of the lower half
// gives a double (or with cx a single); with cs2 the integers of the items
// give singles in their own halves.
exe_except_t vec_vflt(Instruction& inst, Core* core)
{
    const user_reg_pre_t& r = *core->user_pre;
    const data_t rm = vec_round_mode(r), single = inst.cx;
    if (inst.cs2) {
        if (is_whole_form(inst))
            return whole_form_illegal(inst, r);
        return vec_elementwise<ITEM_RULES>(inst, core, flt_item_unit{rm});
    }
    return vec_elementwise<WHOLE_RULES>(inst, core, whole_unit{[=](data_t y, exe_except_t& exc) {
        data_t t = 0;
        exc |= ki_inst_arith_flt(&y, &t, single, rm);
        return t;
    }});
}

// VFLTX: 64-bit integer to double.
exe_except_t vec_vfltx(Instruction& inst, Core* core)
{
    const data_t rm = vec_round_mode(*core->user_pre);
    return vec_elementwise<WHOLE_RULES>(inst, core, whole_unit{[=](data_t y, exe_except_t& exc) {
        data_t t = 0;
        exc |= ki_inst_arith_fltx(&y, &t, rm);
        return t;
    }});
}

// VCVD: single to double.
exe_except_t vec_vcvd(Instruction& inst, Core* core)
{
    return vec_elementwise<WHOLE_RULES>(inst, core, whole_unit{[](data_t y, exe_except_t& exc) {
        data_t t = 0;
        exc |= ki_inst_arith_sgl2dbl(y, &t);
        return t;
    }});
}

// VCVS: double to single; with cs the halves at the top of the items to
// singles in the items.
exe_except_t vec_vcvs(Instruction& inst, Core* core)
{
    const data_t rm = vec_round_mode(*core->user_pre);
    if (!inst.cs)
        return vec_elementwise<WHOLE_RULES>(inst, core, whole_unit{[=](data_t y, exe_except_t& exc) {
            data_t t = 0;
            exc |= ki_inst_arith_dbl2sgl(y, &t, rm);
            return t;
        }});
    const auto upper = [](data_t y, data_t v, exe_except_t& exc) {
        data_t t = 0;
        exc |= ki_inst_arith_hlf2sgl(y & 0xFFFF000000000000ull, &t);
        return (t & VEC_UPPER) | (v & VEC_LOWER);
    };
    const auto lower = [](data_t y, data_t v, exe_except_t& exc) {
        data_t t = 0;
        exc |= ki_inst_arith_hlf2sgl((y << 32) & 0xFFFF000000000000ull, &t);
        return (v & VEC_UPPER) | (t >> 32);
    };
    return half_items(inst, core, false, upper, lower);
}

// VCVH: the single of each item to a half at the top of the item, the
// item's low 16 bits cleared.
exe_except_t vec_vcvh(Instruction& inst, Core* core)
{
    const data_t rm = vec_round_mode(*core->user_pre);
    const auto upper = [rm](data_t y, data_t v, exe_except_t& exc) {
        data_t t = 0;
        exc |= ki_inst_arith_sgl2hlf(y & VEC_UPPER, &t, rm);
        return (t & 0xFFFF000000000000ull) | (v & VEC_LOWER);
    };
    const auto lower = [rm](data_t y, data_t v, exe_except_t& exc) {
        data_t t = 0;
        exc |= ki_inst_arith_sgl2hlf(y << 32, &t, rm);
        return (v & VEC_UPPER) | ((t >> 32) & 0xFFFF0000ull);
    };
    return half_items(inst, core, true, upper, lower);
}
