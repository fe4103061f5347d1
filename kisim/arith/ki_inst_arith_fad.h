// Floating add, the body of the double and single add units.
#pragma once

#include <algorithm>
#include <utility>

#include "kisim/arith/ki_inst_arith_float.h"

// r = a + b rounded once in rm. The operands are aligned in one 64-bit word
// with their leading bits at frac_bits + 7 (bit 59 for a double, 30 for a
// single), leaving the round bits and a jammed sticky bit 4 below the
// significand; signed operands are added in two's complement.
template <class F>
inline unsigned long long fadd(unsigned long long a, unsigned long long b, unsigned long long* r,
                               unsigned long long rm)
{
    fp_fields<F> x = unpack<F>(a), y = unpack<F>(b);
    const int action = grid_add[classify(x) * 10 + classify(y)];
    if (action != ACT_NONE)
        return special_result<F>(action, rm, x, y, r);

    // x + (-x) is an exact zero, negative only when rounding toward -infinity.
    if (x.sign != y.sign && x.exp == y.exp && x.frac == y.frac) {
        *r = pack<F>(rm == RM_RM, 0, 0);
        return 0;
    }

    // x becomes the operand with the larger exponent (equal: keep the order).
    if (y.exp > x.exp)
        std::swap(x, y);
    const unsigned long long mx = x.frac | implicit_bit<F>;
    const unsigned long long my = y.frac | implicit_bit<F>;
    const unsigned long long d = x.exp - y.exp;

    // Sticky: any bit of y that falls below bit 4 of the aligned word.
    unsigned long long sticky = 0;
    if (d > 2) {
        const unsigned long long n = std::min(d - 2, 63ull);
        sticky = (my & ((1ull << n) - 1)) != 0;
    }

    constexpr unsigned top = F::frac_bits + 7;
    unsigned long long X = mx << 7;
    unsigned long long Y = (my << 7) >> std::min(d, (unsigned long long)top + 1);
    Y = (Y & ~16ull) | sticky << 4;
    if (x.sign)
        X = -X;
    if (y.sign)
        Y = -Y;
    unsigned long long S = X + Y;
    const unsigned long long sign = S >> 63;
    if (sign)
        S = -S;

    // Normalise the leading bit to bit top; n = 0 when the sum carried above.
    const int n = (int)top + 1 - (63 - __builtin_clzll(S));
    const long long exp = (long long)x.exp - n + 1;
    S = n > 0 ? S << (n - 1) : S >> 1;

    return round_pack<F>(sign, exp, S >> 7, (S >> 6) & 1, (S & 63) != 0, rm, r);
}
