// Single to quadruple, exact.
#include "kisim/arith/ki_inst_arith_cvt.h"

// Hands the operand to widen_to_qad; no rounding mode is taken, since widening never rounds.
extern "C" unsigned long long ki_inst_arith_sgl2qad(unsigned long long a, unsigned long long* r_hi,
                                                    unsigned long long* r_lo)
{
    return widen_to_qad<fmt_sgl>(a, r_hi, r_lo);
}
