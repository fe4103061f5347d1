// Double to a 64-bit signed integer.
#include "kisim/arith/ki_inst_arith_fix.h"

// A NaN, an infinity or an out-of-range value stores 0x8000000000000000 and returns EXC_INVE; a
// denormal stores 0 with no flag.
extern "C" unsigned long long ki_inst_arith_dblfix2dbl(unsigned long long a, unsigned long long* r,
                                                       unsigned long long round_field,
                                                       unsigned long long rm)
{
    return to_integer<fmt_dbl, 64>(a, r, round_field, rm);
}
