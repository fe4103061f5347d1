// Floating to integer, the body of the conversions to 64- and 32-bit
// signed integers.
#pragma once

#include "kisim/arith/ki_inst_arith_float.h"

// The mode of a conversion to integer, from the low 4 bits of its rounding
// field: 0-7 the caller's mode, 8-12 modes 0-4 (12 rounds to nearest with
// ties away from zero), 13-15 toward zero.
inline unsigned long long fix_round_mode(unsigned long long round_field, unsigned long long rm)
{
    const unsigned long long field = round_field & 15;
    if (field < 8)
        return rm;
    return field <= 12 ? field - 8 : RM_RZ;
}

// The word a conversion delivers for a NaN, an infinity or a value out of
// range: the most negative integer of the width.
template <unsigned Bits> constexpr unsigned long long fix_invalid = 1ull << (Bits - 1);

// a converted to a Bits-bit signed integer (64 or 32) in the mode of the
// rounding field; *r is the two's complement result in the low Bits bits.
// Any magnitude at or above 2^64 is out of range like the others: the
// integer part below would otherwise be cut to the leading 64 bits.
template <class F, unsigned Bits>
inline unsigned long long to_integer(unsigned long long a, unsigned long long* r,
                                     unsigned long long round_field, unsigned long long rm)
{
    const fp_fields<F> x = unpack<F>(a);
    const int cls = classify(x);
    if (cls >= IE3_PZERO && cls <= IE3_MDENORM) {
        *r = 0;
        return 0;
    }
    const long long unbiased = (long long)x.exp - F::bias;
    if (cls <= IE3_MINF || unbiased >= 64) {
        *r = fix_invalid<Bits>;
        return EXC_INVE;
    }

    // The significand with its leading bit at 63, shifted down by s to its
    // integer part; the bits shifted out give guard and sticky.
    const unsigned long long M = (x.frac | implicit_bit<F>) << (63 - F::frac_bits);
    const unsigned long long s = (unsigned long long)(63 - unbiased);
    unsigned long long integer = 0, guard = 0, sticky = 0;
    if (s == 0) {
        integer = M;
    } else if (s > 64) {
        sticky = 1;
    } else {
        integer = s == 64 ? 0 : M >> s;
        const unsigned long long T = s == 64 ? M : M << (64 - s);
        guard = T >> 63;
        sticky = (T << 1) != 0;
    }
    const unsigned long long mode = fix_round_mode(round_field, rm);
    const unsigned long long magnitude = integer + ieeernd(x.sign, integer, guard, sticky, mode);

    const unsigned long long limit = 1ull << (Bits - 1);  // reached only by a negative value
    if (magnitude > limit || (magnitude == limit && !x.sign)) {
        *r = fix_invalid<Bits>;
        return EXC_INVE;
    }
    *r = x.sign ? -magnitude : magnitude;
    return (guard | sticky) ? EXC_INEE : 0;
}

// The same to a 32-bit integer, zero-extended when zext_flag is set and
// sign-extended from bit 31 when it is clear.
template <class F>
inline unsigned long long to_integer32(unsigned long long a, unsigned long long* r,
                                       unsigned long long zext_flag,
                                       unsigned long long round_field, unsigned long long rm)
{
    unsigned long long v;
    const unsigned long long exc = to_integer<F, 32>(a, &v, round_field, rm);
    *r = zext_flag ? v & 0xFFFFFFFFull : (unsigned long long)(long long)(int)(unsigned)v;
    return exc;
}
