// The integer units: add, subtract, multiply, divide, compare, maximum and
// minimum, and the shifts. They raise only EXC_XOFE (signed overflow) and
// EXC_DIVE (divisor 0).
#include "kisim/arith/ki_inst_arith_util.h"

namespace {

constexpr unsigned long long LOW32 = 0xFFFFFFFFull;

unsigned long long sign_extend32(unsigned long long v)
{
    // The cast to unsigned drops the upper half, the cast to int makes bit 31 the sign, and the
    // widening copies it upward: 0x80000000 becomes 0xFFFFFFFF80000000.
    return (unsigned long long)(long long)(int)(unsigned)v;
}

// A 32-bit result zero-extended (zext_flag set) or sign-extended from bit 31.
unsigned long long extend32(unsigned long long v, unsigned long long zext_flag)
{
    return zext_flag ? v & LOW32 : sign_extend32(v);
}

unsigned long long mask32_if(unsigned long long v, unsigned long long flag32)
{
    return flag32 ? v & LOW32 : v;
}

// Signed overflow of a sum s = a + b, or of a difference s = a - b taken as
// the sum a + (-b), from the sign bits at position top.
bool add_overflows(unsigned long long a, unsigned long long b, unsigned long long s, unsigned top)
{
    // A sum can overflow only when a and b have the same sign, and it did if s then has the other
    // one. The final & 1 discards everything above top, so 32-bit callers may pass operands with
    // arbitrary upper halves.
    return ((~(a ^ b) & (a ^ s)) >> top) & 1;
}

bool sub_overflows(unsigned long long a, unsigned long long b, unsigned long long s, unsigned top)
{
    // A difference can overflow only when the signs of a and b differ, and it did if s lost the
    // sign of a. Since b is not negated first, the most negative b works like the others.
    return (((a ^ b) & (a ^ s)) >> top) & 1;
}

// The compare word: the difference d of two operands whose top bits (at
// position top) are a_top and b_top. Where those differ the difference may
// have wrapped, so its top byte is forced to 0xC0 (a below b) or 0x30 (a
// above b) and only the bits below the byte are kept.
unsigned long long compare_word(unsigned long long d, unsigned a_top, unsigned b_top, bool a_below,
                                unsigned top)
{
    // With equal top bits the true difference fits in top + 1 signed bits, so the sign of d
    // already gives the order, for signed and unsigned operands alike.
    if (a_top == b_top)
        return d;
    const unsigned byte_pos = top - 7;
    const unsigned long long low = d & ((1ull << byte_pos) - 1);
    // 0xC0 sets bit top, so the word reads as negative; 0x30 leaves it clear yet keeps the word
    // nonzero when low is 0. For 0 against 0x80000000 with top 31, low is 0: the unsigned compare
    // gives 0xC0000000 (below), the signed one 0x30000000 (above).
    return low | (a_below ? 0xC0ull : 0x30ull) << byte_pos;
}

// Whether any of the n bits that a left shift by n pushes out above bit top
// differs from the new bit top: the value then no longer fits as signed.
bool shift_overflows(unsigned long long v, unsigned n, unsigned top)
{
    if (n == 0)
        return false;
    // Bits top .. top - n of v must all equal.
    const unsigned long long span = v >> (top - n) & ((2ull << n) - 1);
    // Neither all zeros nor all ones means the sign would change or significant bits would be
    // lost. With top 31 and n = 1, 0x40000000 gives span 1 and overflows, while 0xC0000000 gives
    // span 3 and fits. For n = 63 the mask 2ull << n wraps to 0, and less 1 it covers all 64 bits
    // as needed.
    return span != 0 && span != (2ull << n) - 1;
}

}  // namespace

extern "C" {

// ---- Modular add, subtract, multiply ----

unsigned long long ki_inst_arith_add(unsigned long long a, unsigned long long b,
                                     unsigned long long* r, unsigned long long flag32)
{
    *r = mask32_if(a + b, flag32);
    return 0;
}

// A borrow is not reported: 0 - 1 stores all ones, in 32 bits with flag32 and in 64 without.
unsigned long long ki_inst_arith_sub(unsigned long long a, unsigned long long b,
                                     unsigned long long* r, unsigned long long flag32)
{
    *r = mask32_if(a - b, flag32);
    return 0;
}

// Signed and unsigned products agree in their low bits, and the upper halves of the operands
// cannot reach the low 32 bits kept with flag32.
unsigned long long ki_inst_arith_mpy(unsigned long long a, unsigned long long b,
                                     unsigned long long* r, unsigned long long flag32)
{
    *r = mask32_if(a * b, flag32);
    return 0;
}

// Only the low halves count, taken as signed; their product is at most 2^62 in magnitude, so there
// is no overflow to report.
unsigned long long ki_inst_arith_mpd(unsigned long long a, unsigned long long b,
                                     unsigned long long* r)
{
    *r = (unsigned long long)((long long)sign_extend32(a) * (long long)sign_extend32(b));
    return 0;
}

// ---- Signed add, subtract, multiply with overflow ----

unsigned long long ki_inst_arith_ads(unsigned long long a, unsigned long long b,
                                     unsigned long long* r, unsigned long long zext_flag)
{
    const unsigned long long s = (a + b) & LOW32;
    *r = extend32(s, zext_flag);
    // The wrapped sum has already been stored, so on EXC_XOFE the caller still gets a result in
    // *r.
    return add_overflows(a, b, s, 31) ? EXC_XOFE : 0;
}

unsigned long long ki_inst_arith_sbs(unsigned long long a, unsigned long long b,
                                     unsigned long long* r, unsigned long long zext_flag)
{
    // For 0x80000000 - 1, s is 0x7FFFFFFF: the operand signs differ and s has lost the sign of a,
    // so EXC_XOFE follows.
    const unsigned long long s = (a - b) & LOW32;
    *r = extend32(s, zext_flag);
    return sub_overflows(a, b, s, 31) ? EXC_XOFE : 0;
}

unsigned long long ki_inst_arith_mps(unsigned long long a, unsigned long long b,
                                     unsigned long long* r, unsigned long long zext_flag)
{
    // Extending to 64 bits first lets -x below represent 2^31, which a 32-bit negation could not.
    const long long x = (long long)sign_extend32(a), y = (long long)sign_extend32(b);
    unsigned long long magnitude;
    mult8byte(x < 0 ? -x : x, y < 0 ? -y : y, &magnitude);  // below 2^62
    const long long p = (x < 0) != (y < 0) ? -(long long)magnitude : (long long)magnitude;
    *r = extend32((unsigned long long)p, zext_flag);
    // The range is lopsided: 0x10000 * 0x8000 = 2^31 overflows, but with one factor negated the
    // product is -2^31 and fits.
    return p < -0x80000000ll || p > 0x7FFFFFFFll ? EXC_XOFE : 0;
}

unsigned long long ki_inst_arith_adx(unsigned long long a, unsigned long long b,
                                     unsigned long long* r)
{
    *r = a + b;
    return add_overflows(a, b, *r, 63) ? EXC_XOFE : 0;
}

unsigned long long ki_inst_arith_sbx(unsigned long long a, unsigned long long b,
                                     unsigned long long* r)
{
    *r = a - b;
    return sub_overflows(a, b, *r, 63) ? EXC_XOFE : 0;
}

unsigned long long ki_inst_arith_mpx(unsigned long long a, unsigned long long b,
                                     unsigned long long* r)
{
    // The signs are taken off first and restored after the multiply. For -2^63 the unsigned
    // negation returns the same bits, which are its magnitude.
    const bool a_neg = a >> 63, b_neg = b >> 63;
    data16b_t p;
    mult16byte(a_neg ? -a : a, b_neg ? -b : b, &p);
    // Inverting both words and adding 1 negates the pair, w[0] being the high word; a zero product
    // carries all the way through and stays zero.
    if (a_neg != b_neg) {  // 128-bit two's complement
        p.w[0] = ~p.w[0];
        p.w[1] = ~p.w[1];
        add16b(p, {{0, 1}}, &p);
    }
    *r = p.w[1];
    const unsigned long long sign_copies = (unsigned long long)((long long)p.w[1] >> 63);
    // The 128-bit product fits in 64 signed bits exactly when its high word is 64 copies of bit 63
    // of the low word.
    return p.w[0] != sign_copies ? EXC_XOFE : 0;
}

// ---- Division: the divisor 0 first, then the one overflowing quotient,
// so the host division below never traps ----

unsigned long long ki_inst_arith_div(unsigned long long a, unsigned long long b,
                                     unsigned long long* r, unsigned long long flag32,
                                     unsigned long long rem_flag)
{
    // The operands are cut down before the zero test, so that a divisor whose low half is 0 is
    // caught with flag32.
    a = mask32_if(a, flag32);
    b = mask32_if(b, flag32);
    if (b == 0) {
        *r = 0;
        return EXC_DIVE;
    }
    *r = rem_flag ? a % b : a / b;
    return 0;
}

unsigned long long ki_inst_arith_dvx(unsigned long long* a, unsigned long long* b,
                                     unsigned long long* r, unsigned long long rem_flag)
{
    const long long x = (long long)*a, y = (long long)*b;
    if (y == 0) {
        *r = 0;
        return EXC_DIVE;
    }
    // The quotient would be 2^63, one past the largest signed value, and C++ leaves the remainder
    // undefined as well. This has to be tested before either operator is evaluated.
    if (x == (long long)(1ull << 63) && y == -1) {
        *r = rem_flag ? 0 : 1ull << 63;
        return EXC_XOFE;
    }
    *r = (unsigned long long)(rem_flag ? x % y : x / y);
    return 0;
}

// The caller's operands are replaced by their sign-extended forms before any test, so they change
// on the exception paths too. A remainder takes the sign of the dividend: -7 by 2 leaves -1,
// stored as 0xFFFFFFFF when zext_flag is set.
unsigned long long ki_inst_arith_dvs(unsigned long long* a, unsigned long long* b,
                                     unsigned long long* r, unsigned long long zext_flag,
                                     unsigned long long rem_flag)
{
    *a = sign_extend32(*a);
    *b = sign_extend32(*b);
    const long long x = (long long)*a, y = (long long)*b;
    if (y == 0) {
        *r = 0;
        return EXC_DIVE;
    }
    // In 64 bits this quotient would simply be 2^31; the test exists to flag it as outside 32-bit
    // signed range.
    if (x == -0x80000000ll && y == -1) {
        *r = rem_flag ? 0 : extend32(0x80000000ull, zext_flag);
        return EXC_XOFE;
    }
    *r = extend32((unsigned long long)(rem_flag ? x % y : x / y), zext_flag);
    return 0;
}

// ---- Compares ----

unsigned long long ki_inst_arith_cmp(unsigned long long a, unsigned long long b,
                                     unsigned long long* r, unsigned long long flag32)
{
    const unsigned top = flag32 ? 31 : 63;
    a = mask32_if(a, flag32);
    b = mask32_if(b, flag32);
    // Unsigned order: where the top bits differ, the operand with the bit clear is the lower one,
    // hence a_top < b_top in the call.
    const unsigned a_top = (a >> top) & 1, b_top = (b >> top) & 1;
    *r = compare_word(mask32_if(a - b, flag32), a_top, b_top, a_top < b_top, top);
    return 0;
}

unsigned long long ki_inst_arith_cps(unsigned long long a, unsigned long long b,
                                     unsigned long long* r, unsigned long long zext_flag)
{
    // Here the top bit is a sign, so the operand with it set is the lower one and the comparison
    // of a_top with b_top is the reverse of the unsigned unit's.
    const unsigned a_top = (a >> 31) & 1, b_top = (b >> 31) & 1;
    const unsigned long long d = (sign_extend32(a) - sign_extend32(b)) & LOW32;
    *r = extend32(compare_word(d, a_top, b_top, a_top > b_top, 31), zext_flag);
    return 0;
}

unsigned long long ki_inst_arith_cpx(unsigned long long a, unsigned long long b,
                                     unsigned long long* r)
{
    const unsigned a_top = a >> 63, b_top = b >> 63;
    *r = compare_word(a - b, a_top, b_top, a_top > b_top, 63);
    return 0;
}

// ---- Maximum and minimum ----

unsigned long long ki_inst_arith_cms(unsigned long long* a, unsigned long long* b,
                                     unsigned long long* r, unsigned long long zext_flag,
                                     unsigned long long min_flag)
{
    *a = sign_extend32(*a);
    *b = sign_extend32(*b);
    const long long x = (long long)*a, y = (long long)*b;
    // On a tie b is taken, which makes no difference as the values are equal. The choice is made
    // on signed 64-bit values; zext_flag affects just the stored result.
    const bool take_a = min_flag ? x < y : x > y;
    *r = mask32_if(take_a ? *a : *b, zext_flag);
    return 0;
}

// Unlike the 32-bit unit, this one reads through a and b without changing them.
unsigned long long ki_inst_arith_cmx(unsigned long long* a, unsigned long long* b,
                                     unsigned long long* r, unsigned long long min_flag)
{
    const long long x = (long long)*a, y = (long long)*b;
    const bool take_a = min_flag ? x < y : x > y;
    *r = take_a ? *a : *b;
    return 0;
}

// ---- Shifts (count first) ----

unsigned long long ki_inst_arith_sll(unsigned long long count, unsigned long long value,
                                     unsigned long long* r)
{
    *r = value << (count & 63);
    // The mask keeps the count below 64, as C++ requires; a count of 64 therefore shifts by 0, and
    // does not clear the value.
    return 0;
}

unsigned long long ki_inst_arith_srl(unsigned long long count, unsigned long long value,
                                     unsigned long long* r)
{
    *r = value >> (count & 63);
    return 0;
}

// The value is written back sign-extended, while the count is left as it was and contributes its
// low five bits. Extending first is what brings copies of bit 31 into the result.
unsigned long long ki_inst_arith_sra(unsigned long long* count, unsigned long long* value,
                                     unsigned long long* r, unsigned long long zext_flag)
{
    *value = sign_extend32(*value);
    *r = mask32_if((unsigned long long)((long long)*value >> (*count & 31)), zext_flag);
    return 0;
}

unsigned long long ki_inst_arith_srax(unsigned long long count, unsigned long long value,
                                      unsigned long long* r)
{
    *r = (unsigned long long)((long long)value >> (count & 63));
    return 0;
}

// Shifts the pair value:fill left and keeps the upper word. With n = 8 the top byte of fill
// becomes the low byte of the result; from n = 64 on, value has been pushed out completely and
// fill alone remains.
unsigned long long ki_inst_arith_sld(unsigned long long count, unsigned long long fill,
                                     unsigned long long value, unsigned long long* r)
{
    const unsigned n = count & 127;
    // A count of 0 needs its own branch, because 64 - n would be a shift by 64, which C++ leaves
    // undefined.
    if (n == 0)
        *r = value;
    else if (n < 64)
        *r = value << n | fill >> (64 - n);
    else
        *r = fill << (n - 64);
    return 0;
}

// The mirror image: the pair is fill:value, shifted right, and the lower word is kept. With n = 8
// the low byte of fill becomes the top byte of the result, and n = 64 returns fill itself.
unsigned long long ki_inst_arith_srd(unsigned long long count, unsigned long long fill,
                                     unsigned long long value, unsigned long long* r)
{
    const unsigned n = count & 127;
    if (n == 0)
        *r = value;
    else if (n < 64)
        *r = value >> n | fill << (64 - n);
    else
        *r = fill >> (n - 64);
    return 0;
}

unsigned long long ki_inst_arith_sla(unsigned long long count, unsigned long long value,
                                     unsigned long long* r, unsigned long long zext_flag)
{
    const unsigned n = count & 31;
    const unsigned long long v = value & LOW32;
    *r = extend32((v << n) & LOW32, zext_flag);
    // The stored result is the plain shifted word even on overflow: 0x40000000 shifted by 1 stores
    // 0x80000000, extended as asked, and returns EXC_XOFE.
    return shift_overflows(v, n, 31) ? EXC_XOFE : 0;
}

unsigned long long ki_inst_arith_slax(unsigned long long count, unsigned long long value,
                                      unsigned long long* r)
{
    const unsigned n = count & 63;
    *r = value << n;
    // With n = 63 every bit of value must be equal, so just 0 and -1 pass without EXC_XOFE.
    return shift_overflows(value, n, 63) ? EXC_XOFE : 0;
}

}  // extern "C"
