// Quadruple precision on (hi, lo) word pairs: hi = sign 63, exponent 62-48,
// top 48 fraction bits 47-0; lo = the low 64 fraction bits. The units work
// on the 112-bit fraction as one 128-bit integer.
#pragma once

#include "kisim/arith/ki_inst_arith_float.h"

typedef unsigned __int128 u128;

namespace qad {

constexpr unsigned frac_bits = 112;
constexpr long long bias = 16383;
constexpr long long emax = 32766;
constexpr unsigned long long exp_all_ones = 32767;
constexpr u128 implicit_bit = (u128)1 << frac_bits;
constexpr u128 frac_mask = implicit_bit - 1;
constexpr u128 quiet_bit = implicit_bit >> 1;

struct fields {
    unsigned long long sign, exp;
    u128 frac;
};

inline u128 from_words(data16b_t v)
{
    return (u128)v.w[0] << 64 | v.w[1];
}

inline data16b_t to_words(u128 v)
{
    return {{(unsigned long long)(v >> 64), (unsigned long long)v}};
}

inline fields unpack(unsigned long long hi, unsigned long long lo)
{
    return {hi >> 63, (hi >> 48) & exp_all_ones, ((u128)hi << 64 | lo) & frac_mask};
}

inline int classify(const fields& x)
{
    return ie3typchkqdr(x.sign, x.exp, to_words(x.frac));
}

inline unsigned long long pack(unsigned long long sign, unsigned long long exp, u128 frac,
                               unsigned long long* hi, unsigned long long* lo)
{
    *hi = sign << 63 | exp << 48 | (unsigned long long)(frac >> 64);
    *lo = (unsigned long long)frac;
    return 0;
}

// The result of a nonzero grid action of the add, packed.
inline unsigned long long special_result(int action, unsigned long long rm, const fields& a,
                                         const fields& b, unsigned long long* hi,
                                         unsigned long long* lo)
{
    unsigned long long s = 0, e = 0;
    data16b_t f = {{0, 0}};
    const unsigned long long exc = chk_arithexception_quad(
        action, rm, emax, a.sign, a.exp, to_words(a.frac), b.sign, b.exp, to_words(b.frac), &s, &e, &f);
    pack(s, e, from_words(f), hi, lo);
    return exc;
}

// Ends a quadruple unit as round_pack ends the others: sig holds 113 bits
// (leading bit at 112), exp is unbounded below, guard and sticky are the
// bits cut off.
inline unsigned long long round_pack(unsigned long long sign, long long exp, u128 sig,
                                     unsigned long long guard, unsigned long long sticky,
                                     unsigned long long rm, unsigned long long* hi,
                                     unsigned long long* lo)
{
    sig += ieeernd(sign, (unsigned long long)sig, guard, sticky, rm);
    if (sig >> (frac_bits + 1)) {
        sig = implicit_bit;
        exp += 1;
    }
    if ((int)exp <= 0) {
        pack(sign, 0, 0, hi, lo);
        return EXC_FUFE | EXC_INEE;
    }
    if (exp > emax) {
        if (overflow_gives_largest(sign, rm))
            pack(sign, emax, frac_mask, hi, lo);
        else
            pack(sign, exp_all_ones, 0, hi, lo);
        return EXC_FOFE | EXC_INEE;
    }
    pack(sign, exp, sig & frac_mask, hi, lo);
    return (guard | sticky) ? EXC_INEE : 0;
}

}  // namespace qad
