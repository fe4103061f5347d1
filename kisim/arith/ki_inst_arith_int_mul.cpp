// The integer multiply units: modular, 32 x 32 to 64 bits, 32-bit signed
// and 64-bit signed; the signed ones raise EXC_XOFE.
#include "kisim/arith/ki_arith.h"
#include "kisim/arith/ki_inst_arith_int.h"
#include "kisim/arith/ki_inst_arith_util.h"

using namespace int_unit;

extern "C" {

// The low bits of a product are the same for signed and unsigned operands, so one unit serves
// both.
unsigned long long ki_inst_arith_mpy(unsigned long long a, unsigned long long b,
                                     unsigned long long* r, unsigned long long flag32)
{
    *r = mask32_if(a * b, flag32);
    return 0;
}

// Two 32-bit signed factors give a magnitude of at most 2^62, so the 64-bit product cannot
// overflow.
unsigned long long ki_inst_arith_mpd(unsigned long long a, unsigned long long b,
                                     unsigned long long* r)
{
    *r = (unsigned long long)((long long)sign_extend32(a) * (long long)sign_extend32(b));
    return 0;
}

unsigned long long ki_inst_arith_mps(unsigned long long a, unsigned long long b,
                                     unsigned long long* r, unsigned long long zext_flag)
{
    const long long x = (long long)sign_extend32(a), y = (long long)sign_extend32(b);
    unsigned long long magnitude;
    mult8byte(x < 0 ? -x : x, y < 0 ? -y : y, &magnitude);  // below 2^62
    // The multiply worked on magnitudes; the sign goes back on when exactly one factor was
    // negative.
    const long long p = (x < 0) != (y < 0) ? -(long long)magnitude : (long long)magnitude;
    *r = extend32((unsigned long long)p, zext_flag);
    return p < -0x80000000ll || p > 0x7FFFFFFFll ? EXC_XOFE : 0;
}

unsigned long long ki_inst_arith_mpx(unsigned long long a, unsigned long long b,
                                     unsigned long long* r)
{
    // Negating -2^63 wraps to the same bits, which read as unsigned are the right magnitude, 2^63.
    const bool a_neg = a >> 63, b_neg = b >> 63;
    data16b_t p;
    mult16byte(a_neg ? -a : a, b_neg ? -b : b, &p);
    if (a_neg != b_neg) {  // 128-bit two's complement
        p.w[0] = ~p.w[0];
        p.w[1] = ~p.w[1];
        add16b(p, {{0, 1}}, &p);
    }
    *r = p.w[1];
    const unsigned long long sign_copies = (unsigned long long)((long long)p.w[1] >> 63);
    // The product fits when the high word merely repeats the sign of the low one. 2^62 * 2 leaves
    // w[0] = 0 but a low word with bit 63 set, so it overflows; -2^62 * 2 leaves w[0] all ones and
    // fits.
    return p.w[0] != sign_copies ? EXC_XOFE : 0;
}

}  // extern "C"
