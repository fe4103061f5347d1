// Double approximate reciprocal square root from the seed tables.
#include "kisim/arith/ki_inst_arith_rcp.h"

extern "C" unsigned long long ki_inst_arith_rsqrtdbl(unsigned long long a, unsigned long long* r,
                                                     unsigned long long zero_flag)
{
    return reciprocal_sqrt<fmt_dbl>(a, r, zero_flag);
}
