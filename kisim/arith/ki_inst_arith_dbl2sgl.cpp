// Double to single (upper-half format), rounded in rm.
#include "kisim/arith/ki_inst_arith_cvt.h"

extern "C" unsigned long long ki_inst_arith_dbl2sgl(unsigned long long a, unsigned long long* r,
                                                    unsigned long long rm)
{
    return narrow<fmt_dbl, fmt_sgl>(a, r, rm);
}
