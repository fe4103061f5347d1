// Single to half (bits 63-48), rounded in rm.
#include "kisim/arith/ki_inst_arith_cvt.h"

extern "C" unsigned long long ki_inst_arith_sgl2hlf(unsigned long long a, unsigned long long* r,
                                                    unsigned long long rm)
{
    return narrow<fmt_sgl, fmt_hlf>(a, r, rm);
}
