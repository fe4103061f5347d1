// Vector recurrences: each element of Vx combines Vy[i] (and Vz[i]) with
// the element just written before it, p (Sy for element 0). Every element
// below VL is written, unmasked; a combination rounds after each of its two
// steps.
#include "kisim/ki_inst_install.h"
#include "kisim/vector/ki_vec_float.h"

namespace {

// The floating add and multiply of one precision, rounding in rm.
struct float_ops {
    bool single;
    data_t rm;
    data_t add(data_t a, data_t b, exe_except_t& exc) const
    {
        data_t r = 0;
        exc |= single ? ki_inst_arith_fadsgl(a, b, &r, rm) : ki_inst_arith_faddbl(a, b, &r, rm);
        return r;
    }
    data_t mul(data_t a, data_t b, exe_except_t& exc) const
    {
        data_t r = 0;
        exc |= single ? ki_inst_arith_fmpsgl(a, b, &r, rm) : ki_inst_arith_fmpdbl(a, b, &r, rm);
        return r;
    }
};

constexpr data_t neg(data_t v)
{
    return v ^ VEC_SIGN;
}

// Element i of Vx from p, y = Vy[i], z = Vz[i]; the operand order of each
// call decides which NaN or zero sign comes out.
template <unsigned long long T_OPC>
data_t recurrence(const float_ops& f, data_t p, data_t y, data_t z, exe_except_t& exc)
{
    // clang-format off
    if constexpr (T_OPC == OPC_VFIA) return f.add(p, y, exc);                        // p + y
    else if constexpr (T_OPC == OPC_VFIS) return f.add(y, neg(p), exc);              // y - p
    else if constexpr (T_OPC == OPC_VFIM) return f.mul(p, y, exc);                   // p * y
    else if constexpr (T_OPC == OPC_VFIMA) return f.add(f.mul(p, z, exc), y, exc);   // p * z + y
    else if constexpr (T_OPC == OPC_VFIMS) return f.add(y, neg(f.mul(p, z, exc)), exc);  // y - p * z
    else if constexpr (T_OPC == OPC_VFIAM) return f.mul(f.add(p, y, exc), z, exc);   // (p + y) * z
    else if constexpr (T_OPC == OPC_VFISM) return f.mul(f.add(y, neg(p), exc), z, exc);  // (y - p) * z
    // clang-format on
    else static_assert(T_OPC == OPC_VFIA, "not a vector iteration opcode");
}

}  // namespace

template <unsigned long long T_OPC>
exe_except_t Instruction::vector_iteration(Core* core)
{
    user_reg_pre_t& r = *core->user_pre;
    if (const exe_except_t early = vec_length_check(*this, r))
        return early;
    const float_ops f{bool(cx), vec_round_mode(r)};
    const unsigned vl = unsigned(r.VL), x = vx & 63;
    const data_t* const y = r.VR[vy & 63];
    const data_t* const z = r.VR[vz & 63];
    data_t* const out = r.VR[x];

    exe_except_t w = EXC_VIST;
    data_t p = rv_read_ysr(&r, cy, sy, T_OPC);
    for (unsigned i = 0; i < vl; ++i) {
        const data_t yi = y[i], zi = z[i];  // both read before element i is written
        p = out[i] = recurrence<T_OPC>(f, p, yi, zi, w);
        yval = yi;
        zval = zi;
    }
    vec_mark_written(r, x);
    result = p;
    return w;
}

void Instruction::install_vector_iteration()
{
    install_family<inst_family_t::vector_iteration>(func_table);
}
