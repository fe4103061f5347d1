// Compiled with -frounding-math -ffp-contract=off: every operation runs on
// the SSE unit in the mode set here, and results and flags pass through
// volatile objects so nothing moves across the control-word accesses.
#include "tests/arith/host_fpu_oracle.h"

#include <xmmintrin.h>

#include <cfenv>
#include <cmath>
#include <cstring>

#include "kisim/ki_exception.h"

namespace {

constexpr unsigned MXCSR_FTZ = 0x8000;
constexpr unsigned MXCSR_DAZ = 0x0040;
constexpr unsigned MXCSR_ALL_MASKED = 0x1F80;

// PSW mode (0 toward zero, 1 up, 2 down, 3 nearest) to the MXCSR rounding
// field (0 nearest, 1 down, 2 up, 3 toward zero).
unsigned mxcsr_for(unsigned rm)
{
    static const unsigned rc[4] = {3, 2, 1, 0};
    return MXCSR_FTZ | MXCSR_DAZ | MXCSR_ALL_MASKED | rc[rm & 3] << 13;
}

// Invalid, divide-by-zero, overflow, underflow, precision; the
// denormal-operand flag (bit 1) has no counterpart.
unsigned long long exc_from_flags(unsigned flags)
{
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

template <class T> T run(host_op op, T x, T y, unsigned rm, unsigned* flags)
{
    volatile T vx = x, vy = y, vr;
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
    _mm_setcsr(saved);
    return vr;
}

template <class T> bool less_daz(T x, T y)
{
    volatile T vx = x, vy = y;
    const unsigned saved = _mm_getcsr();
    _mm_setcsr(mxcsr_for(3));
    volatile bool less = vx < vy;
    _mm_setcsr(saved);
    return less;
}

double as_double(unsigned long long w)
{
    double d;
    std::memcpy(&d, &w, sizeof d);
    return d;
}

float as_float(unsigned long long w)
{
    const unsigned u = (unsigned)(w >> 32);
    float f;
    std::memcpy(&f, &u, sizeof f);
    return f;
}

}  // namespace

host_result host_dbl(host_op op, unsigned long long a, unsigned long long b, unsigned rm)
{
    unsigned flags;
    const double d = run(op, as_double(a), as_double(b), rm, &flags);
    unsigned long long r;
    std::memcpy(&r, &d, sizeof r);
    if ((r & 0x7FF0000000000000ull) == 0x7FF0000000000000ull && (r & 0xFFFFFFFFFFFFFull))
        r = 0xFFF8000000000000ull;
    return {r, exc_from_flags(flags)};
}

host_result host_sgl(host_op op, unsigned long long a, unsigned long long b, unsigned rm)
{
    unsigned flags;
    const float f = run(op, as_float(a), as_float(b), rm, &flags);
    unsigned u;
    std::memcpy(&u, &f, sizeof u);
    if ((u & 0x7F800000u) == 0x7F800000u && (u & 0x7FFFFFu))
        u = 0xFFC00000u;
    return {(unsigned long long)u << 32, exc_from_flags(flags)};
}

bool host_less_dbl(unsigned long long a, unsigned long long b)
{
    return less_daz(as_double(a), as_double(b));
}

bool host_less_sgl(unsigned long long a, unsigned long long b)
{
    return less_daz(as_float(a), as_float(b));
}

double host_round_integral(double x, unsigned rm)
{
    volatile double vx = x;
    if (rm == 4)
        return std::round(vx);
    static const int modes[4] = {FE_TOWARDZERO, FE_UPWARD, FE_DOWNWARD, FE_TONEAREST};
    const int saved = std::fegetround();
    std::fesetround(modes[rm]);
    volatile double r = std::nearbyint(vx);
    std::fesetround(saved);
    return r;
}
