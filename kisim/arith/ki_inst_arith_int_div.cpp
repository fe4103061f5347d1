// The integer divide units, quotient or remainder: unsigned, 64-bit signed
// and 32-bit signed. The divisor 0 (EXC_DIVE) is tested first, then the one
// overflowing quotient (EXC_XOFE), so the host division never traps.
#include "kisim/arith/ki_arith.h"
#include "kisim/arith/ki_inst_arith_int.h"

using namespace int_unit;

extern "C" {

unsigned long long ki_inst_arith_div(unsigned long long a, unsigned long long b,
                                     unsigned long long* r, unsigned long long flag32,
                                     unsigned long long rem_flag)
{
    // Masking comes before the zero test, so with flag32 a divisor of 0x100000000 counts as 0 and
    // returns EXC_DIVE.
    a = mask32_if(a, flag32);
    b = mask32_if(b, flag32);
    if (b == 0) {
        *r = 0;
        return EXC_DIVE;
    }
    *r = rem_flag ? a % b : a / b;
    return 0;
}

unsigned long long ki_inst_arith_dvx(unsigned long long* a, unsigned long long* b,
                                     unsigned long long* r, unsigned long long rem_flag)
{
    const long long x = (long long)*a, y = (long long)*b;
    if (y == 0) {
        *r = 0;
        return EXC_DIVE;
    }
    // 2^63 does not fit in a signed 64-bit word, and C++ leaves both x / y and x % y undefined
    // here. The exception is raised for the remainder too, although its stored value, 0, is exact.
    if (x == (long long)(1ull << 63) && y == -1) {
        *r = rem_flag ? 0 : 1ull << 63;
        return EXC_XOFE;
    }
    *r = (unsigned long long)(rem_flag ? x % y : x / y);
    return 0;
}

// The sign-extended operands are written back through a and b, even when the call ends in an
// exception.
unsigned long long ki_inst_arith_dvs(unsigned long long* a, unsigned long long* b,
                                     unsigned long long* r, unsigned long long zext_flag,
                                     unsigned long long rem_flag)
{
    *a = sign_extend32(*a);
    *b = sign_extend32(*b);
    const long long x = (long long)*a, y = (long long)*b;
    if (y == 0) {
        *r = 0;
        return EXC_DIVE;
    }
    // The operands are already 64 bits wide, so the host could form 2^31; this test is what
    // reports that the quotient exceeds 32-bit signed range.
    if (x == -0x80000000ll && y == -1) {
        *r = rem_flag ? 0 : extend32(0x80000000ull, zext_flag);
        return EXC_XOFE;
    }
    *r = extend32((unsigned long long)(rem_flag ? x % y : x / y), zext_flag);
    return 0;
}

}  // extern "C"
