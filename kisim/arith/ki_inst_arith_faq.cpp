// Quadruple add: r = a + b rounded once in rm (subtraction flips the sign
// bit of b's high word).
#include "kisim/arith/ki_inst_arith_qad.h"
#include "kisim/arith/ki_inst_arith_sum.h"

extern "C" unsigned long long ki_inst_arith_faq(unsigned long long a_hi, unsigned long long a_lo,
                                                unsigned long long b_hi, unsigned long long b_lo,
                                                unsigned long long* r_hi, unsigned long long* r_lo,
                                                unsigned long long rm)
{
    const qad::fields x = qad::unpack(a_hi, a_lo), y = qad::unpack(b_hi, b_lo);
    const int action = grid_add[qad::classify(x) * 10 + qad::classify(y)];
    if (action != ACT_NONE)
        return qad::special_result(action, rm, x, y, r_hi, r_lo);

    // x + (-x) is an exact zero, negative only when rounding toward -infinity.
    if (x.sign != y.sign && x.exp == y.exp && x.frac == y.frac)
        return qad::pack(rm == RM_RM, 0, 0, r_hi, r_lo);

    const signed_term<u128> sum = add_aligned<u128, qad::frac_bits>(
        {x.sign, (long long)x.exp, x.frac | qad::implicit_bit},
        {y.sign, (long long)y.exp, y.frac | qad::implicit_bit});
    return qad::round_pack(sum.sign, sum.exp, sum.sig >> 7, (unsigned long long)(sum.sig >> 6) & 1,
                           (sum.sig & 63) != 0, rm, r_hi, r_lo);
}
