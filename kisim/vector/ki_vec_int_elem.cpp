// Element functions of the vector integer, logical and shift operations.
#include "kisim/vector/ki_vec_int_elem.h"

#include <bit>
#include <cassert>

#include "kisim/arith/ki_arith.h"

namespace {

constexpr data_t LOW32 = 0xFFFFFFFFull;
constexpr data_t HIGH32 = 0xFFFFFFFF00000000ull;

bool is_form_range(int lo, int hi)
{
    return (lo == 0 && hi == 64) || (lo == 0 && hi == 32) || (lo == 32 && hi == 64);
}

// The bits of b at positions lo .. hi-1, moved down to the bottom.
data_t field(int lo, int hi, data_t b)
{
    assert(is_form_range(lo, hi));
    const int width = hi - lo;
    const data_t v = b >> (64 - hi);
    return width == 64 ? v : v & LOW32;
}

// A result of the upper half belongs in bits 63..32.
data_t place(int hi, data_t v)
{
    return hi == 32 ? v << 32 : v;
}

}  // namespace

data_t leading_zero(int lo, int hi, data_t, data_t b)
{
    const int width = hi - lo;
    return place(hi, data_t(std::countl_zero(field(lo, hi, b)) - (64 - width)));
}

data_t pop_count(int lo, int hi, data_t, data_t b)
{
    return place(hi, data_t(std::popcount(field(lo, hi, b))));
}

data_t bit_reverse(int lo, int hi, data_t, data_t b)
{
    const int width = hi - lo;
    data_t v = field(lo, hi, b);
    v = ((v & 0x5555555555555555ull) << 1) | ((v >> 1) & 0x5555555555555555ull);
    v = ((v & 0x3333333333333333ull) << 2) | ((v >> 2) & 0x3333333333333333ull);
    v = ((v & 0x0F0F0F0F0F0F0F0Full) << 4) | ((v >> 4) & 0x0F0F0F0F0F0F0F0Full);
    v = __builtin_bswap64(v);
    return place(hi, v >> (64 - width));
}

data_t seq_number(int lo, int hi, data_t, data_t b)
{
    assert(is_form_range(lo, hi));
    if (b >> 63)
        return hi == 32 ? (b << 1) << 32 : (b << 1) + 1;
    return hi == 32 ? b << 32 : b;
}

data_t shift_left(int lo, int hi, data_t a, data_t b)
{
    assert(is_form_range(lo, hi));
    if (hi == 32)
        return ((b & HIGH32) << ((a >> 32) & 31)) & HIGH32;
    if (lo == 0)
        return b << (a & 63);
    return ((b & LOW32) << (a & 31)) & LOW32;
}

data_t shift_right(int lo, int hi, data_t a, data_t b)
{
    assert(is_form_range(lo, hi));
    if (hi == 32)
        return ((b & HIGH32) >> ((a >> 32) & 31)) & HIGH32;
    if (lo == 0)
        return b >> (a & 63);
    return (b & LOW32) >> (a & 31);
}

// The scalar double-word units take the count, then the word shifted in,
// then the word shifted.
data_t shift_left_double(data_t count, data_t a, data_t b)
{
    data_t r = 0;
    ki_inst_arith_sld(count, b, a, &r);
    return r;
}

data_t shift_right_double(data_t count, data_t a, data_t b)
{
    data_t r = 0;
    ki_inst_arith_srd(count, b, a, &r);
    return r;
}

data_t shift_add(data_t s, data_t b, data_t add)
{
    return (b << (s & 7)) + add;
}
