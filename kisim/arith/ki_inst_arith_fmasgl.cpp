// Single (upper-half format) fused multiply-add: r = x * y + z with one rounding.
#include "kisim/arith/ki_inst_arith_fma.h"

extern "C" unsigned long long ki_inst_arith_fmasgl(unsigned long long x, unsigned long long y,
                                                   unsigned long long z, unsigned long long* r,
                                                   unsigned long long rm)
{
    return fmadd<fmt_sgl>(x, y, z, r, rm);
}
