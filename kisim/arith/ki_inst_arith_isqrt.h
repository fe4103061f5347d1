// Integer square roots with their remainder, for the square-root units:
// an estimate from a reciprocal-square-root seed refined in fixed point,
// then settled exactly against the radicand. Integer arithmetic only, so
// every host computes the same root.
//
// The estimates work on a significand normalised to a in [2^62, 2^64),
// standing for A = a / 2^64 in [1/4, 1).
#pragma once

#include <array>

// ---- The reciprocal-square-root seed ----

constexpr unsigned long long floor_sqrt_u64(unsigned long long v)
{
    unsigned long long root = 0;
    for (int bit = 31; bit >= 0; --bit) {
        const unsigned long long trial = root | 1ull << bit;
        if (trial * trial <= v)
            root = trial;
    }
    return root;
}

// 1/sqrt(A) over A in [k/256, (k+1)/256), k the top eight bits of a, as a
// line: the value at the start less the drop times the position in the
// interval, both in Q30. The chord lies above the curve (which is convex)
// by at most 0.75 A^-2.5 / (8 * 256^2), so the line is the chord lowered
// by half that, and within about 2^-15 of 1/sqrt(A) everywhere.
struct rsqrt_line {
    unsigned at_start, drop;
};

constexpr std::array<rsqrt_line, 192> rsqrt_lines = [] {
    // 2^30 / sqrt(k / 256) = sqrt(2^68 / k)
    const auto at = [](unsigned k) {
        return floor_sqrt_u64((unsigned long long)(((unsigned __int128)1 << 68) / k));
    };
    std::array<rsqrt_line, 192> t{};
    for (unsigned k = 64; k < 256; ++k) {
        const unsigned long long y = at(k), y15 = y >> 15;  // y15: Q15
        // half the chord's excess, 768 (y15 / 2^15)^5, in Q30
        const unsigned long long lowered =
            (unsigned long long)((unsigned __int128)768 * y15 * y15 * y15 * y15 * y15 >> 75);
        t[k - 64] = {(unsigned)(y - lowered), (unsigned)(y - at(k + 1))};
    }
    return t;
}();

// 1/sqrt(A) in Q30 (at most 2^31), within about 2^-15.
inline unsigned long long rsqrt_seed_q30(unsigned long long a)
{
    const rsqrt_line line = rsqrt_lines[(a >> 56) - 64];
    const unsigned long long position = (a >> 40) & 0xFFFF;  // in the interval, Q16
    return line.at_start - (((unsigned long long)line.drop * position) >> 16);
}

// sqrt(A) and 1/(2 sqrt(A)), each within about 2^-29.
struct sqrt_pair {
    unsigned long long root;       // Q62, below 2^62
    unsigned long long half_rcp;   // Q31, at most about 2^31
};

// From the seed y: s = A y and h = y / 2 share the seed's error (1 + e);
// r = 1/2 - s h is -e to first order, so s (1 + r) and h (1 + r) leave
// only the error squared, about 2^-30, plus the truncations.
inline sqrt_pair sqrt_q62(unsigned long long a)
{
    const unsigned long long y = rsqrt_seed_q30(a);  // also h in Q31
    const unsigned long long s = (a >> 32) * y;      // Q32 * Q30 -> Q62
    const long long s31 = (long long)(s >> 31);
    const long long r = (long long)(1ull << 61) - s31 * (long long)y;  // Q62
    const long long r31 = r >> 31;
    return {s + (unsigned long long)(s31 * r31),
            y + (unsigned long long)((long long)y * r31 >> 31)};
}

// ---- Settling an estimate ----

// floor(sqrt(x)), with *rem = x - root^2, from any estimate r whose square
// fits T: walks r down while r^2 > x, then up while (r + 1)^2 <= x. The
// estimates below are off by at most a unit (the double one in about one
// case in sixteen), so a walk takes a step at most; the result does not
// depend on that.
template <class T>
inline unsigned long long settle_root(T x, unsigned long long r, T* rem)
{
    T square = (T)r * r;
    while (square > x) {
        --r;
        square -= 2 * (T)r + 1;  // (r + 1)^2 - (2r + 1)
    }
    T rest = x - square;
    while (rest > 2 * (T)r) {  // (r + 1)^2 <= x
        rest -= 2 * (T)r + 1;
        ++r;
    }
    *rem = rest;
    return r;
}

// ---- The roots the units need ----

// sqrt(m * 2^54) for m in [2^52, 2^54), within a unit.
inline unsigned long long root54_estimate(unsigned long long m)
{
    const sqrt_pair p = sqrt_q62(m << 10);  // A = m / 2^54
    // q = sqrt(m) = sqrt(A) * 2^27 rounded, good to under a unit; then
    // sqrt(m) = q + (m - q^2) / (2 sqrt(m)), the remainder exact in 64 bits
    // and the quotient its product with 1/(2 sqrt(A)) at the scale 2^27.
    const unsigned long long q = (p.root + (1ull << 34)) >> 35;
    const long long excess = (long long)m - (long long)(q * q);
    return (q << 27) + (unsigned long long)(excess * (long long)p.half_rcp >> 31);
}

// floor(sqrt(m * 2^54)) for m in [2^52, 2^54): a root of 54 bits, with
// *rem = m * 2^54 - root^2.
inline unsigned long long root54(unsigned long long m, unsigned __int128* rem)
{
    return settle_root((unsigned __int128)m << 54, root54_estimate(m), rem);
}

// sqrt(m * 2^25) for m in [2^23, 2^25), within a unit.
inline unsigned long long root25_estimate(unsigned long long m)
{
    // sqrt(A) * 2^25 for A = m / 2^25, good to about a sixteenth of a unit.
    return sqrt_q62(m << 39).root >> 37;
}

// floor(sqrt(m * 2^25)) for m in [2^23, 2^25): a root of 25 bits, with
// *rem = m * 2^25 - root^2.
inline unsigned long long root25(unsigned long long m, unsigned long long* rem)
{
    return settle_root(m << 25, root25_estimate(m), rem);
}
