// The integer add and subtract units: modular (64-bit, or 32-bit with
// flag32), 32-bit signed and 64-bit signed; the signed ones raise EXC_XOFE.
#include "kisim/arith/ki_arith.h"
#include "kisim/arith/ki_inst_arith_int.h"

using namespace int_unit;

extern "C" {

// A carry out is dropped without an exception: with flag32, 0xFFFFFFFF + 1 stores 0 and returns 0.
unsigned long long ki_inst_arith_add(unsigned long long a, unsigned long long b,
                                     unsigned long long* r, unsigned long long flag32)
{
    *r = mask32_if(a + b, flag32);
    return 0;
}

unsigned long long ki_inst_arith_sub(unsigned long long a, unsigned long long b,
                                     unsigned long long* r, unsigned long long flag32)
{
    *r = mask32_if(a - b, flag32);
    return 0;
}

unsigned long long ki_inst_arith_ads(unsigned long long a, unsigned long long b,
                                     unsigned long long* r, unsigned long long zext_flag)
{
    // Bits 32 and up of a and b may hold anything: they are masked out of s, and the overflow test
    // reads bit 31 alone. 0x7FFFFFFF + 1 gives s = 0x80000000, whose sign differs from both
    // operands, so EXC_XOFE is returned with the wrapped sum stored.
    const unsigned long long s = (a + b) & LOW32;
    *r = extend32(s, zext_flag);
    return add_overflows(a, b, s, 31) ? EXC_XOFE : 0;
}

unsigned long long ki_inst_arith_sbs(unsigned long long a, unsigned long long b,
                                     unsigned long long* r, unsigned long long zext_flag)
{
    const unsigned long long s = (a - b) & LOW32;
    *r = extend32(s, zext_flag);
    return sub_overflows(a, b, s, 31) ? EXC_XOFE : 0;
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
    // The test takes b itself, not its negation, so b = -2^63 needs no special case: 0 - b wraps
    // to -2^63 and is reported.
    return sub_overflows(a, b, *r, 63) ? EXC_XOFE : 0;
}

}  // extern "C"
