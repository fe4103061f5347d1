// The integer compare units (unsigned, 32-bit signed, 64-bit signed) and the
// signed maximum and minimum units. They raise nothing.
#include "kisim/arith/ki_arith.h"
#include "kisim/arith/ki_inst_arith_int.h"

using namespace int_unit;

namespace {

// The compare word: the difference d of two operands whose top bits (at
// position top) are a_top and b_top. Where those differ the difference may
// have wrapped, so its top byte is forced to 0xC0 (a below b) or 0x30 (a
// above b) and only the bits below the byte are kept.
unsigned long long compare_word(unsigned long long d, unsigned a_top, unsigned b_top, bool a_below,
                                unsigned top)
{
    if (a_top == b_top)
        return d;
    const unsigned byte_pos = top - 7;
    const unsigned long long low = d & ((1ull << byte_pos) - 1);
    return low | (a_below ? 0xC0ull : 0x30ull) << byte_pos;
}

}  // namespace

extern "C" {

unsigned long long ki_inst_arith_cmp(unsigned long long a, unsigned long long b,
                                     unsigned long long* r, unsigned long long flag32)
{
    const unsigned top = flag32 ? 31 : 63;
    a = mask32_if(a, flag32);
    b = mask32_if(b, flag32);
    const unsigned a_top = (a >> top) & 1, b_top = (b >> top) & 1;
    *r = compare_word(mask32_if(a - b, flag32), a_top, b_top, a_top < b_top, top);
    return 0;
}

unsigned long long ki_inst_arith_cps(unsigned long long a, unsigned long long b,
                                     unsigned long long* r, unsigned long long zext_flag)
{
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

unsigned long long ki_inst_arith_cms(unsigned long long* a, unsigned long long* b,
                                     unsigned long long* r, unsigned long long zext_flag,
                                     unsigned long long min_flag)
{
    *a = sign_extend32(*a);
    *b = sign_extend32(*b);
    const long long x = (long long)*a, y = (long long)*b;
    const bool take_a = min_flag ? x < y : x > y;
    *r = mask32_if(take_a ? *a : *b, zext_flag);
    return 0;
}

unsigned long long ki_inst_arith_cmx(unsigned long long* a, unsigned long long* b,
                                     unsigned long long* r, unsigned long long min_flag)
{
    const long long x = (long long)*a, y = (long long)*b;
    const bool take_a = min_flag ? x < y : x > y;
    *r = take_a ? *a : *b;
    return 0;
}

}  // extern "C"
