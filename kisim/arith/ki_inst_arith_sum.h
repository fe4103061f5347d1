// The signed sum of two aligned significands, the middle step of the fused
// multiply-add and of the quadruple add.
#pragma once

#include <algorithm>
#include <utility>

#include "kisim/arith/ki_inst_arith_float.h"

// A signed term: its significand has its leading bit at a position fixed by
// the caller, exp is its biased exponent.
template <class W> struct signed_term {
    unsigned long long sign;
    long long exp;
    W sig;
};

// a + b, for two terms whose leading bits are both at bit Lead of a word W
// with at least 9 bits above Lead (sign, carry and 7 round bits), and whose
// sum is not exactly zero. The result's sig is the magnitude of the sum,
// normalised with its leading bit at Lead + 7 and exp adjusted to it; the
// 7 bits below Lead stay for rounding, with every bit of the smaller term
// that fell below bit 4 jammed into bit 4.
template <class W, unsigned Lead>
inline signed_term<W> add_aligned(signed_term<W> a, signed_term<W> b)
{
    constexpr unsigned width = sizeof(W) * 8;
    static_assert(Lead + 9 <= width, "no room for the round bits, carry and sign");

    // a becomes the term with the larger exponent (equal: keep the order).
    if (b.exp > a.exp)
        std::swap(a, b);
    const unsigned long long d = (unsigned long long)(a.exp - b.exp);

    W sticky = 0;
    if (d > 2) {
        const unsigned long long n = std::min(d - 2, (unsigned long long)width - 1);
        sticky = (b.sig & (((W)1 << n) - 1)) != 0;
    }
    W A = a.sig << 7;
    W B = (b.sig << 7) >> std::min(d, (unsigned long long)Lead + 8);
    B = (B & ~(W)16) | sticky << 4;
    if (a.sign)
        A = -A;
    if (b.sign)
        B = -B;
    W S = A + B;
    const unsigned long long sign = (unsigned long long)(S >> (width - 1));
    if (sign)
        S = -S;

    // Bring the leading bit to Lead + 7; n = 0 when the sum carried above.
    const int n = (int)Lead + 8 - ((int)width - 1 - leading_zeros(S));
    S = n > 0 ? S << (n - 1) : S >> 1;
    return {sign, a.exp - n + 1, S};
}
