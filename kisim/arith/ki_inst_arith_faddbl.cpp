// Double add.
#include "kisim/arith/ki_inst_arith_fad.h"

// Exact cancellation, as in 1.0 + -1.0, skips rounding and gives +0, or -0 under RM_RM.
extern "C" unsigned long long ki_inst_arith_faddbl(unsigned long long a, unsigned long long b,
                                                   unsigned long long* r, unsigned long long rm)
{
    return fadd<fmt_dbl>(a, b, r, rm);
}
