// Double to a 32-bit signed integer.
#include "kisim/arith/ki_inst_arith_fix.h"

// An out-of-range value or NaN gives 0x80000000 with EXC_INVE, and the widening still applies:
// with zext_flag 0, r receives 0xFFFFFFFF80000000.
extern "C" unsigned long long ki_inst_arith_dblfix2sgl(unsigned long long a, unsigned long long* r,
                                                       unsigned long long zext_flag,
                                                       unsigned long long round_field,
                                                       unsigned long long rm)
{
    return to_integer32<fmt_dbl>(a, r, zext_flag, round_field, rm);
}
