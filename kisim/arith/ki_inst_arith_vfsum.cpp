// The exact floating sum of a vector's active elements: eight groups summed
// exactly and combined, one rounding, then the rules for zero sums, range
// and special operands.
#include <cassert>
#include <type_traits>

#include "kisim/arith/ki_inst_arith_float.h"
#include "kisim/arith/ki_inst_arith_vfsum.h"

namespace {

constexpr unsigned long long PLUS_ZERO = 0;
constexpr unsigned long long MINUS_ZERO = SIGN_BIT;

// Which zeros were seen among the active elements, as the sum of an all-zero
// vector has no sign of its own.
enum zero_sign_t : unsigned {
    SEEN_PLUS_ZERO = 1,   // +0 or a positive denormal
    SEEN_MINUS_ZERO = 2,  // -0 or a negative denormal
    SEEN_OTHER = 4,
};

unsigned zero_signs(const unsigned long long* elems, unsigned vl, const unsigned long long mask[4],
                    int single)
{
    const unsigned long long sign_exp = single ? 0xFF80000000000000ull : 0xFFF0000000000000ull;
    unsigned z = 0;
    for (unsigned i = 0; i < vl; ++i) {
        if (!vfsum_active(mask, i))
            continue;
        const unsigned long long top = elems[i] & sign_exp;
        z |= top == 0 ? SEEN_PLUS_ZERO : top == SIGN_BIT ? SEEN_MINUS_ZERO : SEEN_OTHER;
    }
    return z;
}

unsigned long long exact_zero(unsigned long long rm)
{
    return rm == RM_RM ? MINUS_ZERO : PLUS_ZERO;
}

unsigned long long zero_sum(unsigned z, bool exact, unsigned long long w, unsigned long long rm)
{
    if (z & SEEN_OTHER)
        return exact && w == 0 ? exact_zero(rm) : w;
    if (z == SEEN_MINUS_ZERO)
        return MINUS_ZERO;
    if (z == (SEEN_PLUS_ZERO | SEEN_MINUS_ZERO))
        return exact_zero(rm);
    return PLUS_ZERO;  // no active element, or only positive zeros
}

template <class F>
unsigned long long out_of_range(unsigned long long w, unsigned long long flags,
                                unsigned long long rm)
{
    if (flags & EXC_FUFE)
        return w & SIGN_BIT;
    if (flags & EXC_FOFE)
        return overflow_result<F>(w >> 63, rm);
    return w;
}

// NaNs and infinities among the elements: the result and the arithmetic
// bits that replace the sum's; false when none was seen.
template <class F>
bool special_sum(unsigned long long classes, unsigned long long* w, unsigned long long* arith)
{
    const auto seen = [classes](int cls) { return (classes >> cls) & 1; };
    if (seen(IE3_SNAN)) {
        *w = default_nan<F>;
        *arith = EXC_INVE;
    } else if (seen(IE3_QNAN)) {
        *w = default_nan<F>;
        *arith = 0;
    } else if (seen(IE3_PINF) && seen(IE3_MINF)) {
        *w = default_nan<F>;
        *arith = EXC_INVE;
    } else if (seen(IE3_PINF) || seen(IE3_MINF)) {
        *w = infinity<F>(seen(IE3_MINF));
        *arith = 0;
    } else {
        return false;
    }
    return true;
}

template <class F>
unsigned long long vfsum(const unsigned long long* elems, unsigned vl,
                         const unsigned long long mask[4], unsigned long long rm,
                         unsigned long long* r)
{
    constexpr int single = std::is_same_v<F, fmt_sgl>;
    unsigned long long flags = 0, classes = 0;
    double_ex_t total(0, 0, u74());
    for (unsigned g = 0; g < VFSUM_GROUPS; ++g) {
        double_ex_t partial;
        flags |= vfsum_sub(g * VFSUM_GROUP, (g + 1) * VFSUM_GROUP, elems, vl, mask, &partial,
                           &classes, single);
        flags |= fad_ex(&total, &partial);
    }
    const bool exact = total.mantissa.is_zero();
    unsigned long long w = vfsum_repack(total, single, (int)rm, &flags);

    w = zero_sum(zero_signs(elems, vl, mask, single), exact, w, rm);
    w = out_of_range<F>(w, flags, rm);
    unsigned long long arith = 0;
    if (special_sum<F>(classes, &w, &arith))
        flags = (flags & ~EXC_ARITH_MASK) | arith;
    *r = w;
    return flags;
}

}  // namespace

extern "C" unsigned long long ki_inst_arith_vfsum(const unsigned long long* elems, unsigned vl,
                                                  const unsigned long long mask[4],
                                                  unsigned long long single, unsigned long long rm,
                                                  unsigned long long* r)
{
    assert(vl <= VFSUM_GROUPS * VFSUM_GROUP && "vector length out of range");
    if (vl > VFSUM_GROUPS * VFSUM_GROUP)
        vl = VFSUM_GROUPS * VFSUM_GROUP;
    return single ? vfsum<fmt_sgl>(elems, vl, mask, rm, r)
                  : vfsum<fmt_dbl>(elems, vl, mask, rm, r);
}
