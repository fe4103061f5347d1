// Square root, the body of the double and single units.
#pragma once

#include "kisim/arith/ki_inst_arith_float.h"

// floor(sqrt(v * 4^zero_pairs)), with *rem = the radicand less the square
// of the root, for v below 4^pairs: one root bit per pair of radicand bits,
// from the top. The root must stay below 2^59: the remainder is at most
// twice the root, so shifted by two it stays below 2^62.
inline unsigned long long sqrt_by_pairs(unsigned long long v, unsigned pairs, unsigned zero_pairs,
                                        unsigned long long* rem)
{
    unsigned long long root = 0, r = 0;
    const auto step = [&](unsigned long long pair) {
        r = r << 2 | pair;
        // Try the next root bit as 1: (2 root + 1)^2 - (2 root)^2 = 4 root + 1.
        // Both stay below 2^62, so the difference's sign tells the fit.
        const unsigned long long diff = r - (root << 2 | 1);
        const bool fits = (long long)diff >= 0;
        r = fits ? diff : r;
        root = root << 1 | fits;
    };
    for (unsigned i = pairs; i-- > 0;)
        step((v >> 2 * i) & 3);
    for (unsigned i = 0; i < zero_pairs; ++i)
        step(0);
    *rem = r;
    return root;
}

// Root bits developed below the significand: the double root has 57 bits
// (53 and 4 more), the single root 29 (24 and 5 more).
template <class F> constexpr unsigned sqrt_extra_bits = F::frac_bits > 31 ? 4 : 5;

// r = sqrt(a) rounded once in rm. A square root never overflows or
// underflows.
template <class F>
inline unsigned long long fsqrt(unsigned long long a, unsigned long long* r,
                                unsigned long long rm)
{
    const fp_fields<F> x = unpack<F>(a);
    switch (classify(x)) {
    case IE3_SNAN:
    case IE3_MINF:
    case IE3_MNORM:
        *r = default_nan<F>;
        return EXC_INVE;
    case IE3_QNAN:
        *r = default_nan<F>;
        return 0;
    case IE3_PINF:
        *r = infinity<F>(0);
        return 0;
    case IE3_PZERO:
    case IE3_PDENORM:
        *r = 0;
        return 0;
    case IE3_MZERO:
    case IE3_MDENORM:
        *r = SIGN_BIT;
        return 0;
    }

    // Make the unbiased exponent even, so that it halves exactly.
    unsigned long long m = x.frac | implicit_bit<F>;
    long long e = (long long)x.exp;
    if (e % 2 == 0) {
        e -= 1;
        m <<= 1;
    }
    long long exp = (e + F::bias) / 2;

    // Double: m (below 2^54, 27 pairs) times 4^30. Single: 2m (below 2^26,
    // 13 pairs) times 4^16.
    unsigned long long rem, root;
    if constexpr (F::frac_bits > 31)
        root = sqrt_by_pairs(m, 27, 30, &rem);
    else
        root = sqrt_by_pairs(m << 1, 13, 16, &rem);
    constexpr unsigned extra = sqrt_extra_bits<F>;
    const unsigned long long guard = (root >> (extra - 1)) & 1;
    const unsigned long long sticky = rem != 0 || (root & ((1u << (extra - 1)) - 1)) != 0;
    unsigned long long sig = root >> extra;
    sig += ieeernd(0, sig, guard, sticky, rm);
    if (sig >> precision<F>) {
        sig >>= 1;
        exp += 1;
    }
    *r = pack<F>(0, (unsigned long long)exp, sig & frac_mask<F>);
    return (guard | sticky) ? EXC_INEE : 0;
}
