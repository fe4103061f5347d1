// Double compare.
#include "kisim/arith/ki_inst_arith_fcp.h"

// Comparing 1.0 with 2.0 stores -1.0, so callers test r's sign and zero-ness, not its magnitude.
extern "C" unsigned long long ki_inst_arith_fcpdbl(unsigned long long a, unsigned long long b,
                                                   unsigned long long* r, unsigned long long rm)
{
    return fcompare<fmt_dbl>(a, b, r, rm);
}
