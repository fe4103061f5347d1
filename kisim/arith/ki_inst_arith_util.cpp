// Special-case results and the wide-integer helpers of the arithmetic units.
#include "kisim/arith/ki_inst_arith_util.h"

namespace {

// Turns the action codes of the special-case grids into result fields, and supplies carrying adds,
// a product and shifts for 128- and 256-bit integers. The chk_arithexception functions share
// operandless_result for fixed results; the two that receive operands copy one of them for the
// take actions. The integer helpers build on each other: add32b uses add16b, which uses add8b, and
// mult32byte sums its partial products with add32b. No state is kept between calls.
constexpr unsigned long long DBL_EMAX = 2046;
constexpr unsigned long long DBL_QUIET = 1ull << 51;
constexpr unsigned long long SGL_QUIET = 1ull << 22;
// The top bit of the 112-bit fraction: the low word holds 64 bits, leaving bits 47-0 of the high
// word.
constexpr data16b_t QDR_QUIET = {{1ull << 47, 0}};

// The result of an action that needs no operand (1-6, 9-11) for a format
// whose largest finite exponent is emax; false for the other actions.
bool operandless_result(int action, unsigned long long rm, unsigned long long emax,
                        unsigned long long* sign, unsigned long long* exp, bool* nan,
                        unsigned long long* exc)
{
    *nan = false;
    *exc = 0;
    // The invalid and divide-by-zero cases only add an exception to the plain result they fall
    // into. emax + 1 is the all-ones exponent, for example 2047 for double.
    switch (action) {
    case ACT_INVALID:
        *exc = EXC_INVE;
        [[fallthrough]];
    case ACT_NAN:
        *sign = 1, *exp = emax + 1, *nan = true;
        return true;
    case ACT_DIVZERO_PINF:
        *exc = EXC_DIVE;
        [[fallthrough]];
    case ACT_PINF:
        *sign = 0, *exp = emax + 1;
        return true;
    case ACT_DIVZERO_MINF:
        *exc = EXC_DIVE;
        [[fallthrough]];
    case ACT_MINF:
        *sign = 1, *exp = emax + 1;
        return true;
    case ACT_PZERO:
        *sign = 0, *exp = 0;
        return true;
    case ACT_MZERO:
        *sign = 1, *exp = 0;
        return true;
    // grid_add asks for this when zeros of opposite sign meet; only mode RM_RM makes the result
    // negative.
    case ACT_EXACT_ZERO:
        *sign = rm == RM_RM, *exp = 0;
        return true;
    default:
        return false;
    }
}

}  // namespace

extern "C" {

unsigned long long chk_arithexception(int action, unsigned long long rm, unsigned long long emax,
                                      unsigned long long a_sign, unsigned long long a_exp,
                                      unsigned long long a_frac, unsigned long long b_sign,
                                      unsigned long long b_exp, unsigned long long b_frac,
                                      unsigned long long* sign, unsigned long long* exp,
                                      unsigned long long* frac)
{
    bool nan;
    unsigned long long exc;
    if (operandless_result(action, rm, emax, sign, exp, &nan, &exc)) {
        *frac = nan ? (emax == DBL_EMAX ? DBL_QUIET : SGL_QUIET) : 0;
        return exc;
    }
    if (action == ACT_TAKE_A) {
        *sign = a_sign, *exp = a_exp, *frac = a_frac;
    } else if (action == ACT_TAKE_B) {
        *sign = b_sign, *exp = b_exp, *frac = b_frac;
    }
    // Any other action leaves the outputs as the caller set them, so they need values beforehand.
    return 0;
}

unsigned long long chk_arithexception_quad(int action, unsigned long long rm,
                                           unsigned long long emax, unsigned long long a_sign,
                                           unsigned long long a_exp, data16b_t a_frac,
                                           unsigned long long b_sign, unsigned long long b_exp,
                                           data16b_t b_frac, unsigned long long* sign,
                                           unsigned long long* exp, data16b_t* frac)
{
    bool nan;
    unsigned long long exc;
    if (operandless_result(action, rm, emax, sign, exp, &nan, &exc)) {
        *frac = nan ? QDR_QUIET : data16b_t{{0, 0}};
        return exc;
    }
    if (action == ACT_TAKE_A) {
        *sign = a_sign, *exp = a_exp, *frac = a_frac;
    } else if (action == ACT_TAKE_B) {
        *sign = b_sign, *exp = b_exp, *frac = b_frac;
    }
    return 0;
}

unsigned long long chk_arithexception_fmq(int action, unsigned long long emax,
                                          unsigned long long* sign, unsigned long long* exp,
                                          data16b_t* frac)
{
    if (action < ACT_INVALID || action > ACT_MZERO)
        return 0;
    bool nan;
    unsigned long long exc;
    // The range test above admits only actions that operandless_result handles, so its return
    // value needs no check. The rounding mode passed is arbitrary, as only ACT_EXACT_ZERO reads
    // it.
    operandless_result(action, RM_RZ, emax, sign, exp, &nan, &exc);
    *frac = nan ? QDR_QUIET : data16b_t{{0, 0}};
    return exc;
}

int add8b(unsigned long long a, unsigned long long b, unsigned long long* r)
{
    *r = a + b;
    // An unsigned sum wraps exactly when it ends up below an operand: 2^64 - 1 plus 1 gives 0,
    // hence -1.
    return *r < a ? -1 : 0;
}

int add16b(data16b_t a, data16b_t b, data16b_t* r)
{
    unsigned long long lo, hi;
    const int carry_lo = add8b(a.w[1], b.w[1], &lo);
    int carry_hi = add8b(a.w[0], b.w[0], &hi);
    // At most one of the two high additions can carry: if the first did, hi is at most 2^64 - 2
    // and adding 1 cannot wrap. A single -1 therefore covers both.
    if (carry_lo && add8b(hi, 1, &hi))
        carry_hi = -1;
    r->w[0] = hi;
    r->w[1] = lo;
    return carry_hi;
}

int add32b(data32b_t a, data32b_t b, data32b_t* r)
{
    data16b_t lo, hi;
    const int carry_lo = add16b({{a.w[2], a.w[3]}}, {{b.w[2], b.w[3]}}, &lo);
    int carry_hi = add16b({{a.w[0], a.w[1]}}, {{b.w[0], b.w[1]}}, &hi);
    if (carry_lo && add16b(hi, {{0, 1}}, &hi))
        carry_hi = -1;
    *r = {{hi.w[0], hi.w[1], lo.w[0], lo.w[1]}};
    return carry_hi;
}

// Schoolbook product of four 64 x 64 partial products, accumulated with the
// carrying adds.
int mult32byte(data16b_t a, data16b_t b, data32b_t* r)
{
    data32b_t sum = {{0, 0, 0, 0}};
    for (int i = 0; i < 2; ++i) {      // word 1 - i of a: weight 64 * i
        for (int j = 0; j < 2; ++j) {  // word 1 - j of b: weight 64 * j
            data16b_t p;
            mult16byte(a.w[1 - i], b.w[1 - j], &p);
            // p placed at words 3 - i - j (low) and 2 - i - j (high).
            data32b_t term = {{0, 0, 0, 0}};
            // With i = j = 0 the product fills words 3 and 2, with i = j = 1 words 1 and 0. The
            // full product is below 2^256, so the carry of add32b can be ignored.
            term.w[3 - i - j] = p.w[1];
            term.w[2 - i - j] = p.w[0];
            add32b(sum, term, &sum);
        }
    }
    *r = sum;
    return 0;
}

int sh_16bytesftl(data16b_t* v, unsigned long long count)
{
    const unsigned n = count & 127;
    if (n >= 64) {
        v->w[0] = v->w[1] << (n - 64);
        v->w[1] = 0;
    } else if (n > 0) {
        // The high word must be formed first, while the low word still holds the bits that cross
        // over. n = 0 is kept out because a shift by 64 - 0 would be undefined.
        v->w[0] = v->w[0] << n | v->w[1] >> (64 - n);
        v->w[1] <<= n;
    }
    return 0;
}

int sh_16bytesftr(data16b_t* v, unsigned long long count)
{
    const unsigned n = count & 127;
    if (n >= 64) {
        v->w[1] = v->w[0] >> (n - 64);
        v->w[0] = 0;
    } else if (n > 0) {
        // Mirror case: the low word takes its bits before the high word is shifted.
        v->w[1] = v->w[1] >> n | v->w[0] << (64 - n);
        v->w[0] >>= n;
    }
    return 0;
}

// Words are numbered from the most significant (0) to the least (3).
int sh_32bytesftl(data32b_t* v, unsigned long long count)
{
    // A count of 70 splits into one whole word and 6 bits.
    const unsigned words = (count & 255) / 64, bits = count & 63;
    data32b_t out = {{0, 0, 0, 0}};
    for (unsigned i = 0; i + words < 4; ++i) {
        const unsigned src = i + words;  // moves up by whole words
        out.w[i] = v->w[src] << bits;
        // With bits = 0 the complementary shift would be by 64, which is undefined; past word 3
        // there is nothing to bring in, so zeros remain.
        if (bits && src + 1 < 4)
            out.w[i] |= v->w[src + 1] >> (64 - bits);
    }
    *v = out;
    return 0;
}

int sh_32bytesftr(data32b_t* v, unsigned long long count)
{
    const unsigned words = (count & 255) / 64, bits = count & 63;
    data32b_t out = {{0, 0, 0, 0}};
    for (unsigned i = words; i < 4; ++i) {
        const unsigned src = i - words;  // moves down by whole words
        out.w[i] = v->w[src] >> bits;
        // For count 130 (two words, 2 bits), word 3 becomes old word 1 >> 2 joined with old word 0
        // << 62, and word 2 is old word 0 >> 2 alone.
        if (bits && src > 0)
            out.w[i] |= v->w[src - 1] << (64 - bits);
    }
    *v = out;
    return 0;
}

}  // extern "C"
