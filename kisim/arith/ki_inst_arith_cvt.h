// Conversions between the floating formats. The sign is always kept: a
// zero or denormal becomes a zero, an infinity an infinity, a NaN the
// target's quiet NaN with the operand's sign and no payload (EXC_INVE when
// it was signalling); a normal is widened exactly or narrowed with one
// rounding.
#pragma once

#include "kisim/arith/ki_inst_arith_qad.h"

// Whether a class is handled without arithmetic by the conversions.
inline bool convert_is_special(int cls)
{
    return cls != IE3_PNORM && cls != IE3_MNORM;
}

// The sign, exponent and fraction of a special class in a target whose
// exponent is all ones at ones and whose quiet bit is quiet; the exception.
template <class Frac>
inline unsigned long long convert_special_fields(int cls, unsigned long long ones, Frac quiet,
                                                 unsigned long long* exp, Frac* frac)
{
    *exp = 0;
    *frac = 0;
    switch (cls) {
    case IE3_SNAN:
    case IE3_QNAN:
        *exp = ones;
        *frac = quiet;
        return cls == IE3_SNAN ? EXC_INVE : 0;
    case IE3_PINF:
    case IE3_MINF:
        *exp = ones;
        return 0;
    default:  // zeros and denormals
        return 0;
    }
}

template <class To>
inline unsigned long long convert_special(int cls, unsigned long long sign, unsigned long long* r)
{
    unsigned long long exp, frac;
    const unsigned long long exc =
        convert_special_fields(cls, exp_all_ones<To>, implicit_bit<To> >> 1, &exp, &frac);
    *r = pack<To>(sign, exp, frac);
    return exc;
}

// A normal value with a FromBits-bit fraction, its exponent already biased
// for To, rounded to To's precision.
template <class To, unsigned FromBits, class Frac>
inline unsigned long long narrow_normal(unsigned long long sign, long long exp, Frac frac,
                                        unsigned long long rm, unsigned long long* r)
{
    constexpr unsigned cut = FromBits - To::frac_bits;
    const unsigned long long sig = (unsigned long long)(frac >> cut) | implicit_bit<To>;
    const unsigned long long guard = (unsigned long long)(frac >> (cut - 1)) & 1;
    const bool sticky = (frac & (((Frac)1 << (cut - 1)) - 1)) != 0;
    return round_pack<To>(sign, exp, sig, guard, sticky, rm, r);
}

// From a wider 64-bit format to a narrower one (double to single, single
// to half).
template <class From, class To>
inline unsigned long long narrow(unsigned long long a, unsigned long long* r,
                                 unsigned long long rm)
{
    const fp_fields<From> x = unpack<From>(a);
    const int cls = classify(x);
    if (convert_is_special(cls))
        return convert_special<To>(cls, x.sign, r);
    const long long exp = (long long)x.exp - From::bias + To::bias;
    return narrow_normal<To, From::frac_bits>(x.sign, exp, x.frac, rm, r);
}

// From a narrower 64-bit format to a wider one, exactly.
template <class From, class To>
inline unsigned long long widen(unsigned long long a, unsigned long long* r)
{
    const fp_fields<From> x = unpack<From>(a);
    const int cls = classify(x);
    if (convert_is_special(cls))
        return convert_special<To>(cls, x.sign, r);
    *r = pack<To>(x.sign, x.exp - From::bias + To::bias,
                  x.frac << (To::frac_bits - From::frac_bits));
    return 0;
}

// From double or single to quadruple, exactly.
template <class From>
inline unsigned long long widen_to_qad(unsigned long long a, unsigned long long* hi,
                                       unsigned long long* lo)
{
    const fp_fields<From> x = unpack<From>(a);
    const int cls = classify(x);
    if (convert_is_special(cls)) {
        unsigned long long exp;
        u128 frac;
        const unsigned long long exc =
            convert_special_fields(cls, qad::exp_all_ones, qad::quiet_bit, &exp, &frac);
        qad::pack(x.sign, exp, frac, hi, lo);
        return exc;
    }
    qad::pack(x.sign, x.exp - From::bias + qad::bias,
              (u128)x.frac << (qad::frac_bits - From::frac_bits), hi, lo);
    return 0;
}

// From quadruple to double or single, with one rounding.
template <class To>
inline unsigned long long narrow_from_qad(unsigned long long hi, unsigned long long lo,
                                          unsigned long long* r, unsigned long long rm)
{
    const qad::fields x = qad::unpack(hi, lo);
    const int cls = qad::classify(x);
    if (convert_is_special(cls))
        return convert_special<To>(cls, x.sign, r);
    const long long exp = (long long)x.exp - qad::bias + To::bias;
    return narrow_normal<To, qad::frac_bits>(x.sign, exp, x.frac, rm, r);
}
