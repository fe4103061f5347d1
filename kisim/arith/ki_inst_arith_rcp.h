// The seed-table approximations: reciprocal and reciprocal square root,
// the bodies of the double and single units. The significand is a table
// entry as it is, never refined, so every result is reported inexact.
#pragma once

#include "kisim/arith/ki_inst_arith_float.h"
#include "kisim/arith/ki_inst_arith_seed.h"

// The table index: the top 18 fraction bits.
template <class F> inline unsigned long long seed_index(unsigned long long frac)
{
    return frac >> (F::frac_bits - SEED_INDEX_BITS);
}

// The fraction field made of a table entry: the entry shifted up until its
// bit 20 is set, one exponent step down per place (with valid entries
// exactly one); the 20 bits below that leading one become the top 20
// fraction bits.
template <class F> inline unsigned long long seed_fraction(unsigned long long t, long long* exp)
{
    for (int step = 0; step < 21 && !(t >> 20); ++step) {
        t <<= 1;
        *exp -= 1;
    }
    return (t & 0xFFFFF) << (F::frac_bits - 20);
}

// The special result of 1 op b for a non-normal or negative operand, looked
// up at row +1.0 of the unit's grid.
template <class F>
inline unsigned long long seed_special(const arith_grid_t& grid, const fp_fields<F>& b,
                                       unsigned long long* r)
{
    const int action = grid[IE3_PNORM * 10 + classify(b)];
    const fp_fields<F> one = {0, (unsigned long long)F::bias, 0};
    return special_result<F>(action, RM_RZ, one, b, r);
}

// Approximate 1 / a.
template <class F> inline unsigned long long reciprocal(unsigned long long a, unsigned long long* r)
{
    const fp_fields<F> x = unpack<F>(a);
    const int cls = classify(x);
    if (cls != IE3_PNORM && cls != IE3_MNORM)
        return seed_special<F>(grid_div, x, r);

    long long exp = 2 * F::bias - (long long)x.exp;
    unsigned long long frac = 0;  // a power of two has an exact reciprocal
    if (x.frac != 0) {
        frac = seed_fraction<F>(rcp_table[seed_index<F>(x.frac)], &exp);
        if (x.frac == frac_mask<F>)
            frac = 1;
    }
    if (exp < 1) {
        *r = pack<F>(x.sign, 0, 0);
        return EXC_FUFE | EXC_INEE;
    }
    *r = pack<F>(x.sign, (unsigned long long)exp, frac);
    return EXC_INEE;
}

// Approximate 1 / sqrt(a). With zero_flag set a zero or denormal operand
// gives +0 quietly instead of an infinity with EXC_DIVE.
template <class F>
inline unsigned long long reciprocal_sqrt(unsigned long long a, unsigned long long* r,
                                          unsigned long long zero_flag)
{
    const fp_fields<F> x = unpack<F>(a);
    const int cls = classify(x);
    if (zero_flag && cls >= IE3_PZERO && cls <= IE3_MDENORM) {
        *r = 0;
        return 0;
    }
    if (cls != IE3_PNORM)
        return seed_special<F>(grid_rsqrt, x, r);

    // An even unbiased exponent halves exactly and reads the table of
    // 1 / sqrt(x); an odd one takes 2x into the significand and reads the
    // table of 1 / sqrt(2x).
    const long long unbiased = (long long)x.exp - F::bias;
    const bool even = unbiased % 2 == 0;
    long long exp = F::bias - (even ? unbiased : unbiased - 1) / 2;
    unsigned long long frac = 0;  // an even power of two has an exact root
    if (!(even && x.frac == 0)) {
        const unsigned* table = even ? rsqrt_0_table : rsqrt_1_table;
        frac = seed_fraction<F>(table[seed_index<F>(x.frac)], &exp);
    }
    *r = pack<F>(0, (unsigned long long)exp, frac);
    return EXC_INEE;
}
