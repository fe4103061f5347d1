// Helpers shared by the arithmetic units: operand classes, the rounding
// decision, the special-case grids and their results, and integers of 128
// and 256 bits built from 64-bit words (high word first).
//
// The small helpers on every unit's path are defined here inline, so that
// a unit costs no call per step; the rest live in ki_inst_arith_util.cpp.
#pragma once

#include <cassert>

#include "kisim/arith/ki_arith.h"

// Class of an operand from its fields; the NaN classes carry no sign.
inline int ie3_class(unsigned long long sign, unsigned long long exponent,
                     bool fraction_zero, bool quiet, unsigned long long exp_all_ones)
{
    const int neg = sign != 0;
    if (exponent == 0)
        return (fraction_zero ? IE3_PZERO : IE3_PDENORM) + neg;
    if (exponent == exp_all_ones) {
        if (fraction_zero)
            return IE3_PINF + neg;
        return quiet ? IE3_QNAN : IE3_SNAN;
    }
    return IE3_PNORM + neg;
}

extern "C" {

// ---- Operand classes (ie3type_t) from unpacked fields ----
// exponent and fraction are the raw fields of the format; sign counts as
// negative when nonzero. The quadruple's fraction is its 112 bits.
inline int ie3typchkhlf(unsigned long long sign, unsigned long long exponent,
                        unsigned long long fraction)
{
    return ie3_class(sign, exponent, fraction == 0, (fraction >> 9) & 1, 31);
}

inline int ie3typchksgl(unsigned long long sign, unsigned long long exponent,
                        unsigned long long fraction)
{
    return ie3_class(sign, exponent, fraction == 0, (fraction >> 22) & 1, 255);
}

inline int ie3typchkdbl(unsigned long long sign, unsigned long long exponent,
                        unsigned long long fraction)
{
    return ie3_class(sign, exponent, fraction == 0, (fraction >> 51) & 1, 2047);
}

inline int ie3typchkqdr(unsigned long long sign, unsigned long long exponent,
                        data16b_t fraction)
{
    return ie3_class(sign, exponent, (fraction.w[0] | fraction.w[1]) == 0,
                     (fraction.w[0] >> 47) & 1, 32767);
}

// ---- Rounding decision ----
// Whether to add one unit in the last place to a significand cut after its
// lsb, with guard the first bit cut off and sticky the OR of the rest (only
// bit 0 of sign, lsb, guard and sticky counts). rm must be 0-4: a larger
// mode is a caller's fault, caught by the assertion and never read past the
// table (it then rounds toward zero).
inline unsigned long long ieeernd(unsigned long long sign, unsigned long long lsb,
                                  unsigned long long guard, unsigned long long sticky,
                                  unsigned long long rm)
{
    // Index: sign * 8 + lsb * 4 + guard * 2 + sticky, one row per mode.
    static constexpr unsigned long long r_table[80] = {
        0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // toward zero
        0, 1, 1, 1, 0, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0,  // toward +inf
        0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 0, 1, 1, 1,  // toward -inf
        0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 0, 1, 0, 0, 1, 1,  // nearest even
        0, 0, 1, 1, 0, 0, 1, 1, 0, 0, 1, 1, 0, 0, 1, 1,  // nearest away
    };
    assert(rm <= RM_RA && "rounding mode out of range");
    if (rm > RM_RA)
        rm = RM_RZ;
    return r_table[rm * 16 + (sign & 1) * 8 + (lsb & 1) * 4 + (guard & 1) * 2 + (sticky & 1)];
}

// ---- Special-case results ----
// The result of a nonzero grid action: writes sign, exponent and fraction
// and returns the exception. emax is the format's largest finite biased
// exponent; 2046 selects the double NaN fraction, anything else the single
// one. Action 0 and unknown actions write nothing and return 0.
unsigned long long chk_arithexception(int action, unsigned long long rm, unsigned long long emax,
                                      unsigned long long a_sign, unsigned long long a_exp,
                                      unsigned long long a_frac, unsigned long long b_sign,
                                      unsigned long long b_exp, unsigned long long b_frac,
                                      unsigned long long* sign, unsigned long long* exp,
                                      unsigned long long* frac);

// The same for quadruple operands, with the quadruple NaN fraction.
unsigned long long chk_arithexception_quad(int action, unsigned long long rm,
                                           unsigned long long emax, unsigned long long a_sign,
                                           unsigned long long a_exp, data16b_t a_frac,
                                           unsigned long long b_sign, unsigned long long b_exp,
                                           data16b_t b_frac, unsigned long long* sign,
                                           unsigned long long* exp, data16b_t* frac);

// Actions 1-6 only (all that the multiplication grid holds), for the
// quadruple multiply; other actions write nothing and return 0.
unsigned long long chk_arithexception_fmq(int action, unsigned long long emax,
                                          unsigned long long* sign, unsigned long long* exp,
                                          data16b_t* frac);

// ---- Integers of 64, 128 and 256 bits ----
// r = a + b modulo 2^64; -1 when the addition carried out, else 0.
int add8b(unsigned long long a, unsigned long long b, unsigned long long* r);
// r = a + b modulo 2^128; -1 on a carry out of bit 127. r may alias.
int add16b(data16b_t a, data16b_t b, data16b_t* r);
// r = a + b modulo 2^256; -1 on a carry out of bit 255. r may alias.
int add32b(data32b_t a, data32b_t b, data32b_t* r);

// r = a * (b mod 2^32) modulo 2^64: exact for two 32-bit operands.
inline int mult8byte(unsigned long long a, unsigned long long b, unsigned long long* r)
{
    *r = a * (b & 0xFFFFFFFFull);
    return 0;
}

// r = the exact 128-bit product of a and b.
inline int mult16byte(unsigned long long a, unsigned long long b, data16b_t* r)
{
    const unsigned __int128 p = (unsigned __int128)a * b;
    r->w[0] = (unsigned long long)(p >> 64);
    r->w[1] = (unsigned long long)p;
    return 0;
}

// r = the exact 256-bit product of a and b.
int mult32byte(data16b_t a, data16b_t b, data32b_t* r);

// Logical shifts in place by count modulo 128 (count 128 leaves v as it is).
int sh_16bytesftl(data16b_t* v, unsigned long long count);
int sh_16bytesftr(data16b_t* v, unsigned long long count);
// Logical shifts in place by the low 8 bits of count (256 leaves v as it is).
int sh_32bytesftl(data32b_t* v, unsigned long long count);
int sh_32bytesftr(data32b_t* v, unsigned long long count);

}  // extern "C"

// ---- Special-case grids ----
// action = grid[class(a) * 10 + class(b)]. A signalling NaN anywhere is
// invalid, otherwise a quiet NaN gives the default NaN; denormal rows and
// columns equal the zero ones of the same sign, denormals being read as
// zeros. Only normal with normal computes.
using arith_grid_t = int[100];

// a + b; also the product's special value plus z in the fused multiply-add.
inline constexpr arith_grid_t grid_add = {
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
    1, 2, 2, 2, 2, 2, 2, 2, 2, 2,
    1, 2, 3, 1, 3, 3, 3, 3, 3, 3,
    1, 2, 1, 4, 4, 4, 4, 4, 4, 4,
    1, 2, 3, 4, 5, 11, 5, 11, 8, 8,
    1, 2, 3, 4, 11, 6, 11, 6, 8, 8,
    1, 2, 3, 4, 5, 11, 5, 11, 8, 8,
    1, 2, 3, 4, 11, 6, 11, 6, 8, 8,
    1, 2, 3, 4, 7, 7, 7, 7, 0, 0,
    1, 2, 3, 4, 7, 7, 7, 7, 0, 0,
};

// a * b.
inline constexpr arith_grid_t grid_mul = {
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
    1, 2, 2, 2, 2, 2, 2, 2, 2, 2,
    1, 2, 3, 4, 1, 1, 1, 1, 3, 4,
    1, 2, 4, 3, 1, 1, 1, 1, 4, 3,
    1, 2, 1, 1, 5, 6, 5, 6, 5, 6,
    1, 2, 1, 1, 6, 5, 6, 5, 6, 5,
    1, 2, 1, 1, 5, 6, 5, 6, 5, 6,
    1, 2, 1, 1, 6, 5, 6, 5, 6, 5,
    1, 2, 3, 4, 5, 6, 5, 6, 0, 0,
    1, 2, 4, 3, 6, 5, 6, 5, 0, 0,
};

// a / b; the reciprocal reads row 8 (dividend +1.0).
inline constexpr arith_grid_t grid_div = {
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
    1, 2, 2, 2, 2, 2, 2, 2, 2, 2,
    1, 2, 1, 1, 3, 4, 3, 4, 3, 4,
    1, 2, 1, 1, 4, 3, 4, 3, 4, 3,
    1, 2, 5, 6, 1, 1, 1, 1, 5, 6,
    1, 2, 6, 5, 1, 1, 1, 1, 6, 5,
    1, 2, 5, 6, 1, 1, 1, 1, 5, 6,
    1, 2, 6, 5, 1, 1, 1, 1, 6, 5,
    1, 2, 5, 6, 9, 10, 9, 10, 0, 0,
    1, 2, 6, 5, 10, 9, 10, 9, 0, 0,
};

// 1 / sqrt(b), read at row 8: the division grid except that a negative
// infinity or a negative normal operand is invalid.
inline constexpr arith_grid_t grid_rsqrt = {
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
    1, 2, 2, 2, 2, 2, 2, 2, 2, 2,
    1, 2, 1, 1, 3, 4, 3, 4, 3, 4,
    1, 2, 1, 1, 4, 3, 4, 3, 4, 3,
    1, 2, 5, 6, 1, 1, 1, 1, 5, 6,
    1, 2, 6, 5, 1, 1, 1, 1, 6, 5,
    1, 2, 5, 6, 1, 1, 1, 1, 5, 6,
    1, 2, 6, 5, 1, 1, 1, 1, 6, 5,
    1, 2, 5, 1, 9, 10, 9, 10, 0, 1,
    1, 2, 6, 5, 10, 9, 10, 9, 0, 0,
};
