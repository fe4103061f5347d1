// Quadruple multiply: r = a * b rounded once in rm.
#include "kisim/arith/ki_inst_arith_qad.h"

namespace {

// Whether any of the low n bits (n <= 128) of a 256-bit value is set.
bool low_bits_set(const data32b_t& v, unsigned n)
{
    const u128 low = (u128)v.w[2] << 64 | v.w[3];
    return n >= 128 ? low != 0 : (low & (((u128)1 << n) - 1)) != 0;
}

}  // namespace

extern "C" unsigned long long ki_inst_arith_fmq(unsigned long long a_hi, unsigned long long a_lo,
                                                unsigned long long b_hi, unsigned long long b_lo,
                                                unsigned long long* r_hi, unsigned long long* r_lo,
                                                unsigned long long rm)
{
    const qad::fields x = qad::unpack(a_hi, a_lo), y = qad::unpack(b_hi, b_lo);
    const int action = grid_mul[qad::classify(x) * 10 + qad::classify(y)];
    if (action != ACT_NONE) {
        unsigned long long s = 0, e = 0;
        data16b_t f = {{0, 0}};
        const unsigned long long exc = chk_arithexception_fmq(action, qad::emax, &s, &e, &f);
        qad::pack(s, e, qad::from_words(f), r_hi, r_lo);
        return exc;
    }

    const unsigned long long sign = x.sign ^ y.sign;
    long long exp = (long long)x.exp + (long long)y.exp - qad::bias;
    data32b_t P;
    mult32byte(qad::to_words(x.frac | qad::implicit_bit), qad::to_words(y.frac | qad::implicit_bit),
               &P);

    // The product's leading bit is 225 or 224 (bit 33 or 32 of word 0);
    // bring it to 224, collecting the bits below the guard into sticky.
    unsigned long long sticky;
    if ((P.w[0] >> 33) & 1) {
        sticky = low_bits_set(P, 112);
        sh_32bytesftr(&P, 1);
        exp += 1;
    } else {
        sticky = low_bits_set(P, 111);
    }
    const unsigned long long guard = (P.w[2] >> 47) & 1;  // bit 111
    sh_32bytesftr(&P, 112);
    const u128 sig = (u128)P.w[2] << 64 | P.w[3];
    return qad::round_pack(sign, exp, sig, guard, sticky, rm, r_hi, r_lo);
}
