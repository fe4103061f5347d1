// Double maximum and minimum.
#include "kisim/arith/ki_inst_arith_fcm.h"

// For 3.0 and 5.0 the sign of 3.0 - 5.0 marks a as lower, so b is stored; a nonzero min_flag
// inverts that choice.
extern "C" unsigned long long ki_inst_arith_fcmdbl(unsigned long long a, unsigned long long b,
                                                   unsigned long long* r,
                                                   unsigned long long min_flag,
                                                   unsigned long long rm)
{
    return fmaxmin<fmt_dbl>(a, b, r, min_flag, rm);
}
