// The arithmetic units of the processor: bit-exact IEEE half, single, double
// and quadruple operations, conversions, the seed-table approximations and
// the integer units, as stateless functions on raw 64-bit words.
//
// Calling convention: operands by value as raw words (a quadruple as two
// words, high first), results through pointers (always written, also when an
// exception is raised), the function value the OR of the EXC_* bits raised
// (only bits 55..50), 0 for none. A single lives in bits 63-32 of its word
// and a half in bits 63-48; the bits below are ignored on input and zero in
// every result. Denormal operands count as zeros of their sign, tiny results
// flush to a signed zero with EXC_FUFE|EXC_INEE, and every NaN that an
// operation produces is the default NaN (sign 1, only the quiet bit set).
// Units hold no state, allocate nothing and may run on any number of core
// threads at once.
#pragma once

#include "kisim/ki_exception.h"
#include "kisim/ki_types.h"

// Rounding modes. Floating operations take 0-3 from PSW bits 13-12; mode 4
// arises only inside the conversions to integer.
enum round_mode_t : unsigned long long {
    RM_RZ = 0,  // toward zero
    RM_RP = 1,  // toward +infinity
    RM_RM = 2,  // toward -infinity
    RM_RN = 3,  // to nearest, ties to even
    RM_RA = 4,  // to nearest, ties away from zero
};

// Operand classes; the odd member of each pair is the negative one.
enum ie3type_t : int {
    IE3_SNAN = 0,
    IE3_QNAN = 1,
    IE3_PINF = 2,
    IE3_MINF = 3,
    IE3_PZERO = 4,
    IE3_MZERO = 5,
    IE3_PDENORM = 6,
    IE3_MDENORM = 7,
    IE3_PNORM = 8,
    IE3_MNORM = 9,
};

// What a special-case grid entry makes of an operand pair.
enum arith_action_t : int {
    ACT_NONE = 0,          // compute normally
    ACT_INVALID = 1,       // default NaN, EXC_INVE
    ACT_NAN = 2,           // default NaN, no exception
    ACT_PINF = 3,
    ACT_MINF = 4,
    ACT_PZERO = 5,
    ACT_MZERO = 6,
    ACT_TAKE_A = 7,        // the first operand unchanged
    ACT_TAKE_B = 8,        // the second operand unchanged
    ACT_DIVZERO_PINF = 9,  // +infinity, EXC_DIVE
    ACT_DIVZERO_MINF = 10, // -infinity, EXC_DIVE
    ACT_EXACT_ZERO = 11,   // +0, or -0 when rounding toward -infinity
};

extern "C" {

// ---- Floating add, multiply, divide (r = a op b, one rounding in rm) ----
// Subtraction is the add with b's sign bit flipped.
unsigned long long ki_inst_arith_faddbl(unsigned long long a, unsigned long long b,
                                        unsigned long long* r, unsigned long long rm);
unsigned long long ki_inst_arith_fadsgl(unsigned long long a, unsigned long long b,
                                        unsigned long long* r, unsigned long long rm);
unsigned long long ki_inst_arith_fmpdbl(unsigned long long a, unsigned long long b,
                                        unsigned long long* r, unsigned long long rm);
unsigned long long ki_inst_arith_fmpsgl(unsigned long long a, unsigned long long b,
                                        unsigned long long* r, unsigned long long rm);
unsigned long long ki_inst_arith_fdvdbl(unsigned long long a, unsigned long long b,
                                        unsigned long long* r, unsigned long long rm);
unsigned long long ki_inst_arith_fdvsgl(unsigned long long a, unsigned long long b,
                                        unsigned long long* r, unsigned long long rm);

// ---- Floating compare, maximum and minimum ----
// Compare: r is negative for a < b, positive for a > b, a zero for a = b;
// a NaN operand gives the default NaN and EXC_INVE, nothing else is raised.
unsigned long long ki_inst_arith_fcpdbl(unsigned long long a, unsigned long long b,
                                        unsigned long long* r, unsigned long long rm);
unsigned long long ki_inst_arith_fcpsgl(unsigned long long a, unsigned long long b,
                                        unsigned long long* r, unsigned long long rm);
// r = the maximum (min_flag 0) or the minimum (min_flag nonzero) of a and b,
// denormals flushed; a signalling NaN gives the default NaN and EXC_INVE.
unsigned long long ki_inst_arith_fcmdbl(unsigned long long a, unsigned long long b,
                                        unsigned long long* r, unsigned long long min_flag,
                                        unsigned long long rm);
unsigned long long ki_inst_arith_fcmsgl(unsigned long long a, unsigned long long b,
                                        unsigned long long* r, unsigned long long min_flag,
                                        unsigned long long rm);

// ---- Fused multiply-add: r = x * y + z with one rounding ----
unsigned long long ki_inst_arith_fmadbl(unsigned long long x, unsigned long long y,
                                        unsigned long long z, unsigned long long* r,
                                        unsigned long long rm);
unsigned long long ki_inst_arith_fmasgl(unsigned long long x, unsigned long long y,
                                        unsigned long long z, unsigned long long* r,
                                        unsigned long long rm);

// ---- Quadruple precision on (hi, lo) pairs ----
unsigned long long ki_inst_arith_faq(unsigned long long a_hi, unsigned long long a_lo,
                                     unsigned long long b_hi, unsigned long long b_lo,
                                     unsigned long long* r_hi, unsigned long long* r_lo,
                                     unsigned long long rm);
unsigned long long ki_inst_arith_fmq(unsigned long long a_hi, unsigned long long a_lo,
                                     unsigned long long b_hi, unsigned long long b_lo,
                                     unsigned long long* r_hi, unsigned long long* r_lo,
                                     unsigned long long rm);
// r is a double-format comparison word.
unsigned long long ki_inst_arith_fcq(unsigned long long a_hi, unsigned long long a_lo,
                                     unsigned long long b_hi, unsigned long long b_lo,
                                     unsigned long long* r, unsigned long long rm);
unsigned long long ki_inst_arith_dbl2qad(unsigned long long a, unsigned long long* r_hi,
                                         unsigned long long* r_lo);
unsigned long long ki_inst_arith_sgl2qad(unsigned long long a, unsigned long long* r_hi,
                                         unsigned long long* r_lo);
unsigned long long ki_inst_arith_qad2dbl(unsigned long long hi, unsigned long long lo,
                                         unsigned long long* r, unsigned long long rm);
unsigned long long ki_inst_arith_qad2sgl(unsigned long long hi, unsigned long long lo,
                                         unsigned long long* r, unsigned long long rm);

// ---- Square root and the seed-table approximations ----
unsigned long long ki_inst_arith_fsqrtdbl(unsigned long long a, unsigned long long* r,
                                          unsigned long long rm);
unsigned long long ki_inst_arith_fsqrtsgl(unsigned long long a, unsigned long long* r,
                                          unsigned long long rm);
unsigned long long ki_inst_arith_rcpdbl(unsigned long long a, unsigned long long* r);
unsigned long long ki_inst_arith_rcpsgl(unsigned long long a, unsigned long long* r);
unsigned long long ki_inst_arith_rsqrtdbl(unsigned long long a, unsigned long long* r,
                                          unsigned long long zero_flag);
unsigned long long ki_inst_arith_rsqrtsgl(unsigned long long a, unsigned long long* r,
                                          unsigned long long zero_flag);

// ---- Format conversions ----
unsigned long long ki_inst_arith_dbl2sgl(unsigned long long a, unsigned long long* r,
                                         unsigned long long rm);
unsigned long long ki_inst_arith_sgl2dbl(unsigned long long a, unsigned long long* r);
unsigned long long ki_inst_arith_hlf2sgl(unsigned long long a, unsigned long long* r);
unsigned long long ki_inst_arith_sgl2hlf(unsigned long long a, unsigned long long* r,
                                         unsigned long long rm);
unsigned long long ki_inst_arith_dblfix2dbl(unsigned long long a, unsigned long long* r,
                                            unsigned long long round_field,
                                            unsigned long long rm);
unsigned long long ki_inst_arith_dblfix2sgl(unsigned long long a, unsigned long long* r,
                                            unsigned long long zext_flag,
                                            unsigned long long round_field,
                                            unsigned long long rm);
unsigned long long ki_inst_arith_sglfix2sgl(unsigned long long a, unsigned long long* r,
                                            unsigned long long zext_flag,
                                            unsigned long long round_field,
                                            unsigned long long rm);
// From the signed 32-bit integer in bits 31-0 of *a: a single when
// single_flag is nonzero (then *a is masked to its low 32 bits), else a double.
unsigned long long ki_inst_arith_flt(unsigned long long* a, unsigned long long* r,
                                     unsigned long long single_flag, unsigned long long rm);
unsigned long long ki_inst_arith_fltx(unsigned long long* a, unsigned long long* r,
                                      unsigned long long rm);

// ---- Integer units ----
// Flags are tested for nonzero. flag32: operate on, and mask the result to,
// 32 bits. zext_flag: a 32-bit result is zero-extended when set and
// sign-extended from bit 31 when clear. rem_flag: the remainder instead of
// the quotient. min_flag: the minimum instead of the maximum. Only EXC_XOFE
// (signed overflow) and EXC_DIVE (divisor 0) are ever raised.
unsigned long long ki_inst_arith_add(unsigned long long a, unsigned long long b,
                                     unsigned long long* r, unsigned long long flag32);
unsigned long long ki_inst_arith_sub(unsigned long long a, unsigned long long b,
                                     unsigned long long* r, unsigned long long flag32);
unsigned long long ki_inst_arith_mpy(unsigned long long a, unsigned long long b,
                                     unsigned long long* r, unsigned long long flag32);
// The 64-bit product of the sign-extended low 32 bits of a and b.
unsigned long long ki_inst_arith_mpd(unsigned long long a, unsigned long long b,
                                     unsigned long long* r);
// 32-bit signed add, subtract, multiply of the low halves, wrapped.
unsigned long long ki_inst_arith_ads(unsigned long long a, unsigned long long b,
                                     unsigned long long* r, unsigned long long zext_flag);
unsigned long long ki_inst_arith_sbs(unsigned long long a, unsigned long long b,
                                     unsigned long long* r, unsigned long long zext_flag);
unsigned long long ki_inst_arith_mps(unsigned long long a, unsigned long long b,
                                     unsigned long long* r, unsigned long long zext_flag);
// 64-bit signed add, subtract, multiply, wrapped.
unsigned long long ki_inst_arith_adx(unsigned long long a, unsigned long long b,
                                     unsigned long long* r);
unsigned long long ki_inst_arith_sbx(unsigned long long a, unsigned long long b,
                                     unsigned long long* r);
unsigned long long ki_inst_arith_mpx(unsigned long long a, unsigned long long b,
                                     unsigned long long* r);
// Unsigned a / b or a mod b (the low halves with flag32).
unsigned long long ki_inst_arith_div(unsigned long long a, unsigned long long b,
                                     unsigned long long* r, unsigned long long flag32,
                                     unsigned long long rem_flag);
// 64-bit signed quotient (toward zero) or remainder (dividend's sign); the
// operands are only read.
unsigned long long ki_inst_arith_dvx(unsigned long long* a, unsigned long long* b,
                                     unsigned long long* r, unsigned long long rem_flag);
// 32-bit signed quotient or remainder; both operands are first written back
// sign-extended from 32 bits.
unsigned long long ki_inst_arith_dvs(unsigned long long* a, unsigned long long* b,
                                     unsigned long long* r, unsigned long long zext_flag,
                                     unsigned long long rem_flag);
// Compares: r is negative for a below b, 0 for equal, positive for a above b.
unsigned long long ki_inst_arith_cmp(unsigned long long a, unsigned long long b,
                                     unsigned long long* r, unsigned long long flag32);
unsigned long long ki_inst_arith_cps(unsigned long long a, unsigned long long b,
                                     unsigned long long* r, unsigned long long zext_flag);
unsigned long long ki_inst_arith_cpx(unsigned long long a, unsigned long long b,
                                     unsigned long long* r);
// Signed 32-bit maximum or minimum; both operands are first written back
// sign-extended from 32 bits. On equality r = b.
unsigned long long ki_inst_arith_cms(unsigned long long* a, unsigned long long* b,
                                     unsigned long long* r, unsigned long long zext_flag,
                                     unsigned long long min_flag);
// Signed 64-bit maximum or minimum; the operands are only read.
unsigned long long ki_inst_arith_cmx(unsigned long long* a, unsigned long long* b,
                                     unsigned long long* r, unsigned long long min_flag);
// Shifts take the count first.
unsigned long long ki_inst_arith_sll(unsigned long long count, unsigned long long value,
                                     unsigned long long* r);
unsigned long long ki_inst_arith_srl(unsigned long long count, unsigned long long value,
                                     unsigned long long* r);
// *value is written back sign-extended from 32 bits, then shifted right
// arithmetically by count & 31.
unsigned long long ki_inst_arith_sra(unsigned long long* count, unsigned long long* value,
                                     unsigned long long* r, unsigned long long zext_flag);
unsigned long long ki_inst_arith_srax(unsigned long long count, unsigned long long value,
                                      unsigned long long* r);
// Double-word shifts by count & 127: sld gives the upper word of value:fill
// shifted left, srd the lower word of fill:value shifted right.
unsigned long long ki_inst_arith_sld(unsigned long long count, unsigned long long fill,
                                     unsigned long long value, unsigned long long* r);
unsigned long long ki_inst_arith_srd(unsigned long long count, unsigned long long fill,
                                     unsigned long long value, unsigned long long* r);
// Arithmetic left shifts; EXC_XOFE when a bit shifted out differs from the
// new sign bit.
unsigned long long ki_inst_arith_sla(unsigned long long count, unsigned long long value,
                                     unsigned long long* r, unsigned long long zext_flag);
unsigned long long ki_inst_arith_slax(unsigned long long count, unsigned long long value,
                                      unsigned long long* r);

}  // extern "C"
