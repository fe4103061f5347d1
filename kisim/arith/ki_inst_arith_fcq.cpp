// Quadruple compare: a double-format word whose sign and zero-ness tell the
// order of a and b. Any NaN is unordered: the double default NaN with
// EXC_INVE. Otherwise an infinity decides, or the sign of the quadruple
// difference a - b: a zero for equal operands, an infinity of the
// difference's sign for any other (also where the difference underflowed,
// so two distinct normals still order). The add's own flags are dropped.
#include "kisim/arith/ki_inst_arith_fcp.h"
#include "kisim/arith/ki_inst_arith_qad.h"

extern "C" unsigned long long ki_inst_arith_fcq(unsigned long long a_hi, unsigned long long a_lo,
                                                unsigned long long b_hi, unsigned long long b_lo,
                                                unsigned long long* r, unsigned long long rm)
{
    const int ca = qad::classify(qad::unpack(a_hi, a_lo));
    const int cb = qad::classify(qad::unpack(b_hi, b_lo));
    unsigned long long class_exc;
    if (compare_by_class<fmt_dbl>(ca, cb, rm, r, &class_exc))
        return class_exc;
    unsigned long long t_hi, t_lo;
    const unsigned long long exc = ki_inst_arith_faq(a_hi, a_lo, b_hi ^ SIGN_BIT, b_lo, &t_hi, &t_lo, rm);
    const unsigned long long sign = t_hi >> 63;
    const bool zero = ((t_hi << 1) | t_lo) == 0;
    *r = zero && !(exc & EXC_FUFE) ? pack<fmt_dbl>(sign, 0, 0) : infinity<fmt_dbl>(sign);
    return 0;
}
