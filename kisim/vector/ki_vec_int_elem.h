// Element functions of the vector integer, logical and shift operations.
//
// The bit functions work over a range (lo, hi) of bit positions counted from
// the most significant bit: position 0 is bit 63 and position 63 is bit 0;
// the range covers positions lo .. hi-1. The element forms use three ranges
// only: (0, 64) the whole element, (0, 32) its upper half, (32, 64) its lower
// half. A function of the upper half returns its result in bits 63..32, one
// of the lower half in bits 31..0, and the other half of the word is 0.
//
// All take (lo, hi, a, b): a is the shift count (unused by the others), b the
// value. They are inline: the element loops call them with constant ranges.
#pragma once

#include <bit>
#include <cassert>

#include "kisim/arith/ki_arith.h"
#include "kisim/ki_types.h"

namespace vec_int_elem_detail {

inline constexpr data_t LOW32 = 0xFFFFFFFFull;
inline constexpr data_t HIGH32 = 0xFFFFFFFF00000000ull;

inline bool is_form_range(int lo, int hi)
{
    return (lo == 0 && hi == 64) || (lo == 0 && hi == 32) || (lo == 32 && hi == 64);
}

// The bits of b at positions lo .. hi-1, moved down to the bottom.
inline data_t field(int lo, int hi, data_t b)
{
    assert(is_form_range(lo, hi));
    const data_t v = b >> (64 - hi);
    return hi - lo == 64 ? v : v & LOW32;
}

// A result of the upper half belongs in bits 63..32.
inline data_t place(int hi, data_t v)
{
    return hi == 32 ? v << 32 : v;
}

}  // namespace vec_int_elem_detail

// Zero bits of b from position lo up to the first one bit or to hi.
inline data_t leading_zero(int lo, int hi, data_t, data_t b)
{
    using namespace vec_int_elem_detail;
    const int width = hi - lo;
    return place(hi, data_t(std::countl_zero(field(lo, hi, b)) - (64 - width)));
}

// One bits of b in the range.
inline data_t pop_count(int lo, int hi, data_t, data_t b)
{
    using namespace vec_int_elem_detail;
    return place(hi, data_t(std::popcount(field(lo, hi, b))));
}

// The bits of b in the range in reverse order.
inline data_t bit_reverse(int lo, int hi, data_t, data_t b)
{
    using namespace vec_int_elem_detail;
    const int width = hi - lo;
    data_t v = field(lo, hi, b);
    v = ((v & 0x5555555555555555ull) << 1) | ((v >> 1) & 0x5555555555555555ull);
    v = ((v & 0x3333333333333333ull) << 2) | ((v >> 2) & 0x3333333333333333ull);
    v = ((v & 0x0F0F0F0F0F0F0F0Full) << 4) | ((v >> 4) & 0x0F0F0F0F0F0F0F0Full);
    v = __builtin_bswap64(v);
    return place(hi, v >> (64 - width));
}

// The element number b. With bit 63 of b set (the packed marker) it gives
// the item numbers of element b: 2b for the upper half and 2b + 1 for the
// lower, the marker dropping out.
inline data_t seq_number([[maybe_unused]] int lo, int hi, data_t, data_t b)
{
    assert(vec_int_elem_detail::is_form_range(lo, hi));
    if (b >> 63)
        return hi == 32 ? (b << 1) << 32 : (b << 1) + 1;
    return hi == 32 ? b << 32 : b;
}

// Logical shifts of b by the count in the same half of a: five bits of it
// for a half (counts 32..63 wrap), six bits for the whole element.
inline data_t shift_left(int lo, int hi, data_t a, data_t b)
{
    using namespace vec_int_elem_detail;
    assert(is_form_range(lo, hi));
    if (hi == 32)
        return ((b & HIGH32) << ((a >> 32) & 31)) & HIGH32;
    if (lo == 0)
        return b << (a & 63);
    return ((b & LOW32) << (a & 31)) & LOW32;
}

inline data_t shift_right(int lo, int hi, data_t a, data_t b)
{
    using namespace vec_int_elem_detail;
    assert(is_form_range(lo, hi));
    if (hi == 32)
        return ((b & HIGH32) >> ((a >> 32) & 31)) & HIGH32;
    if (lo == 0)
        return b >> (a & 63);
    return (b & LOW32) >> (a & 31);
}

// The double-word shifts by n = count & 127: the upper word of the 128-bit
// a:b shifted left, the lower word of b:a shifted right (a is the vector y
// element, b the z element). The scalar units take the count, then the word
// shifted in, then the word shifted.
inline data_t shift_left_double(data_t count, data_t a, data_t b)
{
    data_t r = 0;
    ki_inst_arith_sld(count, b, a, &r);
    return r;
}

inline data_t shift_right_double(data_t count, data_t a, data_t b)
{
    data_t r = 0;
    ki_inst_arith_srd(count, b, a, &r);
    return r;
}

// Shift and add: (b << (s & 7)) + add, modulo 2^64.
inline data_t shift_add(data_t s, data_t b, data_t add)
{
    return (b << (s & 7)) + add;
}
