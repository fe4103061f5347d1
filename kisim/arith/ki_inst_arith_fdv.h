// Floating divide, the body of the double and single divide units.
#pragma once

#include "kisim/arith/ki_inst_arith_float.h"

// The first frac_bits + 3 bits of mx / my (55 for a double, 26 for a single),
// as restoring division one bit per round would develop them from bit
// frac_bits + 2 down: Q = floor(mx * 2^(frac_bits + 2) / my), with *rest
// telling whether a remainder was left. With both significands normal the
// quotient lies in (2^(frac_bits+1), 2^(frac_bits+3)), so it fits the 64-bit
// word of one hardware division.
template <class F>
inline unsigned long long quotient_bits(unsigned long long mx, unsigned long long my,
                                        unsigned long long* rest)
{
    constexpr unsigned q = F::frac_bits + 2;
    if constexpr (F::frac_bits > 31) {
        const unsigned __int128 n = (unsigned __int128)mx << q;
        *rest = n % my != 0;
        return (unsigned long long)(n / my);
    } else {
        const unsigned long long n = mx << q;
        *rest = n % my != 0;
        return n / my;
    }
}

// r = a / b rounded once in rm.
template <class F>
inline unsigned long long fdiv(unsigned long long a, unsigned long long b, unsigned long long* r,
                               unsigned long long rm)
{
    const fp_fields<F> x = unpack<F>(a), y = unpack<F>(b);
    const int action = grid_div[classify(x) * 10 + classify(y)];
    if (action != ACT_NONE)
        return special_result<F>(action, rm, x, y, r);

    const unsigned long long sign = x.sign ^ y.sign;
    long long exp = (long long)x.exp - (long long)y.exp + F::bias;
    unsigned long long rest;
    unsigned long long Q = quotient_bits<F>(x.frac | implicit_bit<F>, y.frac | implicit_bit<F>, &rest);

    // mx >= my leaves one more quotient bit above the significand.
    unsigned long long guard, sticky;
    if ((Q >> (F::frac_bits + 2)) & 1) {
        guard = (Q >> 1) & 1;
        sticky = rest | (Q & 1);
        Q >>= 2;
    } else {
        guard = Q & 1;
        sticky = rest;
        Q >>= 1;
        exp -= 1;
    }
    return round_pack<F>(sign, exp, Q, guard, sticky, rm, r);
}
