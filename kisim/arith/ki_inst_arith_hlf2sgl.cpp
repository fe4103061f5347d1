// Half to single, exact.
#include "kisim/arith/ki_inst_arith_cvt.h"

extern "C" unsigned long long ki_inst_arith_hlf2sgl(unsigned long long a, unsigned long long* r)
{
    return widen<fmt_hlf, fmt_sgl>(a, r);
}
