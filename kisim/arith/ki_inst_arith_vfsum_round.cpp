// The exact floating sum's final step: normalise the total and round it once
// to a double or a single.
#include "kisim/arith/ki_inst_arith_vfsum.h"

unsigned long long ieee_round(int sign, unsigned long long bits, int n, int mode,
                              unsigned long long* flags)
{
    const unsigned long long lsb = (bits >> n) & 1;
    const unsigned long long guard = (bits >> (n - 1)) & 1;
    const unsigned long long round = (bits >> (n - 2)) & 1;
    const unsigned long long sticky = n >= 3 && (bits & ((1ull << (n - 2)) - 1)) != 0;
    const unsigned long long inexact = guard | round | sticky;
    if (inexact)
        *flags |= EXC_INEE;
    switch (mode) {
    case RM_RP:
        return inexact && sign == 0;
    case RM_RM:
        return inexact && sign == 1;
    case RM_RN:
        return guard & (lsb | round | sticky);
    default:  // toward zero, and any mode out of range
        return 0;
    }
}

namespace {

// One target format of the final rounding. The normalised mantissa holds
// the fraction from bit 73 down; cut is the lowest bit kept.
struct sum_format {
    int cut;                       // 22 or 51
    unsigned long long frac_mask;  // after the cut
    unsigned frac_bits;            // 52 or 23
    long long emax;                // largest finite biased exponent
    unsigned exp_pos;              // word bit of the exponent's bit 0
    unsigned long long exp_mask;   // in the word
    unsigned frac_pos;             // word bit of the fraction's bit 0
};

constexpr sum_format DOUBLE_SUM{22, 0xFFFFFFFFFFFFFull, 52, 2046, 52, 0x7FF0000000000000ull, 0};
constexpr sum_format SINGLE_SUM{51, 0x7FFFFF, 23, 254, 55, 0x7F80000000000000ull, 32};

}  // namespace

unsigned long long vfsum_repack(double_ex_t value, int single, int mode,
                                unsigned long long* flags)
{
    const sum_format& f = single ? SINGLE_SUM : DOUBLE_SUM;
    u74& m = value.mantissa;
    if (m.negative()) {
        m = -m;
        value.sign = 1;
    }

    // Normalise: the leading one leaves at the top, the fraction follows.
    if (m.is_zero()) {
        value.exponent = 0;
    } else {
        const int lz = 73 - m.highest_bit();
        m = m << (unsigned long long)(lz + 1);
        value.exponent -= lz;
        if (value.exponent < 1)
            *flags |= EXC_FUFE | EXC_INEE;
    }

    const unsigned long long inc = ieee_round((int)value.sign, m.low64(), f.cut, mode, flags);
    unsigned long long frac = ((m >> (unsigned long long)f.cut).low64() & f.frac_mask) + inc;
    if (frac >> f.frac_bits) {
        value.exponent += 1;
        frac = 0;
    }
    if (value.exponent > f.emax) {
        *flags |= EXC_FOFE | EXC_INEE;
        value.exponent = f.emax + 1;
    } else if (value.exponent < 0) {
        *flags |= EXC_FUFE | EXC_INEE;
    } else if (value.exponent == 0 && frac != 0) {
        *flags |= EXC_FUFE | EXC_INEE;
        frac = 0;
    }
    return frac << f.frac_pos | value.sign << 63 |
           (((unsigned long long)value.exponent << f.exp_pos) & f.exp_mask);
}
