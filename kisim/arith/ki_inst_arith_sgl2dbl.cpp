// Single to double, exact.
#include "kisim/arith/ki_inst_arith_cvt.h"

extern "C" unsigned long long ki_inst_arith_sgl2dbl(unsigned long long a, unsigned long long* r)
{
    return widen<fmt_sgl, fmt_dbl>(a, r);
}
