// Vector floating-point arithmetic: add, subtract, multiply, divide,
// maximum/minimum, compare, the four fused multiply-adds, reciprocal,
// reciprocal square root and square root, element by element through the
// scalar floating units (double for the 64-bit form, single for the 32-bit
// items). The conversions are in ki_vec_float_convert.cpp.
#include "kisim/ki_inst_install.h"
#include "kisim/vector/ki_vec_float.h"
#include "kisim/vector/ki_vec_float_fast.h"

namespace {

using binary_fn = unsigned long long (*)(unsigned long long, unsigned long long,
                                         unsigned long long*, unsigned long long);
using minmax_fn = unsigned long long (*)(unsigned long long, unsigned long long,
                                         unsigned long long*, unsigned long long,
                                         unsigned long long);
using fma_fn = unsigned long long (*)(unsigned long long, unsigned long long, unsigned long long,
                                      unsigned long long*, unsigned long long);
using unary_fn = unsigned long long (*)(unsigned long long, unsigned long long*);
using unary_rm_fn = unsigned long long (*)(unsigned long long, unsigned long long*,
                                           unsigned long long);

// VFAD, VFSB and VFMP return W | EXC_ILOP for an odd m in the packed form,
// the other members EXC_ILOP alone; VRCP and VRSQRT always take Vy.
constexpr vec_rules_t ADD_RULES = vflt_rules(vec_odd_m::with_word);
constexpr vec_rules_t FLT_RULES = vflt_rules(vec_odd_m::ilop_alone);
constexpr vec_rules_t SEED_RULES = vflt_rules(vec_odd_m::ilop_alone, vec_y::vector);
// VFDV and VFSQRT: the 64-bit form, cx choosing the precision.
constexpr vec_rules_t DIV_RULES{
    .forms = vec_forms::whole, .ycp = vec_ycp::upper, .stop_on_ilop = true};
constexpr vec_rules_t SQRT_RULES{.forms = vec_forms::whole, .y = vec_y::vector};

// y op z; NegZ flips z's sign first (a subtraction).
template <binary_fn Sgl, binary_fn Dbl, bool NegZ = false> struct binary_unit {
    data_t rm;
    template <vec_part P>
    data_t operator()(vec_part_c<P>, const vec_item_t& e, exe_except_t& exc) const
    {
        const data_t y = vflt_lift<P>(e.y);
        const data_t z = vflt_lift<P>(e.z) ^ (NegZ ? VEC_SIGN : 0);
        data_t r = 0;
        exc |= P == vec_part::whole ? Dbl(y, z, &r, rm) : Sgl(y, z, &r, rm);
        return vflt_drop<P>(r);
    }
};

// Maximum, or minimum when cs2 is set.
struct minmax_unit {
    data_t rm, min;
    template <vec_part P>
    data_t operator()(vec_part_c<P>, const vec_item_t& e, exe_except_t& exc) const
    {
        constexpr minmax_fn unit = P == vec_part::whole ? ki_inst_arith_fcmdbl : ki_inst_arith_fcmsgl;
        data_t r = 0;
        exc |= unit(vflt_lift<P>(e.y), vflt_lift<P>(e.z), &r, min, rm);
        return vflt_drop<P>(r);
    }
};

// z * w + y with one rounding; the signs of the product and the addend
// flipped as the member says. z is Vz[i] or, with cs2, the scalar.
template <bool NegProduct, bool NegAddend> struct fma_unit {
    data_t rm;
    const data_t* w;
    bool z_scalar;
    data_t sz;
    template <vec_part P>
    data_t operator()(vec_part_c<P>, const vec_item_t& e, exe_except_t& exc) const
    {
        constexpr fma_fn unit = P == vec_part::whole ? ki_inst_arith_fmadbl : ki_inst_arith_fmasgl;
        const data_t y = vflt_lift<P>(e.y) ^ (NegAddend ? VEC_SIGN : 0);
        const data_t z = vflt_lift<P>(z_scalar ? sz : e.z) ^ (NegProduct ? VEC_SIGN : 0);
        data_t r = 0;
        exc |= unit(z, vflt_lift<P>(w[e.i]), y, &r, rm);
        return vflt_drop<P>(r);
    }
};

// The approximate reciprocal of Vy[i].
struct rcp_unit {
    template <vec_part P>
    data_t operator()(vec_part_c<P>, const vec_item_t& e, exe_except_t& exc) const
    {
        constexpr unary_fn unit = P == vec_part::whole ? ki_inst_arith_rcpdbl : ki_inst_arith_rcpsgl;
        data_t r = 0;
        exc |= unit(vflt_lift<P>(e.y), &r);
        return vflt_drop<P>(r);
    }
};

// The approximate reciprocal square root of Vy[i]; cs2 is the unit's zero flag.
struct rsqrt_unit {
    data_t zero_flag;
    template <vec_part P>
    data_t operator()(vec_part_c<P>, const vec_item_t& e, exe_except_t& exc) const
    {
        constexpr unary_rm_fn unit =
            P == vec_part::whole ? ki_inst_arith_rsqrtdbl : ki_inst_arith_rsqrtsgl;
        data_t r = 0;
        exc |= unit(vflt_lift<P>(e.y), &r, zero_flag);
        return vflt_drop<P>(r);
    }
};

// y / z, z being Vz[i] or, with cs2, the scalar as read. With both cs and
// cs2 the first active element ends the instruction with EXC_ILOP.
template <binary_fn Unit> struct div_unit {
    data_t rm;
    bool illegal, z_scalar;
    data_t sz;
    data_t operator()(vec_part_c<vec_part::whole>, const vec_item_t& e, exe_except_t& exc) const
    {
        if (illegal) {
            exc |= EXC_ILOP;
            return 0;
        }
        data_t r = 0;
        exc |= Unit(e.y, z_scalar ? sz : e.z, &r, rm);
        return r;
    }
};

template <unary_rm_fn Unit> struct sqrt_unit {
    data_t rm;
    data_t operator()(vec_part_c<vec_part::whole>, const vec_item_t& e, exe_except_t& exc) const
    {
        data_t r = 0;
        exc |= Unit(e.y, &r, rm);
        return r;
    }
};

// The sign bits that a sign change flips: bit 63, and bit 31 too where the
// lower items count (cx2).
data_t sign_bits(const Instruction& inst)
{
    return VEC_SIGN | (inst.cx2 ? 1ull << 31 : 0);
}

// The trace shows the operands as the units got them: a scalar z in place
// of Vz[i] from element 0 on (also when the packed checks refuse the form
// there), and the signs flipped once elements are computed.
exe_except_t trace_operands(Instruction& inst, exe_except_t w, data_t flip_y, data_t flip_z,
                            bool z_scalar = false, data_t sz = 0)
{
    const bool reached = inst.vl >= 1 && inst.vl <= VEC_MAX_VL;
    if (!reached)
        return w;
    if (z_scalar)
        inst.zval = sz;
    if (!(w & (EXC_ILDT | EXC_ILOP))) {
        inst.yval ^= flip_y;
        inst.zval ^= flip_z;
    }
    return w;
}

// VFMAD, VFMSB, VFNMAD, VFNMSB. With both cs and cs2 the instruction is
// illegal, after the length and packed checks.
template <bool NegProduct, bool NegAddend>
exe_except_t multiply_add(Instruction& inst, Core* core)
{
    const user_reg_pre_t& r = *core->user_pre;
    const data_t rm = vec_round_mode(r);
    if (inst.cs && inst.cs2) {
        if (const exe_except_t early = vec_length_check(inst, r))
            return early;
        if (inst.cx && inst.cx2) {
            if (r.PVL32 > VEC_MAX_PVL32)
                return EXC_VIST | EXC_ILDT;
            if (inst.vm & 1)
                return EXC_ILOP;
        }
        return EXC_VIST | EXC_ILOP;
    }
    if constexpr (!NegProduct && !NegAddend)
        if (const exe_except_t w = vflt_fast_fma(inst, core))
            return w;
    const data_t sz = inst.cs2 ? vec_scalar_y<FLT_RULES>(inst, r) : 0;
    const fma_unit<NegProduct, NegAddend> unit{rm, r.VR[inst.vw & 63], bool(inst.cs2), sz};
    const exe_except_t w = vec_elementwise<FLT_RULES>(inst, core, unit);
    const data_t flip = sign_bits(inst);
    return trace_operands(inst, w, NegAddend ? flip : 0, NegProduct ? flip : 0, inst.cs2, sz);
}

template <binary_fn Sgl, binary_fn Dbl>
exe_except_t divide(Instruction& inst, Core* core)
{
    const user_reg_pre_t& r = *core->user_pre;
    const bool z_scalar = inst.cs2;
    const data_t sz = z_scalar ? rv_read_ysr(&r, inst.cy, inst.sy, inst.op) : 0;
    const bool illegal = inst.cs && inst.cs2;
    const data_t rm = vec_round_mode(r);
    const exe_except_t w =
        inst.cx ? vec_elementwise<DIV_RULES>(inst, core, div_unit<Sgl>{rm, illegal, z_scalar, sz})
                : vec_elementwise<DIV_RULES>(inst, core, div_unit<Dbl>{rm, illegal, z_scalar, sz});
    return trace_operands(inst, w, 0, 0, z_scalar && !illegal, sz);
}

template <unary_rm_fn Sgl, unary_rm_fn Dbl>
exe_except_t square_root(Instruction& inst, Core* core)
{
    const data_t rm = vec_round_mode(*core->user_pre);
    return inst.cx ? vec_elementwise<SQRT_RULES>(inst, core, sqrt_unit<Sgl>{rm})
                   : vec_elementwise<SQRT_RULES>(inst, core, sqrt_unit<Dbl>{rm});
}

template <binary_fn Sgl, binary_fn Dbl, bool NegZ>
exe_except_t add_or_multiply(Instruction& inst, Core* core)
{
    const data_t rm = vec_round_mode(*core->user_pre);
    const exe_except_t w =
        vec_elementwise<ADD_RULES>(inst, core, binary_unit<Sgl, Dbl, NegZ>{rm});
    return NegZ ? trace_operands(inst, w, 0, sign_bits(inst)) : w;
}

}  // namespace

template <unsigned long long T_OPC>
exe_except_t Instruction::vector_floating_point(Core* core)
{
    const auto rm = [core] { return vec_round_mode(*core->user_pre); };
    // clang-format off
    if constexpr (T_OPC == OPC_VFAD) {
        if (const exe_except_t w = vflt_fast_add(*this, core))
            return w;
        return add_or_multiply<ki_inst_arith_fadsgl, ki_inst_arith_faddbl, false>(*this, core);
    }
    else if constexpr (T_OPC == OPC_VFSB) return add_or_multiply<ki_inst_arith_fadsgl, ki_inst_arith_faddbl, true>(*this, core);
    else if constexpr (T_OPC == OPC_VFMP) {
        if (const exe_except_t w = vflt_fast_multiply(*this, core))
            return w;
        return add_or_multiply<ki_inst_arith_fmpsgl, ki_inst_arith_fmpdbl, false>(*this, core);
    }
    else if constexpr (T_OPC == OPC_VFDV) return divide<ki_inst_arith_fdvsgl, ki_inst_arith_fdvdbl>(*this, core);
    else if constexpr (T_OPC == OPC_VFCM) return vec_elementwise<FLT_RULES>(*this, core, minmax_unit{rm(), cs2});
    else if constexpr (T_OPC == OPC_VFCP) return vec_elementwise<FLT_RULES>(*this, core, binary_unit<ki_inst_arith_fcpsgl, ki_inst_arith_fcpdbl>{rm()});
    else if constexpr (T_OPC == OPC_VFMAD) return multiply_add<false, false>(*this, core);
    else if constexpr (T_OPC == OPC_VFMSB) return multiply_add<false, true>(*this, core);
    else if constexpr (T_OPC == OPC_VFNMAD) return multiply_add<true, true>(*this, core);
    else if constexpr (T_OPC == OPC_VFNMSB) return multiply_add<true, false>(*this, core);
    else if constexpr (T_OPC == OPC_VRCP) return vec_elementwise<SEED_RULES>(*this, core, rcp_unit{});
    else if constexpr (T_OPC == OPC_VRSQRT) return vec_elementwise<SEED_RULES>(*this, core, rsqrt_unit{cs2});
    else if constexpr (T_OPC == OPC_VFSQRT) return square_root<ki_inst_arith_fsqrtsgl, ki_inst_arith_fsqrtdbl>(*this, core);
    else if constexpr (T_OPC == OPC_VFIX) return vec_vfix(*this, core);
    else if constexpr (T_OPC == OPC_VFIXX) return vec_vfixx(*this, core);
    else if constexpr (T_OPC == OPC_VFLT) return vec_vflt(*this, core);
    else if constexpr (T_OPC == OPC_VFLTX) return vec_vfltx(*this, core);
    else if constexpr (T_OPC == OPC_VCVS) return vec_vcvs(*this, core);
    else if constexpr (T_OPC == OPC_VCVH) return vec_vcvh(*this, core);
    else if constexpr (T_OPC == OPC_VCVD) return vec_vcvd(*this, core);
    // clang-format on
    else static_assert(T_OPC == OPC_VFAD, "not a vector floating-point opcode");
}

void Instruction::install_vector_floating_point()
{
    install_family<inst_family_t::vector_floating_point>(func_table);
}
