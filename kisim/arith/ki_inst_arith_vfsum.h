// The exact floating sum: the active elements of a vector of doubles (or of
// singles in the upper halves) are summed in a 74-bit fixed-point
// accumulator. Within each group of 32 elements the terms are aligned to
// the group's largest exponent and added exactly (bits more than 10 places
// below it are cut off); the eight group sums are combined with the smaller
// one truncated toward zero; the total is normalised and rounded once.
#pragma once

#include "kisim/arith/ki_arith.h"
#include "kisim/arith/ki_u74.h"

// An extended value (-1)^sign * mantissa * 2^(exponent - 73 - bias), bias
// 1023 for doubles and 127 for singles. While summing, sign is 0 and the
// mantissa is a two's-complement number (bit 73 its sign); exponent is then
// the group's largest biased exponent plus 11, so an element's hidden bit
// sits at bit 62 and a group of 32 stays below 2^68.
struct double_ex_t {
    unsigned long long sign;
    long long exponent;
    u74 mantissa;

    // The mantissa starts at 0; sign and exponent are the user's to set.
    double_ex_t() : sign(0), exponent(0), mantissa() {}
    double_ex_t(unsigned long long s, long long e, u74 m) : sign(s), exponent(e), mantissa(m) {}
};

// Elements per group of the accumulation, and groups per vector.
constexpr unsigned VFSUM_GROUP = 32;
constexpr unsigned VFSUM_GROUPS = 8;

// Whether element i is active under mask words in the register layout
// (element i is bit 63 - i % 64 of word i / 64).
inline bool vfsum_active(const unsigned long long mask[4], unsigned i)
{
    return (mask[i / 64] >> (63 - i % 64)) & 1;
}

// Sums elements first .. end-1 of elems that lie below vl and are active
// under mask into *partial, and ORs 1 << class (ie3type_t) of each into
// *classes. Zeros, denormals included, add nothing; NaNs and infinities add
// their bits like numbers. Returns EXC_INEE when an alignment cut off a
// nonzero bit, else 0.
unsigned long long vfsum_sub(unsigned first, unsigned end, const unsigned long long* elems,
                             unsigned vl, const unsigned long long mask[4], double_ex_t* partial,
                             unsigned long long* classes, int single);

// total += partial: the operand with the smaller exponent (the total on a
// tie) is shifted to the other's exponent, truncated toward zero. Returns
// EXC_INEE when that cut off a nonzero bit, else 0. total->sign is kept.
unsigned long long fad_ex(double_ex_t* total, const double_ex_t* partial);

// The increment (0 or 1) that rounds bits cut below bit n (3 <= n <= 63)
// under mode (round_mode_t 0-3; any other mode truncates); ORs EXC_INEE
// into *flags when a cut bit is nonzero.
unsigned long long ieee_round(int sign, unsigned long long bits, int n, int mode,
                              unsigned long long* flags);

// The double, or the single in the upper half, that value rounds to under
// mode, with EXC_INEE, EXC_FUFE and EXC_FOFE ORed into *flags. A value below
// the smallest normal (judged before rounding) and an overflow leave a word
// that the caller replaces.
unsigned long long vfsum_repack(double_ex_t value, int single, int mode,
                                unsigned long long* flags);

extern "C" {

// The sum of the active elements among elems[0 .. vl-1] (vl <= 256) under
// the mask words (register layout), rounded in rm (0-3): a double, or with
// single nonzero a single in the upper half (lower halves of the elements
// ignored, result's lower half 0). *r is always written; returns the EXC_*
// bits 55..50 raised. A sum that is exactly zero takes its sign from the
// zero elements and the mode; a tiny sum is a zero of its sign with
// EXC_FUFE|EXC_INEE; NaNs and infinities decide the result on their own.
unsigned long long ki_inst_arith_vfsum(const unsigned long long* elems, unsigned vl,
                                       const unsigned long long mask[4], unsigned long long single,
                                       unsigned long long rm, unsigned long long* r);
}
