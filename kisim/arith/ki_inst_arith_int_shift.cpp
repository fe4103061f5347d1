// The shift units, count first: logical, arithmetic, double-word, and the
// arithmetic left shifts that raise EXC_XOFE when the value no longer fits.
#include "kisim/arith/ki_arith.h"
#include "kisim/arith/ki_inst_arith_int.h"

using namespace int_unit;

namespace {

// Whether any of the n bits that a left shift by n pushes out above bit top
// differs from the new bit top: the value then no longer fits as signed.
bool shift_overflows(unsigned long long v, unsigned n, unsigned top)
{
    if (n == 0)
        return false;
    // Bits top .. top - n of v must all equal.
    const unsigned long long span = v >> (top - n) & ((2ull << n) - 1);
    return span != 0 && span != (2ull << n) - 1;
}

}  // namespace

extern "C" {

unsigned long long ki_inst_arith_sll(unsigned long long count, unsigned long long value,
                                     unsigned long long* r)
{
    *r = value << (count & 63);
    return 0;
}

unsigned long long ki_inst_arith_srl(unsigned long long count, unsigned long long value,
                                     unsigned long long* r)
{
    *r = value >> (count & 63);
    return 0;
}

unsigned long long ki_inst_arith_sra(unsigned long long* count, unsigned long long* value,
                                     unsigned long long* r, unsigned long long zext_flag)
{
    *value = sign_extend32(*value);
    *r = mask32_if((unsigned long long)((long long)*value >> (*count & 31)), zext_flag);
    return 0;
}

unsigned long long ki_inst_arith_srax(unsigned long long count, unsigned long long value,
                                      unsigned long long* r)
{
    *r = (unsigned long long)((long long)value >> (count & 63));
    return 0;
}

unsigned long long ki_inst_arith_sld(unsigned long long count, unsigned long long fill,
                                     unsigned long long value, unsigned long long* r)
{
    const unsigned n = count & 127;
    if (n == 0)
        *r = value;
    else if (n < 64)
        *r = value << n | fill >> (64 - n);
    else
        *r = fill << (n - 64);
    return 0;
}

unsigned long long ki_inst_arith_srd(unsigned long long count, unsigned long long fill,
                                     unsigned long long value, unsigned long long* r)
{
    const unsigned n = count & 127;
    if (n == 0)
        *r = value;
    else if (n < 64)
        *r = value >> n | fill << (64 - n);
    else
        *r = fill >> (n - 64);
    return 0;
}

unsigned long long ki_inst_arith_sla(unsigned long long count, unsigned long long value,
                                     unsigned long long* r, unsigned long long zext_flag)
{
    const unsigned n = count & 31;
    const unsigned long long v = value & LOW32;
    *r = extend32((v << n) & LOW32, zext_flag);
    return shift_overflows(v, n, 31) ? EXC_XOFE : 0;
}

unsigned long long ki_inst_arith_slax(unsigned long long count, unsigned long long value,
                                      unsigned long long* r)
{
    const unsigned n = count & 63;
    *r = value << n;
    return shift_overflows(value, n, 63) ? EXC_XOFE : 0;
}

}  // extern "C"
