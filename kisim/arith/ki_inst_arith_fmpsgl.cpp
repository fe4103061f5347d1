// Single multiply (upper-half format).
#include "kisim/arith/ki_inst_arith_fmp.h"

// Instantiates the shared fmul template for fmt_sgl and hands back its exception word unchanged.
extern "C" unsigned long long ki_inst_arith_fmpsgl(unsigned long long a, unsigned long long b,
                                                   unsigned long long* r, unsigned long long rm)
{
    return fmul<fmt_sgl>(a, b, r, rm);
}
