// Compiled with -frounding-math -ffp-contract=off, like the host FPU oracle.
#include "tests/arith/quad_oracle.h"

#include <cfenv>
#include <cstring>

#include "kisim/ki_exception.h"
#include "tests/arith/float_words.h"

namespace {

typedef unsigned __int128 u128;

// Masks for the high word of a quadruple: the sign, 15 exponent bits and the upper 48 of the 112
// fraction bits. Q_QUIET is the top fraction bit, bit 111 of the whole number.
constexpr unsigned long long Q_SIGN = 1ull << 63;
constexpr unsigned long long Q_EXP = 0x7FFF000000000000ull;
constexpr unsigned long long Q_FRAC_HI = 0x0000FFFFFFFFFFFFull;
constexpr unsigned long long Q_QUIET = 1ull << 47;

__float128 as_quad(quad_word w)
{
    const u128 bits = (u128)w.hi << 64 | w.lo;
    __float128 q;
    // Copying the bytes keeps the bit pattern, NaN payloads included, where a cast would convert
    // the integer's value. word_of is the inverse.
    std::memcpy(&q, &bits, sizeof q);
    return q;
}

quad_word word_of(__float128 q)
{
    u128 bits;
    std::memcpy(&bits, &q, sizeof bits);
    return {(unsigned long long)(bits >> 64), (unsigned long long)bits};
}

bool is_nan(quad_word w)
{
    // The fraction spans both words, so lo must be tested too: a NaN with fraction 1 has its one
    // set fraction bit there.
    return (w.hi & Q_EXP) == Q_EXP && ((w.hi & Q_FRAC_HI) | w.lo) != 0;
}

bool is_denormal(quad_word w)
{
    return (w.hi & Q_EXP) == 0 && ((w.hi & Q_FRAC_HI) | w.lo) != 0;
}

quad_word flushed(quad_word w)
{
    return is_denormal(w) ? quad_word{w.hi & Q_SIGN, 0} : w;
}

int fe_mode(unsigned rm)
{
    // Indexed by the PSW mode, so the order is fixed: 0 toward zero, 1 up, 2 down, 3 to nearest.
    static const int modes[4] = {FE_TOWARDZERO, FE_UPWARD, FE_DOWNWARD, FE_TONEAREST};
    return modes[rm & 3];
}

unsigned long long exc_from_fe(int fe)
{
    unsigned long long exc = 0;
    if (fe & FE_INVALID)
        exc |= EXC_INVE;
    if (fe & FE_DIVBYZERO)
        exc |= EXC_DIVE;
    if (fe & FE_OVERFLOW)
        exc |= EXC_FOFE;
    if (fe & FE_UNDERFLOW)
        exc |= EXC_FUFE;
    if (fe & FE_INEXACT)
        exc |= EXC_INEE;
    return exc;
}

// Runs op in mode rm with the flags cleared; gives the flags raised.
template <class Op> int in_mode(unsigned rm, Op op)
{
    // Clearing first means the flags read belong to op alone, and they are read before the mode is
    // restored. The caller's rounding mode survives the call, but its exception flags do not.
    const int saved = std::fegetround();
    std::feclearexcept(FE_ALL_EXCEPT);
    std::fesetround(fe_mode(rm));
    op();
    const int raised = std::fetestexcept(FE_ALL_EXCEPT);
    std::fesetround(saved);
    std::feclearexcept(FE_ALL_EXCEPT);
    return raised;
}

// A tiny result (underflow raised, or a denormal delivered) becomes a zero
// of its sign, with exactly EXC_FUFE|EXC_INEE.
template <class Word>
bool flush_tiny(Word* r, bool denormal, unsigned long long sign_bit, unsigned long long* exc)
{
    // Both tests are needed. An exact denormal result raises no underflow flag, and an underflow
    // that rounded up to the smallest normal is no denormal. Either way the old exception bits are
    // replaced, not added to.
    if (!(*exc & EXC_FUFE) && !denormal)
        return false;
    *exc = EXC_FUFE | EXC_INEE;
    *r = sign_bit;
    return true;
}

}  // namespace

quad_result host_quad(quad_op op, quad_word a, quad_word b, unsigned rm)
{
    // volatile keeps the compiler from folding the operation or moving it out of in_mode, where it
    // would miss the rounding mode and the flags.
    volatile __float128 x = as_quad(flushed(a)), y = as_quad(flushed(b)), z;
    const int fe = in_mode(rm, [&] {
        switch (op) {
        case quad_op::add:
            z = x + y;
            break;
        case quad_op::sub:
            z = x - y;
            break;
        case quad_op::mul:
            z = x * y;
            break;
        }
    });
    quad_word r = word_of(z);
    unsigned long long exc = exc_from_fe(fe);
    if (is_nan(r))
        r = {Q_SIGN | Q_EXP | Q_QUIET, 0};
    // flush_tiny handles a single word, so it gets a copy of the high one, and the low word is
    // cleared when it reports a flush.
    unsigned long long hi = r.hi;
    if (flush_tiny(&hi, is_denormal(r), r.hi & Q_SIGN, &exc))
        r = {hi, 0};
    return {r, exc};
}

quad_difference host_quad_difference(quad_word a, quad_word b, unsigned rm)
{
    // NaNs must leave here, since the subtraction would turn them into the default NaN, which has
    // a sign and would look like a negative difference.
    if (is_nan(a) || is_nan(b))
        return {true, false, false};
    const quad_result d = host_quad(quad_op::sub, a, b, rm);
    // The shift drops the sign, so +0 and -0 both count as zero. A flushed difference is zero as
    // well, but EXC_FUFE gives it away: its operands were not equal.
    const bool zero = ((d.r.hi << 1) | d.r.lo) == 0 && !(d.exc & EXC_FUFE);
    return {false, zero, (d.r.hi >> 63) != 0};
}

namespace {

// Unlike host_quad, this keeps the sign of a NaN and drops the rest of its payload. No flush is
// needed, because a finite nonzero single or double is a normal quadruple.
quad_result widen(__float128 q, int fe)
{
    quad_word r = word_of(q);
    if (is_nan(r))
        r = {(r.hi & Q_SIGN) | Q_EXP | Q_QUIET, 0};
    return {r, exc_from_fe(fe)};
}

}  // namespace

quad_result host_dbl2qad(unsigned long long a)
{
    // The operand passes as the units read it: a denormal as a zero.
    if ((a & 0x7FF0000000000000ull) == 0)
        a &= Q_SIGN;
    volatile double x = as_double(a);
    volatile __float128 q;
    // Widening is exact, so the mode cannot change the result; in_mode is used for its flags.
    const int fe = in_mode(3, [&] { q = x; });
    return widen(q, fe);
}

quad_result host_sgl2qad(unsigned long long a)
{
    // A single occupies bits 63-32, so whatever lies below is discarded before the exponent is
    // tested.
    a &= 0xFFFFFFFF00000000ull;
    if ((a & 0x7F80000000000000ull) == 0)
        a &= Q_SIGN;
    volatile float x = as_float(a);
    volatile __float128 q;
    const int fe = in_mode(3, [&] { q = x; });
    return widen(q, fe);
}

namespace {

// A narrowed result from its host value's word: NaNs keep their sign and
// only the quiet bit, tiny results flush.
quad_result narrowed(unsigned long long w, int fe, unsigned long long exp_mask,
                     unsigned long long frac_mask, unsigned long long quiet)
{
    unsigned long long exc = exc_from_fe(fe);
    if ((w & exp_mask) == exp_mask && (w & frac_mask))
        w = (w & Q_SIGN) | exp_mask | quiet;
    // The NaN step above cannot be undone here, as a NaN has a full exponent field and is no
    // denormal. The return value is not needed because w is changed in place.
    flush_tiny(&w, (w & exp_mask) == 0 && (w & frac_mask) != 0, w & Q_SIGN, &exc);
    return {{w, 0}, exc};
}

}  // namespace

quad_result host_qad2dbl(quad_word a, unsigned rm)
{
    volatile __float128 x = as_quad(flushed(a));
    volatile double d;
    // This cast is where rounding happens, so it must run inside in_mode with the caller's rm.
    const int fe = in_mode(rm, [&] { d = (double)x; });
    return narrowed(word_of(double(d)), fe, 0x7FF0000000000000ull, 0x000FFFFFFFFFFFFFull,
                    1ull << 51);
}

quad_result host_qad2sgl(quad_word a, unsigned rm)
{
    volatile __float128 x = as_quad(flushed(a));
    volatile float f;
    const int fe = in_mode(rm, [&] { f = (float)x; });
    return narrowed(word_of(float(f)), fe, 0x7F80000000000000ull, 0x007FFFFF00000000ull,
                    1ull << 54);
}
