// Floating maximum and minimum, the body of the double and single units.
#pragma once

#include "kisim/arith/ki_inst_arith_fad.h"

// A denormal operand becomes a zero of its sign; a single also loses bits
// 31-0, so whichever operand is delivered is a clean value of the format.
template <class F> inline unsigned long long flush_denormal(unsigned long long w)
{
    w &= word_mask<F>;
    return unpack<F>(w).exp == 0 ? w & SIGN_BIT : w;
}

// r = the maximum of a and b (min_flag 0) or the minimum (nonzero). A quiet
// NaN gives way to the other operand; two zeros give b whatever their signs.
template <class F>
inline unsigned long long fmaxmin(unsigned long long a, unsigned long long b,
                                  unsigned long long* r, unsigned long long min_flag,
                                  unsigned long long rm)
{
    a = flush_denormal<F>(a);
    b = flush_denormal<F>(b);
    const int ca = classify(unpack<F>(a)), cb = classify(unpack<F>(b));
    if (ca == IE3_SNAN || cb == IE3_SNAN) {
        *r = default_nan<F>;
        return EXC_INVE;
    }
    if (ca == IE3_QNAN || cb == IE3_QNAN) {
        *r = ca != IE3_QNAN ? a : cb != IE3_QNAN ? b : default_nan<F>;
        return 0;
    }
    const auto is_zero = [](int c) { return c == IE3_PZERO || c == IE3_MZERO; };
    if (is_zero(ca) && is_zero(cb)) {
        *r = b;
        return 0;
    }

    bool a_below_b;
    if (ca == cb && (ca == IE3_PINF || ca == IE3_MINF)) {
        a_below_b = rm == RM_RM;  // equal: either operand is the answer
    } else if (ca == IE3_PINF || cb == IE3_MINF) {
        a_below_b = false;
    } else if (ca == IE3_MINF || cb == IE3_PINF) {
        a_below_b = true;
    } else {
        unsigned long long diff;
        fadd<F>(a, b ^ SIGN_BIT, &diff, rm);
        a_below_b = diff >> 63;
    }
    const bool minimum = min_flag != 0;
    *r = a_below_b != minimum ? b : a;
    return 0;
}
