// Floating compare, the body of the double and single compare units.
#pragma once

#include "kisim/arith/ki_inst_arith_fad.h"

// The compares that the operand classes decide, with the result in format
// R: any NaN is unordered (the default NaN with EXC_INVE); equal infinities
// compare equal (a zero, negative when rounding toward minus infinity);
// otherwise an infinity gives a signed infinity. True when it decided, with
// *r and *exc set.
template <class R>
inline bool compare_by_class(int ca, int cb, unsigned long long rm, unsigned long long* r,
                             unsigned long long* exc)
{
    *exc = 0;
    if (ca <= IE3_QNAN || cb <= IE3_QNAN) {
        *r = default_nan<R>;
        *exc = EXC_INVE;
    } else if (ca == cb && (ca == IE3_PINF || ca == IE3_MINF)) {
        *r = pack<R>(rm == RM_RM, 0, 0);
    } else if (ca == IE3_PINF || cb == IE3_MINF) {
        *r = infinity<R>(0);
    } else if (ca == IE3_MINF || cb == IE3_PINF) {
        *r = infinity<R>(1);
    } else {
        return false;
    }
    return true;
}

// r tells the order of a and b by its sign and zero-ness: the rounded
// difference a - b, an infinity where the difference underflowed (so two
// distinct normals still order), a signed infinity where an infinity
// decides. Any NaN is unordered: the default NaN with EXC_INVE. The add's
// own flags are not reported.
template <class F>
inline unsigned long long fcompare(unsigned long long a, unsigned long long b,
                                   unsigned long long* r, unsigned long long rm)
{
    unsigned long long exc;
    if (compare_by_class<F>(classify(unpack<F>(a)), classify(unpack<F>(b)), rm, r, &exc))
        return exc;
    if (fadd<F>(a, b ^ SIGN_BIT, r, rm) & EXC_FUFE)
        *r = infinity<F>(*r >> 63);
    return 0;
}
