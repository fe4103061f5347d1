// Single add (upper-half format).
#include "kisim/arith/ki_inst_arith_fad.h"

// Bits 31-0 of a and b are dropped on unpacking, and r has them clear.
extern "C" unsigned long long ki_inst_arith_fadsgl(unsigned long long a, unsigned long long b,
                                                   unsigned long long* r, unsigned long long rm)
{
    return fadd<fmt_sgl>(a, b, r, rm);
}
