// Double multiply.
#include "kisim/arith/ki_inst_arith_fmp.h"

// Instantiates the shared fmul template for fmt_dbl and hands back its exception word unchanged.
extern "C" unsigned long long ki_inst_arith_fmpdbl(unsigned long long a, unsigned long long b,
                                                   unsigned long long* r, unsigned long long rm)
{
    return fmul<fmt_dbl>(a, b, r, rm);
}
