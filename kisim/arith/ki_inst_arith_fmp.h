// Floating multiply, the body of the double and single multiply units.
#pragma once

#include "kisim/arith/ki_inst_arith_float.h"

// The exact product of two significands: 106 bits for a double (from
// mult16byte), 48 for a single (from mult8byte).
template <class F>
inline unsigned __int128 significand_product(unsigned long long mx, unsigned long long my)
{
    if constexpr (F::frac_bits > 31) {
        data16b_t p;
        mult16byte(mx, my, &p);
        return (unsigned __int128)p.w[0] << 64 | p.w[1];
    } else {
        unsigned long long p;
        mult8byte(mx, my, &p);
        return p;
    }
}

// r = a * b rounded once in rm.
template <class F>
inline unsigned long long fmul(unsigned long long a, unsigned long long b, unsigned long long* r,
                               unsigned long long rm)
{
    const fp_fields<F> x = unpack<F>(a), y = unpack<F>(b);
    const int action = grid_mul[classify(x) * 10 + classify(y)];
    if (action != ACT_NONE)
        return special_result<F>(action, rm, x, y, r);

    const unsigned long long sign = x.sign ^ y.sign;
    long long exp = (long long)x.exp + (long long)y.exp - F::bias;
    unsigned __int128 P = significand_product<F>(x.frac | implicit_bit<F>, y.frac | implicit_bit<F>);

    // The product's leading bit is 2 * frac_bits + 1 or one below; bring it
    // to 2 * frac_bits, collecting the bits below the guard into sticky.
    constexpr unsigned fb = F::frac_bits;
    unsigned long long sticky;
    if ((P >> (2 * fb + 1)) & 1) {
        sticky = (P & (((unsigned __int128)1 << fb) - 1)) != 0;
        P >>= 1;
        exp += 1;
    } else {
        sticky = (P & (((unsigned __int128)1 << (fb - 1)) - 1)) != 0;
    }
    const unsigned long long guard = (unsigned long long)(P >> (fb - 1)) & 1;
    return round_pack<F>(sign, exp, (unsigned long long)(P >> fb), guard, sticky, rm, r);
}
