// Single compare (upper-half format).
#include "kisim/arith/ki_inst_arith_fcp.h"

// Operands other than NaNs that differ only in bits 31-0 compare equal, because unpacking drops
// those bits.
extern "C" unsigned long long ki_inst_arith_fcpsgl(unsigned long long a, unsigned long long b,
                                                   unsigned long long* r, unsigned long long rm)
{
    return fcompare<fmt_sgl>(a, b, r, rm);
}
