// Square root, the body of the double and single units.
#pragma once

#include <type_traits>

#include "kisim/arith/ki_inst_arith_float.h"

// floor(sqrt(n)), with *rem = n - root^2: one root bit per round, from the
// highest power of four not above n down.
template <class W> inline W integer_sqrt(W n, W* rem)
{
    W root = 0;
    W one = (W)1 << (sizeof(W) * 8 - 2);
    while (one > n)
        one >>= 2;
    for (; one != 0; one >>= 2) {
        if (n >= root + one) {
            n -= root + one;
            root = (root >> 1) + one;
        } else {
            root >>= 1;
        }
    }
    *rem = n;
    return root;
}

// How far the radicand is shifted up so that its root carries the extra
// round bits: 60 for a double (a 57-bit root, 4 bits below the
// significand), 33 for a single (29 bits, 5 below).
template <class F> constexpr unsigned sqrt_radicand_shift = F::frac_bits > 31 ? 60 : 33;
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
    using W = std::conditional_t<(F::frac_bits > 31), unsigned __int128, unsigned long long>;
    unsigned long long m = x.frac | implicit_bit<F>;
    long long e = (long long)x.exp;
    if (e % 2 == 0) {
        e -= 1;
        m <<= 1;
    }
    long long exp = (e + F::bias) / 2;

    W rem;
    const W root = integer_sqrt<W>((W)m << sqrt_radicand_shift<F>, &rem);
    constexpr unsigned extra = sqrt_extra_bits<F>;
    const unsigned long long guard = (unsigned long long)(root >> (extra - 1)) & 1;
    const unsigned long long sticky = rem != 0 || (root & ((1u << (extra - 1)) - 1)) != 0;
    unsigned long long sig = (unsigned long long)(root >> extra);
    sig += ieeernd(0, sig, guard, sticky, rm);
    if (sig >> precision<F>) {
        sig >>= 1;
        exp += 1;
    }
    *r = pack<F>(0, (unsigned long long)exp, sig & frac_mask<F>);
    return (guard | sticky) ? EXC_INEE : 0;
}
