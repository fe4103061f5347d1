// Reference results of the floating compare and maximum/minimum units,
// built on the host FPU's own subtraction and ordering.
#pragma once

#include "kisim/arith/ki_arith.h"
#include "tests/arith/float_operands.h"
#include "tests/arith/host_fpu_oracle.h"

// The compare word: the host's DAZ/FTZ difference, an infinity where that
// underflowed or an infinity decides, the default NaN with EXC_INVE for any
// NaN; its sign and zero-ness must give the host's own ordering.
inline host_result expected_compare(const test_format& f, unsigned long long a,
                                    unsigned long long b, unsigned rm)
{
    if (f.is_nan(a) || f.is_nan(b))
        return {f.default_nan(), EXC_INVE};
    constexpr unsigned long long SIGN = 1ull << 63;
    const unsigned long long pinf = f.pack(0, f.exp_ones(), 0), minf = pinf | SIGN;
    a = f.flushed(a);
    b = f.flushed(b);
    if (a == b && (a == pinf || a == minf))
        return {rm == RM_RM ? SIGN : 0, 0};
    if (a == pinf || b == minf)
        return {pinf, 0};
    if (a == minf || b == pinf)
        return {minf, 0};
    const bool single = f.frac_pos != 0;
    host_result d = single ? host_sgl(host_op::sub, a, b, rm) : host_dbl(host_op::sub, a, b, rm);
    if (d.exc & EXC_FUFE)
        d.r = (d.r & SIGN) | pinf;
    return {d.r, 0};
}

// Maximum or minimum: flushed operands, a quiet NaN yields to the other
// operand, two zeros give b, else the host's ordering decides.
inline host_result expected_maxmin(const test_format& f, unsigned long long a,
                                   unsigned long long b, bool minimum)
{
    a = f.flushed(a);
    b = f.flushed(b);
    if (f.is_snan(a) || f.is_snan(b))
        return {f.default_nan(), EXC_INVE};
    if (f.is_nan(a) && f.is_nan(b))
        return {f.default_nan(), 0};
    if (f.is_nan(a))
        return {b, 0};
    if (f.is_nan(b))
        return {a, 0};
    if ((a << 1) == 0 && (b << 1) == 0)
        return {b, 0};
    const bool single = f.frac_pos != 0;
    const bool less = single ? host_less_sgl(a, b) : host_less_dbl(a, b);
    return {less != minimum ? b : a, 0};
}
