// Square root, the body of the double and single units.
#pragma once

#include "kisim/arith/ki_inst_arith_float.h"
#include "kisim/arith/ki_inst_arith_isqrt.h"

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

    // Make the unbiased exponent even, so that it halves exactly (without
    // a branch: the parity of the exponent is as good as random).
    const unsigned long long even = ~x.exp & 1;
    const unsigned long long m = (x.frac | implicit_bit<F>) << even;
    long long exp = ((long long)(x.exp - even) + F::bias) / 2;

    // The root with one bit below the significand: double sqrt(m * 2^54)
    // (m below 2^54), single sqrt(2m * 2^24) (2m below 2^26). The bit
    // below it is the guard; any remainder is the sticky bit.
    unsigned long long root;
    bool rem_nonzero;
    if constexpr (F::frac_bits > 31) {
        unsigned __int128 rem;
        root = root54(m, &rem);
        rem_nonzero = rem != 0;
    } else {
        unsigned long long rem;
        root = root25(m, &rem);
        rem_nonzero = rem != 0;
    }
    const unsigned long long guard = root & 1;
    const unsigned long long sticky = rem_nonzero;
    unsigned long long sig = root >> 1;
    sig += ieeernd(0, sig, guard, sticky, rm);
    if (sig >> precision<F>) {
        sig >>= 1;
        exp += 1;
    }
    *r = pack<F>(0, (unsigned long long)exp, sig & frac_mask<F>);
    return (guard | sticky) ? EXC_INEE : 0;
}
