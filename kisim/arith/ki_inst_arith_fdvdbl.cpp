// Double divide.
#include "kisim/arith/ki_inst_arith_fdv.h"

// For 1.0 / 3.0 the dividend's significand is the smaller, so the biased exponent drops from 1022
// to 1021.
extern "C" unsigned long long ki_inst_arith_fdvdbl(unsigned long long a, unsigned long long b,
                                                   unsigned long long* r, unsigned long long rm)
{
    return fdiv<fmt_dbl>(a, b, r, rm);
}
