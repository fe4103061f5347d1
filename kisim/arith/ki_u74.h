// A 74-bit unsigned integer that wraps modulo 2^74, the accumulator word of
// the exact floating sum. It sits in the low 74 bits of a 128-bit host
// integer; every operation masks its result, so the upper bits stay zero.
// Shift counts of 74 or more are valid and shift every bit out.
#pragma once

struct u74 {
    static constexpr unsigned width = 74;
    static constexpr unsigned __int128 mask = ((unsigned __int128)1 << width) - 1;

    unsigned __int128 v = 0;

    constexpr u74() = default;
    constexpr explicit u74(unsigned __int128 x) : v(x & mask) {}

    constexpr bool bit(unsigned n) const { return n < width && ((v >> n) & 1); }
    constexpr bool negative() const { return bit(width - 1); }
    constexpr bool is_zero() const { return v == 0; }
    constexpr unsigned long long low64() const { return (unsigned long long)v; }
    // Whether any of bits n-1 .. 0 is set (none for n = 0, all for n >= 74).
    constexpr bool any_below(unsigned long long n) const
    {
        return n >= width ? v != 0 : (v & (((unsigned __int128)1 << n) - 1)) != 0;
    }
    // The position of the highest set bit; the value must be nonzero.
    int highest_bit() const
    {
        const unsigned long long hi = (unsigned long long)(v >> 64);
        return hi ? 127 - __builtin_clzll(hi) : 63 - __builtin_clzll(low64());
    }

    friend constexpr u74 operator+(u74 a, u74 b) { return u74(a.v + b.v); }
    friend constexpr u74 operator-(u74 a) { return u74(-a.v); }
    friend constexpr u74 operator<<(u74 a, unsigned long long n)
    {
        return n >= width ? u74() : u74(a.v << n);
    }
    // Logical shift: zeros come in at the top.
    friend constexpr u74 operator>>(u74 a, unsigned long long n)
    {
        return n >= width ? u74() : u74(a.v >> n);
    }
    friend constexpr bool operator==(u74 a, u74 b) { return a.v == b.v; }
};

// Arithmetic shift of a two's-complement 74-bit value: bit 73 comes in at
// the top, so a negative value shifted out completely is all ones.
constexpr u74 shift_right_arithmetic(u74 a, unsigned long long n)
{
    const bool neg = a.negative();
    if (n >= u74::width)
        return neg ? u74(u74::mask) : u74();
    u74 r = a >> n;
    if (neg && n)
        r.v |= u74::mask & ~(u74::mask >> n);
    return r;
}
