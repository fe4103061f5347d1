// The conversions from 32- and 64-bit integers to floating point, rounded
// once in the given mode.
#include "kisim/arith/ki_inst_arith_float.h"
#include "kisim/arith/ki_inst_arith_int.h"

using namespace int_unit;

namespace {

// A nonzero integer of the given sign and magnitude as a value of F,
// rounded once in rm (exact whenever the magnitude fits the precision).
template <class F>
unsigned long long integer_to_float(unsigned long long sign, unsigned long long magnitude,
                                    unsigned long long rm, unsigned long long* r)
{
    const int n = __builtin_clzll(magnitude);
    const unsigned long long m = magnitude << n;  // leading bit at 63
    constexpr unsigned cut = 63 - F::frac_bits;
    const unsigned long long guard = (m >> (cut - 1)) & 1;
    const unsigned long long sticky = (m & ((1ull << (cut - 1)) - 1)) != 0;
    return round_pack<F>(sign, F::bias + 63 - n, m >> cut, guard, sticky, rm, r);
}

}  // namespace

extern "C" {

unsigned long long ki_inst_arith_flt(unsigned long long* a, unsigned long long* r,
                                     unsigned long long single_flag, unsigned long long rm)
{
    if (single_flag)
        *a &= LOW32;
    const long long v = (long long)sign_extend32(*a);
    if (v == 0) {
        *r = 0;
        return 0;
    }
    const unsigned long long sign = v < 0, magnitude = sign ? -(unsigned long long)v : v;
    if (single_flag)
        return integer_to_float<fmt_sgl>(sign, magnitude, rm, r);
    return integer_to_float<fmt_dbl>(sign, magnitude, rm, r);  // exact
}

unsigned long long ki_inst_arith_fltx(unsigned long long* a, unsigned long long* r,
                                      unsigned long long rm)
{
    if (*a == 0) {
        *r = 0;
        return 0;
    }
    const unsigned long long sign = *a >> 63, magnitude = sign ? -*a : *a;
    return integer_to_float<fmt_dbl>(sign, magnitude, rm, r);
}

}  // extern "C"
