// Floating compare, the body of the double and single compare units.
#pragma once

#include "kisim/arith/ki_inst_arith_fad.h"

// r tells the order of a and b by its sign and zero-ness: the rounded
// difference a - b, an infinity where the difference underflowed (so two
// distinct normals still order), a signed infinity where an infinity
// decides. Any NaN is unordered: the default NaN with EXC_INVE. The add's
// own flags are not reported.
template <class F>
inline unsigned long long fcompare(unsigned long long a, unsigned long long b,
                                   unsigned long long* r, unsigned long long rm)
{
    const int ca = classify(unpack<F>(a)), cb = classify(unpack<F>(b));
    if (ca <= IE3_QNAN || cb <= IE3_QNAN) {
        *r = default_nan<F>;
        return EXC_INVE;
    }
    if (ca == cb && (ca == IE3_PINF || ca == IE3_MINF)) {
        *r = pack<F>(rm == RM_RM, 0, 0);
        return 0;
    }
    if (ca == IE3_PINF || cb == IE3_MINF) {
        *r = infinity<F>(0);
        return 0;
    }
    if (ca == IE3_MINF || cb == IE3_PINF) {
        *r = infinity<F>(1);
        return 0;
    }
    if (fadd<F>(a, b ^ SIGN_BIT, r, rm) & EXC_FUFE)
        *r = infinity<F>(*r >> 63);
    return 0;
}
