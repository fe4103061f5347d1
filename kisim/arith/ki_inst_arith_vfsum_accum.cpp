// The exact floating sum's accumulation: one group of elements aligned and
// added exactly, and the combination of a group sum into the total.
#include <algorithm>

#include "kisim/arith/ki_inst_arith_util.h"
#include "kisim/arith/ki_inst_arith_vfsum.h"

namespace {

// Places between the hidden bit's place in the accumulator (62) and in a
// double's significand (52), plus one: the group exponent is the largest
// element exponent plus this.
constexpr long long GUARD = 11;
// Bits kept below a double's fraction, so a shift of up to 10 loses nothing.
constexpr unsigned LOW_BITS = 10;

struct element_fields {
    unsigned long long sign, exp;  // raw biased exponent
    unsigned long long frac;       // in its own format
    unsigned long long frac52;     // moved to the top of a 52-bit field
    int cls;
};

element_fields unpack_element(unsigned long long v, int single)
{
    element_fields e{};
    e.sign = v >> 63;
    if (single) {
        e.exp = (v >> 55) & 0xFF;
        e.frac = (v >> 32) & 0x7FFFFF;
        e.frac52 = e.frac << 29;
        e.cls = ie3typchksgl(e.sign, e.exp, e.frac);
    } else {
        e.exp = (v >> 52) & 0x7FF;
        e.frac = v & 0xFFFFFFFFFFFFFull;
        e.frac52 = e.frac;
        e.cls = ie3typchkdbl(e.sign, e.exp, e.frac);
    }
    return e;
}

bool counts_as_zero(int cls)
{
    return cls == IE3_PZERO || cls == IE3_MZERO || cls == IE3_PDENORM || cls == IE3_MDENORM;
}

}  // namespace

unsigned long long vfsum_sub(unsigned first, unsigned end, const unsigned long long* elems,
                             unsigned vl, const unsigned long long mask[4], double_ex_t* partial,
                             unsigned long long* classes, int single)
{
    end = std::min(end, vl);
    const unsigned exp_shift = single ? 55 : 52;
    const unsigned long long exp_mask = single ? 0xFF : 0x7FF;

    unsigned long long maxexp = 0;
    for (unsigned i = first; i < end; ++i)
        if (vfsum_active(mask, i))
            maxexp = std::max(maxexp, (elems[i] >> exp_shift) & exp_mask);

    unsigned long long flags = 0;
    u74 sum;
    for (unsigned i = first; i < end; ++i) {
        if (!vfsum_active(mask, i))
            continue;
        const element_fields e = unpack_element(elems[i], single);
        *classes |= 1ull << e.cls;
        if (counts_as_zero(e.cls))
            continue;
        u74 m = u74((e.frac52 | 1ull << 52)) << LOW_BITS;
        const unsigned long long k = maxexp - e.exp;  // (maxexp + G) - (exp + G)
        if (m.any_below(k))
            flags |= EXC_INEE;
        m = m >> k;
        sum = sum + (e.sign ? -m : m);
    }
    *partial = double_ex_t(0, (long long)maxexp + GUARD, sum);
    return flags;
}

unsigned long long fad_ex(double_ex_t* total, const double_ex_t* partial)
{
    const bool total_smaller = total->exponent <= partial->exponent;
    u74 a = total_smaller ? total->mantissa : partial->mantissa;
    const double_ex_t& b = total_smaller ? *partial : *total;
    const unsigned long long d =
        (unsigned long long)(b.exponent - (total_smaller ? total->exponent : partial->exponent));

    const bool lost = a.any_below(d);
    const bool negative = a.negative();
    a = shift_right_arithmetic(a, d);
    // The arithmetic shift rounds toward minus infinity; one back makes it
    // truncate toward zero.
    if (negative && lost)
        a = a + u74(1);

    total->mantissa = a + b.mantissa;
    total->exponent = b.exponent;
    return lost ? EXC_INEE : 0;
}
