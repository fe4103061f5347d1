// The models compute with MPFR numbers of ample precision; the truncations
// are mpfr_trunc on the scaled value, the final rounding mpfr_set in the
// target precision. Nothing here shares code with the unit.
#include "tests/arith/vfsum_model.h"

#include <mpfr.h>

#include <vector>

#include "kisim/ki_exception.h"
#include "tests/arith/float_words.h"

namespace {

constexpr mpfr_prec_t WIDE = 2400;  // every double sum is exact

struct format {
    int precision, bias, emax;
    unsigned long long max_word, inf_word, nan_word;
};
constexpr format DBL{53, 1023, 2046, 0x7FEFFFFFFFFFFFFFull, 0x7FF0000000000000ull,
                     0xFFF8000000000000ull};
constexpr format SGL{24, 127, 254, 0x7F7FFFFF00000000ull, 0x7F80000000000000ull,
                     0xFFC0000000000000ull};

struct mp {
    mpfr_t v;
    mp() { mpfr_init2(v, WIDE), mpfr_set_zero(v, 1); }
    ~mp() { mpfr_clear(v); }
    mp(const mp&) = delete;
    mp& operator=(const mp&) = delete;
};

bool active(const vfsum_case& c, unsigned i)
{
    return i < c.vl && ((c.mask[i / 64] >> (63 - i % 64)) & 1);
}

int raw_exponent(const vfsum_case& c, unsigned long long w)
{
    return c.single ? (int)((w >> 55) & 0xFF) : (int)((w >> 52) & 0x7FF);
}

bool is_special(const vfsum_case& c, unsigned long long w)
{
    return raw_exponent(c, w) == (c.single ? 255 : 2047);
}

bool counts_as_zero(const vfsum_case& c, unsigned long long w)
{
    return raw_exponent(c, w) == 0;
}

void set_element(mpfr_t x, const vfsum_case& c, unsigned long long w)
{
    if (counts_as_zero(c, w))
        mpfr_set_zero(x, 1);
    else
        mpfr_set_d(x, c.single ? (double)as_float(w) : as_double(w), MPFR_RNDN);
}

// Cuts x toward zero to a multiple of 2^unit_exp; true when that changed it.
bool truncate_to(mpfr_t x, long unit_exp)
{
    mp t;
    mpfr_mul_2si(t.v, x, -unit_exp, MPFR_RNDN);
    mpfr_trunc(t.v, t.v);
    mpfr_mul_2si(t.v, t.v, unit_exp, MPFR_RNDN);
    const bool changed = mpfr_cmp(t.v, x) != 0;
    mpfr_set(x, t.v, MPFR_RNDN);
    return changed;
}

mpfr_rnd_t mpfr_mode(unsigned rm)
{
    static const mpfr_rnd_t modes[] = {MPFR_RNDZ, MPFR_RNDU, MPFR_RNDD, MPFR_RNDN};
    return modes[rm];
}

// NaNs and infinities decide alone: true with *e set when one is active.
bool special_result(const vfsum_case& c, const format& f, vfsum_expect* e)
{
    bool snan = false, qnan = false, pinf = false, minf = false;
    const unsigned quiet_bit = c.single ? 54 : 51;
    for (unsigned i = 0; i < 256; ++i) {
        const unsigned long long w = c.elems[i];
        if (!active(c, i) || !is_special(c, w))
            continue;
        const unsigned long long frac = c.single ? (w >> 32) & 0x7FFFFF : w & ((1ull << 52) - 1);
        if (frac == 0)
            (w >> 63 ? minf : pinf) = true;
        else
            ((w >> quiet_bit) & 1 ? qnan : snan) = true;
    }
    if (snan)
        *e = {f.nan_word, EXC_INVE};
    else if (qnan)
        *e = {f.nan_word, 0};
    else if (pinf && minf)
        *e = {f.nan_word, EXC_INVE};
    else if (pinf || minf)
        *e = {f.inf_word | (minf ? 1ull << 63 : 0), 0};
    else
        return false;
    return true;
}

// A sum of only zeros has the sign IEEE addition gives it; so has an exact
// cancellation of nonzero elements.
unsigned long long zero_result(const vfsum_case& c)
{
    bool plus = false, minus = false, other = false;
    for (unsigned i = 0; i < 256; ++i) {
        if (!active(c, i))
            continue;
        if (!counts_as_zero(c, c.elems[i]))
            other = true;
        else
            (c.elems[i] >> 63 ? minus : plus) = true;
    }
    const unsigned long long rounding_zero = c.rm == 2 ? 1ull << 63 : 0;
    if (other || (plus && minus))
        return rounding_zero;
    return minus ? 1ull << 63 : 0;
}

vfsum_expect round_sum(const vfsum_case& c, const format& f, mpfr_t sum, unsigned long long flags)
{
    if (mpfr_zero_p(sum))
        return {zero_result(c), flags};
    const unsigned long long sign = mpfr_signbit(sum) ? 1ull << 63 : 0;
    // Tiny before rounding: below 2^(1 - bias).
    if (mpfr_get_exp(sum) - 1 + f.bias < 1)
        return {sign, flags | EXC_FUFE | EXC_INEE};
    mpfr_t r;
    mpfr_init2(r, f.precision);
    if (mpfr_set(r, sum, mpfr_mode(c.rm)) != 0)
        flags |= EXC_INEE;
    vfsum_expect e{};
    if (mpfr_get_exp(r) - 1 + f.bias > f.emax) {
        const bool to_max = c.rm == 0 || (c.rm == 1 && sign) || (c.rm == 2 && !sign);
        e = {(to_max ? f.max_word : f.inf_word) | sign, flags | EXC_FOFE | EXC_INEE};
    } else {
        const double d = mpfr_get_d(r, MPFR_RNDN);
        e = {c.single ? word_of((float)d) : word_of(d), flags};
    }
    mpfr_clear(r);
    return e;
}

}  // namespace

vfsum_expect vfsum_exact_model(const vfsum_case& c)
{
    const format& f = c.single ? SGL : DBL;
    vfsum_expect e{};
    if (special_result(c, f, &e))
        return e;
    mp sum, x;
    for (unsigned i = 0; i < 256; ++i)
        if (active(c, i)) {
            set_element(x.v, c, c.elems[i]);
            mpfr_add(sum.v, sum.v, x.v, MPFR_RNDN);
        }
    return round_sum(c, f, sum.v, 0);
}

vfsum_expect vfsum_truncating_model(const vfsum_case& c)
{
    const format& f = c.single ? SGL : DBL;
    vfsum_expect e{};
    if (special_result(c, f, &e))
        return e;
    // A group's grid: one unit is 2^-62 of its largest element's power of
    // two (the accumulator holds the hidden bit at 62).
    const auto unit = [&](int maxexp) { return (long)maxexp - f.bias - 62; };

    bool lost = false;
    mp total, group, x;
    int total_exp = -1;  // no grid yet: the first group's takes over
    for (unsigned g = 0; g < 8; ++g) {
        int maxexp = 0;
        for (unsigned i = 32 * g; i < 32 * g + 32; ++i)
            if (active(c, i) && raw_exponent(c, c.elems[i]) > maxexp)
                maxexp = raw_exponent(c, c.elems[i]);
        mpfr_set_zero(group.v, 1);
        for (unsigned i = 32 * g; i < 32 * g + 32; ++i)
            if (active(c, i)) {
                set_element(x.v, c, c.elems[i]);
                lost |= truncate_to(x.v, unit(maxexp));
                mpfr_add(group.v, group.v, x.v, MPFR_RNDN);
            }
        if (maxexp >= total_exp) {
            lost |= truncate_to(total.v, unit(maxexp));
            total_exp = maxexp;
        } else {
            lost |= truncate_to(group.v, unit(total_exp));
        }
        mpfr_add(total.v, total.v, group.v, MPFR_RNDN);
    }
    return round_sum(c, f, total.v, lost ? EXC_INEE : 0);
}
