// Single divide (upper-half format).
#include "kisim/arith/ki_inst_arith_fdv.h"

// The 24-bit dividend significand shifted up by 25 takes 49 bits, so one 64-bit division is
// enough.
extern "C" unsigned long long ki_inst_arith_fdvsgl(unsigned long long a, unsigned long long b,
                                                   unsigned long long* r, unsigned long long rm)
{
    return fdiv<fmt_sgl>(a, b, r, rm);
}
