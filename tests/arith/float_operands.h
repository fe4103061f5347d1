// Random floating operands for the differential tests, biased toward the
// cases that break rounding units: exponent differences around the guard
// positions and the alignment limit, exact ties, all-ones fractions, results
// at the underflow and overflow edges, near-cancellation, and every special
// class in both signs.
#pragma once

#include <cstdlib>
#include <random>
#include <utility>

// Layout of a format in the 64-bit word.
struct test_format {
    unsigned frac_bits, frac_pos;
    long long bias, emax;

    unsigned long long frac_mask() const { return (1ull << frac_bits) - 1; }
    unsigned long long exp_ones() const { return (unsigned long long)emax + 1; }
    unsigned long long pack(unsigned long long s, unsigned long long e, unsigned long long f) const
    {
        return s << 63 | e << (frac_pos + frac_bits) | (f & frac_mask()) << frac_pos;
    }
    unsigned long long exp_of(unsigned long long w) const
    {
        return (w >> (frac_pos + frac_bits)) & exp_ones();
    }
    unsigned long long frac_of(unsigned long long w) const { return (w >> frac_pos) & frac_mask(); }
    bool is_nan(unsigned long long w) const
    {
        return exp_of(w) == exp_ones() && frac_of(w) != 0;
    }
    bool is_snan(unsigned long long w) const
    {
        return is_nan(w) && !((frac_of(w) >> (frac_bits - 1)) & 1);
    }
    // A denormal becomes a zero of its sign; bits below the format cleared.
    unsigned long long flushed(unsigned long long w) const
    {
        w &= ~0ull << frac_pos;
        return exp_of(w) == 0 ? w & (1ull << 63) : w;
    }
    unsigned long long default_nan() const { return pack(1, exp_ones(), 1ull << (frac_bits - 1)); }
};

constexpr test_format TEST_DBL = {52, 0, 1023, 2046};
constexpr test_format TEST_SGL = {23, 32, 127, 254};

// Cases per unit and rounding mode: ARITH_CASES, or the default.
inline long arith_cases(long dflt)
{
    const char* env = std::getenv("ARITH_CASES");
    const long n = env ? std::atol(env) : 0;
    return n > 0 ? n : dflt;
}

enum class pair_kind { add, mul, div, any };

class float_operands {
public:
    float_operands(const test_format& f, unsigned long long seed) : f_(f), rng_(seed) {}

    unsigned long long bits() { return rng_(); }
    unsigned long long below(unsigned long long n) { return n ? rng_() % n : 0; }
    bool chance(unsigned percent) { return below(100) < percent; }

    // A fraction drawn from patterns that make ties, carries and long
    // borrow chains likely.
    unsigned long long fraction()
    {
        const unsigned fb = f_.frac_bits;
        const unsigned long long m = f_.frac_mask();
        switch (below(9)) {
        case 0:
            return m;                                // all ones
        case 1:
            return 0;                                // a power of two
        case 2:
            return 1ull << below(fb);                // one bit
        case 3:
            return m & ~((1ull << below(fb)) - 1);   // high bits only
        case 4:
            return (1ull << below(fb)) - 1;          // low bits only
        case 5:
            return bits() & bits() & bits() & m;     // sparse
        case 6:
            return (bits() | bits() | bits()) & m;   // dense
        case 7:
            return (bits() & m) & ~((1ull << below(fb)) - 1);  // trailing zeros
        default:
            return bits() & m;
        }
    }

    // A biased exponent of a normal: anywhere, or near 1, the bias or emax.
    long long exponent()
    {
        const long long emax = f_.emax;
        switch (below(5)) {
        case 0:
            return 1 + (long long)below(64);
        case 1:
            return emax - (long long)below(64);
        case 2:
            return f_.bias - 32 + (long long)below(64);
        default:
            return 1 + (long long)below(emax);
        }
    }

    unsigned long long special()
    {
        const unsigned long long s = bits() & 1, ones = f_.exp_ones(), m = f_.frac_mask();
        const unsigned long long quiet = 1ull << (f_.frac_bits - 1);
        unsigned long long w;
        switch (below(9)) {
        case 0:
            w = f_.pack(s, 0, 0);
            break;
        case 1:
            w = f_.pack(s, 0, fraction() | 1ull << below(f_.frac_bits));  // denormal
            break;
        case 2:
            w = f_.pack(s, ones, 0);
            break;
        case 3:
            w = f_.pack(s, ones, quiet | (bits() & m));  // quiet NaN
            break;
        case 4:
            w = f_.pack(s, ones, ((bits() & m) & ~quiet) | 1ull << below(f_.frac_bits - 1));
            break;
        case 5:
            w = f_.pack(s, 1, fraction());  // smallest binade
            break;
        case 6:
            w = f_.pack(s, f_.emax, fraction());  // largest binade
            break;
        case 7:
            w = f_.pack(s, f_.bias, 0);  // +-1
            break;
        default:
            w = f_.pack(s, f_.emax, f_.frac_mask());  // largest finite
            break;
        }
        return w | noise();
    }

    // Bits below a single value, which the units must ignore.
    unsigned long long noise() { return f_.frac_pos ? bits() & ((1ull << f_.frac_pos) - 1) : 0; }

    unsigned long long normal()
    {
        return f_.pack(bits() & 1, (unsigned long long)exponent(), fraction()) | noise();
    }

    // A normal with the given exponent, clamped into the normal range, or
    // occasionally pushed just outside it.
    unsigned long long normal_at(unsigned long long sign, long long e)
    {
        if (e < 1)
            e = chance(80) ? 1 : 0;
        if (e > f_.emax)
            e = f_.emax;
        return f_.pack(sign, (unsigned long long)e, fraction()) | noise();
    }

    std::pair<unsigned long long, unsigned long long> pair(pair_kind kind)
    {
        if (chance(8))
            return {special(), chance(50) ? special() : normal()};
        if (chance(8))
            return {normal(), special()};
        switch (kind) {
        case pair_kind::add:
            return add_pair();
        case pair_kind::mul:
            return mul_pair();
        case pair_kind::div:
            return div_pair();
        default:
            return {normal(), normal()};
        }
    }

private:
    // Exponent differences around the guard positions and the alignment
    // limit; near-cancellation; sums at the underflow and overflow edges.
    std::pair<unsigned long long, unsigned long long> add_pair()
    {
        const unsigned long long a = normal();
        const long long ea = (long long)f_.exp_of(a);
        const unsigned p = f_.frac_bits + 1;
        long long d;
        switch (below(5)) {
        case 0:
            d = (long long)below(4);
            break;
        case 1:
            d = (long long)p - 3 + (long long)below(7);
            break;
        case 2:
            d = (long long)f_.frac_bits + 4 + (long long)below(8);  // alignment limit
            break;
        case 3:
            d = (long long)below(2 * p + 16);
            break;
        default:
            d = 0;
            break;
        }
        if (chance(50))
            d = -d;
        const unsigned long long sign = chance(50) ? a >> 63 : (a >> 63) ^ 1;
        unsigned long long b = normal_at(sign, ea - d);
        if (chance(15)) {  // near-cancellation: b = -(a +- a few units)
            const unsigned long long delta = below(4);
            const unsigned long long fa = f_.frac_of(a);
            const unsigned long long fb = chance(50) ? fa + delta : fa - delta;
            b = f_.pack((a >> 63) ^ 1, (unsigned long long)ea, fb) | noise();
        }
        return chance(50) ? std::make_pair(a, b) : std::make_pair(b, a);
    }

    // Product exponents at the underflow edge, the overflow edge or anywhere.
    std::pair<unsigned long long, unsigned long long> mul_pair()
    {
        const unsigned long long a = normal();
        const long long ea = (long long)f_.exp_of(a);
        long long target;  // biased exponent of the product
        switch (below(4)) {
        case 0:
            target = -2 + (long long)below(6);
            break;
        case 1:
            target = f_.emax - 2 + (long long)below(5);
            break;
        default:
            target = 1 + (long long)below(f_.emax);
            break;
        }
        unsigned long long b = normal_at(bits() & 1, target - ea + f_.bias);
        if (chance(25))
            b = f_.pack(b >> 63, f_.exp_of(b), near_reciprocal(f_.frac_of(a))) | noise();
        return {a, b};
    }

    // A fraction whose significand times that of frac lies within a few
    // units of a power of two, so that rounding may carry into the next
    // binade (also across the underflow edge).
    unsigned long long near_reciprocal(unsigned long long frac)
    {
        const unsigned fb = f_.frac_bits;
        const unsigned long long ma = frac | 1ull << fb;
        const unsigned __int128 top = (unsigned __int128)1 << (2 * fb + 1);
        unsigned long long mb = (unsigned long long)(top / ma) + below(3);
        if (mb >> (fb + 1))  // ma = 2^fb: the reciprocal is 2^(fb+1)
            mb = (1ull << (fb + 1)) - 1 - below(3);
        return mb & f_.frac_mask();
    }

    // Quotient exponents at the edges, and exact quotients (a = b * k).
    std::pair<unsigned long long, unsigned long long> div_pair()
    {
        const unsigned long long b = normal();
        const long long eb = (long long)f_.exp_of(b);
        long long target;
        switch (below(4)) {
        case 0:
            target = -2 + (long long)below(6);
            break;
        case 1:
            target = f_.emax - 2 + (long long)below(5);
            break;
        default:
            target = 1 + (long long)below(f_.emax);
            break;
        }
        if (chance(20))
            return exact_quotient(target);
        return {normal_at(bits() & 1, target + eb - f_.bias), b};
    }

    // A pair whose quotient is a small odd integer times a power of two: both
    // significands have at most 12 significant bits.
    std::pair<unsigned long long, unsigned long long> exact_quotient(long long target)
    {
        const unsigned fb = f_.frac_bits;
        const unsigned long long mb = (bits() & 0x7FF) | 0x800;  // 12 bits
        const unsigned long long k = (bits() & 0xFFF) | 1;       // odd, 12 bits
        const unsigned long long ma = mb * k;                    // below 2^24
        const int lead = 63 - __builtin_clzll(ma);
        const long long eb = exponent();
        long long ea = target + eb - f_.bias;
        ea = ea < 1 ? 1 : ea > f_.emax ? f_.emax : ea;
        return {f_.pack(bits() & 1, (unsigned long long)ea, (ma << (fb - lead)) & f_.frac_mask()) |
                    noise(),
                f_.pack(bits() & 1, (unsigned long long)eb, (mb << (fb - 11)) & f_.frac_mask()) |
                    noise()};
    }

    test_format f_;
    std::mt19937_64 rng_;
};
