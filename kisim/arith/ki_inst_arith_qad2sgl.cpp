// Quadruple to single (upper-half format), rounded in rm.
#include "kisim/arith/ki_inst_arith_cvt.h"

extern "C" unsigned long long ki_inst_arith_qad2sgl(unsigned long long hi, unsigned long long lo,
                                                    unsigned long long* r, unsigned long long rm)
{
    return narrow_from_qad<fmt_sgl>(hi, lo, r, rm);
}
