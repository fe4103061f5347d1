// The binary floating formats inside a 64-bit word, and the step that ends
// every unit rounding to one of them: round, check the range, pack. The
// double and single units are twins written once as templates on a format.
#pragma once

#include "kisim/arith/ki_inst_arith_util.h"

// Double: sign 63, exponent 62-52, fraction 51-0.
struct fmt_dbl {
    static constexpr unsigned exp_bits = 11;
    static constexpr unsigned frac_bits = 52;
    static constexpr unsigned frac_pos = 0;  // word bit of fraction bit 0
    static constexpr long long bias = 1023;
    static constexpr long long emax = 2046;  // largest finite biased exponent
    static int classify(unsigned long long s, unsigned long long e, unsigned long long f)
    {
        return ie3typchkdbl(s, e, f);
    }
};

// Single in the upper half: sign 63, exponent 62-55, fraction 54-32.
struct fmt_sgl {
    static constexpr unsigned exp_bits = 8;
    static constexpr unsigned frac_bits = 23;
    static constexpr unsigned frac_pos = 32;
    static constexpr long long bias = 127;
    static constexpr long long emax = 254;
    static int classify(unsigned long long s, unsigned long long e, unsigned long long f)
    {
        return ie3typchksgl(s, e, f);
    }
};

// Half in the upper quarter: sign 63, exponent 62-58, fraction 57-48.
struct fmt_hlf {
    static constexpr unsigned exp_bits = 5;
    static constexpr unsigned frac_bits = 10;
    static constexpr unsigned frac_pos = 48;
    static constexpr long long bias = 15;
    static constexpr long long emax = 30;
    static int classify(unsigned long long s, unsigned long long e, unsigned long long f)
    {
        return ie3typchkhlf(s, e, f);
    }
};

constexpr unsigned long long SIGN_BIT = 1ull << 63;

// Significand width including the implicit bit: 53, 24, 11.
template <class F> constexpr unsigned precision = F::frac_bits + 1;
template <class F> constexpr unsigned long long exp_all_ones = (1ull << F::exp_bits) - 1;
template <class F> constexpr unsigned long long frac_mask = (1ull << F::frac_bits) - 1;
template <class F> constexpr unsigned long long implicit_bit = 1ull << F::frac_bits;
// The bits of a word that a value of the format occupies.
template <class F> constexpr unsigned long long word_mask = ~0ull << F::frac_pos;

template <class F> struct fp_fields {
    unsigned long long sign, exp, frac;
};

template <class F> inline fp_fields<F> unpack(unsigned long long w)
{
    return {w >> 63, (w >> (F::frac_pos + F::frac_bits)) & exp_all_ones<F>,
            (w >> F::frac_pos) & frac_mask<F>};
}

template <class F>
constexpr unsigned long long pack(unsigned long long sign, unsigned long long exp,
                                  unsigned long long frac)
{
    return sign << 63 | exp << (F::frac_pos + F::frac_bits) | frac << F::frac_pos;
}

template <class F> inline int classify(const fp_fields<F>& x)
{
    return F::classify(x.sign, x.exp, x.frac);
}

// Sign 1, exponent all ones, only the quiet bit set.
template <class F>
constexpr unsigned long long default_nan = pack<F>(1, exp_all_ones<F>, implicit_bit<F> >> 1);

template <class F> constexpr unsigned long long infinity(unsigned long long sign)
{
    return pack<F>(sign, exp_all_ones<F>, 0);
}

// The result of a nonzero grid action, packed.
template <class F>
inline unsigned long long special_result(int action, unsigned long long rm,
                                         const fp_fields<F>& a, const fp_fields<F>& b,
                                         unsigned long long* r)
{
    unsigned long long s = 0, e = 0, f = 0;
    const unsigned long long exc = chk_arithexception(action, rm, F::emax, a.sign, a.exp, a.frac,
                                                      b.sign, b.exp, b.frac, &s, &e, &f);
    *r = pack<F>(s, e, f);
    return exc;
}

// What an overflow delivers: the largest finite magnitude where the mode
// rounds toward zero for the result's sign, else infinity.
template <class F>
constexpr unsigned long long overflow_result(unsigned long long sign, unsigned long long rm)
{
    const unsigned long long largest = pack<F>(sign, F::emax, frac_mask<F>);
    switch (rm) {
    case RM_RZ:
        return largest;
    case RM_RP:
        return sign ? largest : infinity<F>(sign);
    case RM_RM:
        return sign ? infinity<F>(sign) : largest;
    default:
        return infinity<F>(sign);
    }
}

// Ends a rounding unit. sig is the significand cut to the format's
// precision (leading bit at frac_bits), exp its biased exponent unbounded
// below, guard the first bit cut off and sticky whether any bit below it
// was set. Tininess is judged after rounding; a tiny result becomes a zero
// of the result's sign in every mode, so no unit delivers a denormal.
template <class F>
inline unsigned long long round_pack(unsigned long long sign, long long exp,
                                     unsigned long long sig, unsigned long long guard,
                                     unsigned long long sticky, unsigned long long rm,
                                     unsigned long long* r)
{
    sig += ieeernd(sign, sig, guard, sticky, rm);
    if (sig >> precision<F>) {
        sig = implicit_bit<F>;
        exp += 1;
    }
    if ((int)exp <= 0) {
        *r = pack<F>(sign, 0, 0);
        return EXC_FUFE | EXC_INEE;
    }
    if (exp > F::emax) {
        *r = overflow_result<F>(sign, rm);
        return EXC_FOFE | EXC_INEE;
    }
    *r = pack<F>(sign, exp, sig & frac_mask<F>);
    return (guard | sticky) ? EXC_INEE : 0;
}
