// Compiled with -frounding-math -ffp-contract=off: every operation runs on
// the SSE unit in the mode set here, and results and flags pass through
// volatile objects so nothing moves across the control-word accesses.
#include "tests/arith/host_fpu_oracle.h"

#include <immintrin.h>

#include <cfenv>
#include <cmath>
#include <cstring>

#include "kisim/ki_exception.h"
#include "tests/arith/float_words.h"

namespace {

// Bit 15: a result too small for a normal number is replaced by a zero of its sign.
constexpr unsigned MXCSR_FTZ = 0x8000;
// Bit 6: denormal operands are read as zeros of their sign.
constexpr unsigned MXCSR_DAZ = 0x0040;
// Mask bits 7 to 12: an exception sets its flag and yields the default result instead of trapping.
constexpr unsigned MXCSR_ALL_MASKED = 0x1F80;

// PSW mode (0 toward zero, 1 up, 2 down, 3 nearest) to the MXCSR rounding
// field (0 nearest, 1 down, 2 up, 3 toward zero).
unsigned mxcsr_for(unsigned rm)
{
    static const unsigned rc[4] = {3, 2, 1, 0};
    // The flag bits 0 to 5 are zero in this value, so loading it also clears the sticky flags left
    // by earlier operations. Mode 1, for example, gives 0xDFC0.
    return MXCSR_FTZ | MXCSR_DAZ | MXCSR_ALL_MASKED | rc[rm & 3] << 13;
}

// Invalid, divide-by-zero, overflow, underflow, precision; the
// denormal-operand flag (bit 1) has no counterpart.
unsigned long long exc_from_flags(unsigned flags)
{
    // Flags are translated independently, so several may combine: an inexact overflow, 0x28,
    // becomes EXC_FOFE | EXC_INEE.
    unsigned long long exc = 0;
    if (flags & 0x01)
        exc |= EXC_INVE;
    if (flags & 0x04)
        exc |= EXC_DIVE;
    if (flags & 0x08)
        exc |= EXC_FOFE;
    if (flags & 0x10)
        exc |= EXC_FUFE;
    if (flags & 0x20)
        exc |= EXC_INEE;
    return exc;
}

// One add, subtract, multiply or divide in mode rm. T selects single or double arithmetic, so a
// single is rounded once, directly to its own format.
template <class T> T run(host_op op, T x, T y, unsigned rm, unsigned* flags)
{
    volatile T vx = x, vy = y, vr;
    // The caller's control word must come back afterwards, or the rest of the test program would
    // run with flushed denormals and a changed rounding mode.
    const unsigned saved = _mm_getcsr();
    _mm_setcsr(mxcsr_for(rm));
    switch (op) {
    case host_op::add:
        vr = vx + vy;
        break;
    case host_op::sub:
        vr = vx - vy;
        break;
    case host_op::mul:
        vr = vx * vy;
        break;
    case host_op::div:
        vr = vx / vy;
        break;
    }
    *flags = _mm_getcsr() & 0x3F;
    // The flags have to be read before this, since the restore overwrites them.
    _mm_setcsr(saved);
    return vr;
}

// Less-than with denormals read as zero: the smallest denormal is not greater than 0. A NaN on
// either side gives false.
template <class T> bool less_daz(T x, T y)
{
    volatile T vx = x, vy = y;
    const unsigned saved = _mm_getcsr();
    // A comparison does not round; this is needed for DAZ, and mode 3 is just a valid argument.
    _mm_setcsr(mxcsr_for(3));
    volatile bool less = vx < vy;
    _mm_setcsr(saved);
    return less;
}

// Any NaN becomes the default NaN of its format (sign 1, quiet bit only),
// or, for a conversion, keeps its sign with only the quiet bit set.
unsigned long long nan_as_unit(unsigned long long w, bool single, bool keep_sign)
{
    const unsigned long long exp = single ? 0x7F80000000000000ull : 0x7FF0000000000000ull;
    const unsigned long long frac = single ? 0x007FFFFF00000000ull : 0x000FFFFFFFFFFFFFull;
    // The top fraction bit: bit 22 of the single, moved up by 32, or bit 51 of the double.
    const unsigned long long quiet = single ? 1ull << 54 : 1ull << 51;
    // Numbers and infinities pass unchanged; an infinity has the full exponent but a zero
    // fraction.
    if ((w & exp) != exp || (w & frac) == 0)
        return w;
    // The single 0x7FC0000100000000 becomes 0xFFC0000000000000, or 0x7FC0000000000000 when the
    // sign is kept.
    const unsigned long long sign = keep_sign ? w & (1ull << 63) : 1ull << 63;
    return sign | exp | quiet;
}

// Runs op with the MXCSR of mode rm (DAZ, FTZ, all exceptions masked) and
// gives the flags it raised.
template <class Op> unsigned with_mxcsr(unsigned rm, Op op)
{
    // op leaves its result in a volatile object it captures, as only the flags are returned. Its
    // operands must be volatile too, so that the compiler cannot compute the operation outside the
    // two control-word writes.
    const unsigned saved = _mm_getcsr();
    _mm_setcsr(mxcsr_for(rm));
    op();
    const unsigned flags = _mm_getcsr() & 0x3F;
    _mm_setcsr(saved);
    return flags;
}

// The attribute lets this one function use FMA instructions without building the whole file for
// them. Executing it on a CPU that lacks them faults, so callers check host_has_fma first.
__attribute__((target("fma"))) double fma_host(double x, double y, double z)
{
    // The intrinsic asks for the fused operation explicitly, since -ffp-contract=off keeps x * y +
    // z as two roundings. Only the low lane matters.
    return _mm_cvtsd_f64(_mm_fmadd_sd(_mm_set_sd(x), _mm_set_sd(y), _mm_set_sd(z)));
}

__attribute__((target("fma"))) float fma_host(float x, float y, float z)
{
    return _mm_cvtss_f32(_mm_fmadd_ss(_mm_set_ss(x), _mm_set_ss(y), _mm_set_ss(z)));
}

// An integer conversion in mode 0-4. Mode 4 first rounds to an integral
// value with ties away from zero (exact) and then converts by truncation;
// the input passes the DAZ unit first, as every other mode reads it.
template <class T, class Cvt, class Trunc>
host_result to_int(T x, unsigned rm, Cvt cvt, Trunc trunc)
{
    volatile T vx = x;
    // Wide enough for both integer sizes; the 32-bit callers sign-extend into it and mask
    // afterwards.
    volatile long long out = 0;
    unsigned flags;
    if (rm < 4) {
        flags = with_mxcsr(rm, [&] { out = cvt(vx); });
    } else {
        volatile T one = 1, flushed, rounded;
        // Multiplying by one under DAZ turns a denormal into zero and leaves other numbers
        // unchanged. Without it a denormal would differ from its rounded value 0 and be reported
        // as inexact. The flags of this step are dropped.
        with_mxcsr(3, [&] { flushed = vx * one; });
        rounded = std::round(flushed);
        flags = with_mxcsr(3, [&] { out = trunc(rounded); });
        // The truncation of an already integral value is exact, so inexactness is added by hand:
        // 2.5 rounds to 3, which differs, and sets the precision flag. An invalid conversion is
        // left alone; a NaN, unequal even to itself, would otherwise gain the flag as well.
        if (!(flags & 0x01) && rounded != flushed)
            flags |= 0x20;
    }
    return {(unsigned long long)out, exc_from_flags(flags)};
}

}  // namespace

host_result host_dbl(host_op op, unsigned long long a, unsigned long long b, unsigned rm)
{
    unsigned flags;
    const double d = run(op, as_double(a), as_double(b), rm, &flags);
    unsigned long long r = word_of(d);
    // Full exponent with a nonzero fraction: any NaN, whatever its sign or payload, becomes the
    // one default NaN. Infinities are kept.
    if ((r & 0x7FF0000000000000ull) == 0x7FF0000000000000ull && (r & 0xFFFFFFFFFFFFFull))
        r = 0xFFF8000000000000ull;
    return {r, exc_from_flags(flags)};
}

// as_float reads just the upper half of each word, so the low 32 bits of the operands have no
// effect, and the result's low half is zero.
host_result host_sgl(host_op op, unsigned long long a, unsigned long long b, unsigned rm)
{
    unsigned flags;
    const float f = run(op, as_float(a), as_float(b), rm, &flags);
    unsigned long long r = word_of(f);
    if ((r & 0x7F80000000000000ull) == 0x7F80000000000000ull && (r & 0x007FFFFF00000000ull))
        r = 0xFFC0000000000000ull;
    return {r, exc_from_flags(flags)};
}

bool host_less_dbl(unsigned long long a, unsigned long long b)
{
    return less_daz(as_double(a), as_double(b));
}

bool host_less_sgl(unsigned long long a, unsigned long long b)
{
    return less_daz(as_float(a), as_float(b));
}

// Gives the value alone, without flags. It changes the rounding mode through fenv and does not set
// DAZ or FTZ. rm must be 0 to 4, as the table index is not masked.
double host_round_integral(double x, unsigned rm)
{
    volatile double vx = x;
    // Ties away from zero, which is not a hardware mode: 2.5 gives 3 here but 2 in mode 3, where
    // ties go to even.
    if (rm == 4)
        return std::round(vx);
    static const int modes[4] = {FE_TOWARDZERO, FE_UPWARD, FE_DOWNWARD, FE_TONEAREST};
    const int saved = std::fegetround();
    std::fesetround(modes[rm]);
    // nearbyint follows the mode just set and does not raise inexact.
    volatile double r = std::nearbyint(vx);
    std::fesetround(saved);
    return r;
}

// Asks the running CPU, not the build settings; to be checked before either host_fma function is
// called.
bool host_has_fma()
{
    return __builtin_cpu_supports("fma");
}

// x * y + z with a single rounding. The NaN the hardware would pass on from an operand is replaced
// by the default NaN.
host_result host_fma_dbl(unsigned long long x, unsigned long long y, unsigned long long z,
                         unsigned rm)
{
    volatile double vx = as_double(x), vy = as_double(y), vz = as_double(z), vr;
    const unsigned flags = with_mxcsr(rm, [&] { vr = fma_host(vx, vy, vz); });
    return {nan_as_unit(word_of((double)vr), false, false), exc_from_flags(flags)};
}

host_result host_fma_sgl(unsigned long long x, unsigned long long y, unsigned long long z,
                         unsigned rm)
{
    volatile float vx = as_float(x), vy = as_float(y), vz = as_float(z), vr;
    const unsigned flags = with_mxcsr(rm, [&] { vr = fma_host(vx, vy, vz); });
    return {nan_as_unit(word_of((float)vr), true, false), exc_from_flags(flags)};
}

// A negative operand raises invalid and gives the default NaN, but -0 gives -0, and so does a
// negative denormal, which DAZ reads as -0.
host_result host_sqrt_dbl(unsigned long long a, unsigned rm)
{
    volatile double va = as_double(a), vr;
    const unsigned flags =
        with_mxcsr(rm, [&] { vr = _mm_cvtsd_f64(_mm_sqrt_sd(_mm_setzero_pd(), _mm_set_sd(va))); });
    return {nan_as_unit(word_of((double)vr), false, false), exc_from_flags(flags)};
}

host_result host_sqrt_sgl(unsigned long long a, unsigned rm)
{
    volatile float va = as_float(a), vr;
    const unsigned flags = with_mxcsr(rm, [&] { vr = _mm_cvtss_f32(_mm_sqrt_ss(_mm_set_ss(va))); });
    return {nan_as_unit(word_of((float)vr), true, false), exc_from_flags(flags)};
}

// A conversion keeps the NaN's sign: 0x7FF8000000000042 becomes 0x7FC0000000000000. Here rounding,
// overflow and underflow are all possible.
host_result host_dbl2sgl(unsigned long long a, unsigned rm)
{
    volatile double va = as_double(a);
    volatile float vr;
    const unsigned flags = with_mxcsr(rm, [&] { vr = (float)va; });
    return {nan_as_unit(word_of((float)vr), true, true), exc_from_flags(flags)};
}

// Widening is exact, so there is no mode to pass. A denormal single still becomes zero because of
// DAZ, although a double could hold it.
host_result host_sgl2dbl(unsigned long long a)
{
    volatile float va = as_float(a);
    volatile double vr;
    const unsigned flags = with_mxcsr(3, [&] { vr = (double)va; });
    return {nan_as_unit(word_of((double)vr), false, true), exc_from_flags(flags)};
}

// The first lambda rounds by the MXCSR mode and serves modes 0 to 3; the truncating one serves
// mode 4, after to_int has rounded.
host_result host_dbl_to_int64(unsigned long long a, unsigned rm)
{
    return to_int(as_double(a), rm, [](double x) { return _mm_cvtsd_si64(_mm_set_sd(x)); },
                  [](double x) { return _mm_cvttsd_si64(_mm_set_sd(x)); });
}

host_result host_dbl_to_int32(unsigned long long a, unsigned rm)
{
    host_result h =
        to_int(as_double(a), rm, [](double x) { return (long long)_mm_cvtsd_si32(_mm_set_sd(x)); },
               [](double x) { return (long long)_mm_cvttsd_si32(_mm_set_sd(x)); });
    // Drops the sign extension, so -1 is the word 0x00000000FFFFFFFF. Out of range or NaN gives
    // 0x80000000 with EXC_INVE.
    h.r &= 0xFFFFFFFFull;
    return h;
}

// As for the double, but rounding starts from the single in the upper half of a.
host_result host_sgl_to_int32(unsigned long long a, unsigned rm)
{
    host_result h =
        to_int(as_float(a), rm, [](float x) { return (long long)_mm_cvtss_si32(_mm_set_ss(x)); },
               [](float x) { return (long long)_mm_cvttss_si32(_mm_set_ss(x)); });
    h.r &= 0xFFFFFFFFull;
    return h;
}

// Takes the low 32 bits of v as a signed integer. A single holds 24 significant bits, so 16777217
// is inexact: mode 0 gives 16777216 and mode 1 gives 16777218.
host_result host_int32_to_sgl(unsigned long long v, unsigned rm)
{
    volatile int vi = (int)(unsigned)v;
    volatile float vr;
    const unsigned flags = with_mxcsr(rm, [&] { vr = (float)vi; });
    return {word_of((float)vr), exc_from_flags(flags)};
}

// All 32-bit integers fit the 53 bits of a double, so the result is exact and needs no mode.
host_result host_int32_to_dbl(unsigned long long v)
{
    volatile int vi = (int)(unsigned)v;
    volatile double vr;
    const unsigned flags = with_mxcsr(3, [&] { vr = (double)vi; });
    return {word_of((double)vr), exc_from_flags(flags)};
}

// Beyond 2^53 the mode matters: 2^53 + 1 becomes 2^53 in mode 0 and 2^53 + 2 in mode 1, both with
// EXC_INEE.
host_result host_int64_to_dbl(unsigned long long v, unsigned rm)
{
    volatile long long vi = (long long)v;
    volatile double vr;
    const unsigned flags = with_mxcsr(rm, [&] { vr = (double)vi; });
    return {word_of((double)vr), exc_from_flags(flags)};
}
