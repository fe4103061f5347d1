// Single (upper-half format) square root, rounded once in rm.
#include "kisim/arith/ki_inst_arith_fsqrt.h"

extern "C" unsigned long long ki_inst_arith_fsqrtsgl(unsigned long long a, unsigned long long* r,
                                                     unsigned long long rm)
{
    return fsqrt<fmt_sgl>(a, r, rm);
}
