// The exact floating sum: its 74-bit accumulator word against Boost's
// fixed-width integer, whole sums against MPFR's exact sum where nothing is
// cut off and against a model of the truncations where bits are lost, and
// the rules for zero sums, range and special operands case by case.
#include <gtest/gtest.h>

#include <boost/multiprecision/cpp_int.hpp>
#include <cfloat>
#include <random>

#include "kisim/arith/ki_inst_arith_vfsum.h"
#include "tests/arith/float_operands.h"
#include "tests/arith/float_words.h"
#include "tests/arith/vfsum_model.h"

namespace {

using boost74 = boost::multiprecision::number<boost::multiprecision::cpp_int_backend<
    74, 74, boost::multiprecision::unsigned_magnitude, boost::multiprecision::unchecked, void>>;

// Joins the word from two 64-bit parts. The boost type is unchecked, so arithmetic on it wraps
// modulo 2^74 instead of throwing.
boost74 to_boost(u74 x)
{
    return boost74((unsigned long long)(x.v >> 64)) << 64 | boost74(x.low64());
}

// Shifts 128 random bits right by 0 to 79 places. Shifts below 54 hand the constructor more than
// 74 bits, and the largest leaves 49.
u74 random_u74(std::mt19937_64& rng)
{
    const unsigned __int128 v = (unsigned __int128)rng() << 64 | rng();
    return u74(v >> (rng() % 80));  // small values too
}

TEST(Accumulator, WrapsAndShiftsLikeBoostsFixed74BitInteger)
{
    std::mt19937_64 rng(74);
    for (int n = 0; n < 20000; ++n) {
        const u74 a = random_u74(rng), b = random_u74(rng);
        const unsigned s = (unsigned)(rng() % 90);  // 74 and beyond included
        const boost74 A = to_boost(a), B = to_boost(b);
        ASSERT_EQ(to_boost(a + b), boost74(A + B));
        // Negation is two's complement within 74 bits. For zero, ~A is all ones and adding 1 wraps
        // back to zero.
        ASSERT_EQ(to_boost(-a), boost74(~A + 1));
        ASSERT_EQ(to_boost(a << s), s >= 74 ? boost74(0) : boost74(A << s));
        ASSERT_EQ(to_boost(a >> s), s >= 74 ? boost74(0) : boost74(A >> s));
        // Arithmetic shift: bit 73 copied in, one place at a time.
        boost74 asr = A;
        // After 73 steps every bit equals the original bit 73, so larger counts change nothing
        // more: the result stays all ones or zero.
        for (unsigned k = 0; k < s; ++k)
            asr = (asr >> 1) | (boost74(bit_test(asr, 73) ? 1 : 0) << 73);
        ASSERT_EQ(to_boost(shift_right_arithmetic(a, s)), asr) << s;
        // Asks whether one of the lowest s bits is set: for a = 4 the answer is false at s = 2 and
        // true at s = 3. From 74 on, 1 << s no longer fits the type, so the last term asks for the
        // whole word directly.
        ASSERT_EQ(a.any_below(s), s == 0 ? false : (A & ((boost74(1) << s) - 1)) != 0 || (s >= 74 && A != 0));
    }
}

// Random vectors. spread: exponent range above the vector's lowest
// exponent; 10 keeps every element on one grid, so nothing is cut off.
// cancel_percent: elements that negate an earlier one, so that the small
// remainders and the cut bits decide the sum.
class sum_cases {
public:
    explicit sum_cases(unsigned long long seed) : dbl_(TEST_DBL, seed), sgl_(TEST_SGL, seed + 1) {}

    // dbl_ picks the format, then the generator of that format draws everything else. The spread
    // must stay at least 4 below the format's emax; otherwise low could fall under 1 and give
    // exponents that are zero or negative.
    vfsum_case next(int spread, unsigned cancel_percent)
    {
        vfsum_case c;
        c.single = dbl_.chance(40);
        float_operands& gen = c.single ? sgl_ : dbl_;
        const test_format& f = c.single ? TEST_SGL : TEST_DBL;
        c.rm = (unsigned)gen.below(4);
        c.vl = gen.chance(40) ? 256 : 1 + (unsigned)gen.below(256);
        if (gen.chance(50))
            for (auto& w : c.mask)
                w = gen.bits() | gen.bits();
        // The highest starting exponent for which low + spread still is a finite number's
        // exponent, so the random elements never become infinities or NaNs.
        const long long top = f.emax - spread;
        long long low;
        switch (gen.below(4)) {
        case 0:  // sums near the smallest normal
            low = 1 + (long long)gen.below(4);
            break;
        case 1:  // sums near overflow
            low = top - (long long)gen.below(4);
            break;
        default:
            low = 1 + (long long)gen.below((unsigned long long)top);
        }
        for (unsigned i = 0; i < 256; ++i) {
            // An element is a zero or denormal, an earlier element with its sign flipped, or a
            // fresh number with an exponent from low to low + spread. The first element has
            // nothing earlier to negate.
            unsigned long long w;
            if (gen.chance(6))  // zeros and denormals count as zero
                w = f.pack(gen.below(2), 0, gen.chance(50) ? 0 : gen.fraction());
            else if (i > 0 && gen.chance(cancel_percent))
                w = c.elems[gen.below(i)] ^ (1ull << 63);
            else
                w = f.pack(gen.below(2), (unsigned long long)(low + (long long)gen.below((unsigned long long)spread + 1)),
                           gen.fraction());
            // A single lives in the upper 32 bits; noise below it must not reach the sum.
            if (c.single)
                w |= gen.bits() >> 32;  // lower halves are ignored
            c.elems[i] = w;
        }
        return c;
    }

private:
    float_operands dbl_, sgl_;
};

// Lists only the elements that take part, to make a failing case readable. Element 0 is the top
// bit of the first mask word.
std::string describe(const vfsum_case& c)
{
    std::string s = std::string(c.single ? "single" : "double") + " rm " + std::to_string(c.rm) +
                    " vl " + std::to_string(c.vl) + "\n";
    for (unsigned i = 0; i < c.vl; ++i)
        if ((c.mask[i / 64] >> (63 - i % 64)) & 1)
            s += hex(c.elems[i]) + (i % 4 == 3 ? "\n" : " ");
    return s;
}

void expect_model(const vfsum_case& c, const vfsum_expect& want)
{
    unsigned long long w = 0;
    const unsigned long long flags =
        ki_inst_arith_vfsum(c.elems.data(), c.vl, c.mask.data(), c.single, c.rm, &w);
    // Value and flags are compared as one string, so a failure shows both in hex. ASSERT leaves
    // only this helper; the loop in the calling test goes on with the next case.
    ASSERT_EQ(hex(w) + " " + hex(flags), hex(want.w) + " " + hex(want.flags)) << describe(c);
}

TEST(ExactSum, IsTheCorrectlyRoundedSumWhenEveryElementLiesOnOneGrid)
{
    sum_cases cases(2024);
    for (int n = 0; n < arith_cases(3000); ++n) {
        // A spread of 10 is the limit for a double. The accumulator holds the hidden bit of the
        // largest element at 62, so its last fraction bit is at 62 - 52 = 10, and an element 10
        // exponents lower ends exactly at bit 0.
        const vfsum_case c = cases.next(10, 20);
        expect_model(c, vfsum_exact_model(c));
    }
}

TEST(ExactSum, CutsBitsTowardZeroWhereExponentsLieFarApart)
{
    sum_cases cases(7);
    // Counts the cases in which cutting changes the rounded value. Without this the test could
    // pass on vectors where both models agree.
    int lossy = 0;
    for (int n = 0; n < arith_cases(3000); ++n) {
        // 250 is as far as singles allow: emax 254 leaves 4 as the highest starting exponent, and
        // drawing 3 below that still gives 1.
        const int spread = n % 3 == 0 ? 30 : n % 3 == 1 ? 80 : 250;
        const vfsum_case c = cases.next(spread, 50);
        const vfsum_expect want = vfsum_truncating_model(c);
        lossy += want.w != vfsum_exact_model(c).w;
        expect_model(c, want);
    }
    EXPECT_GT(lossy, 25) << lossy;  // the cuts changed results
}

constexpr unsigned long long W_FLOW = EXC_FUFE | EXC_INEE;
constexpr unsigned long long W_OVER = EXC_FOFE | EXC_INEE;
constexpr unsigned long long W_DNAN = 0xFFF8000000000000ull;
constexpr unsigned long long W_PINF = 0x7FF0000000000000ull;
constexpr unsigned long long W_MINF = 0xFFF0000000000000ull;
constexpr unsigned long long W_PMAX = 0x7FEFFFFFFFFFFFFFull;
constexpr unsigned long long W_MMAX = 0xFFEFFFFFFFFFFFFFull;
constexpr unsigned long long W_MZERO = 1ull << 63;
constexpr unsigned long long W_SNAN = 0x7FF0000000000001ull;
constexpr unsigned long long W_QNAN = 0x7FF8000000000000ull;
constexpr unsigned long long W_PDEN = 0x0000000000000001ull;
constexpr unsigned long long W_MDEN = 0x800FFFFFFFFFFFFFull;

struct sum_row {
    const char* what;
    std::vector<unsigned long long> elems;
    unsigned rm;
    unsigned long long w, flags;
};

unsigned long long sum_of(const std::vector<unsigned long long>& elems, unsigned rm,
                          unsigned long long* flags, bool single = false)
{
    const unsigned long long all[4] = {~0ull, ~0ull, ~0ull, ~0ull};
    // Holds 256 elements, so a longer list would be copied past the end. The unused tail is +0 and
    // is kept out by passing the list's size as vl; if it counted, a sum of only negative zeros
    // would turn into +0.
    std::array<unsigned long long, 256> v{};
    std::copy(elems.begin(), elems.end(), v.begin());
    unsigned long long w = 0;
    *flags = ki_inst_arith_vfsum(v.data(), (unsigned)elems.size(), all, single, rm, &w);
    return w;
}

TEST(ExactSum, ZeroSumsRangeAndSpecialOperands)
{
    // The maximum is just under 2^63 accumulator units, so 32 of them stay under 2^68 and fit the
    // 74-bit word. Overflow is thus decided at the final rounding, where the mode picks infinity
    // or the largest finite number.
    const std::vector<unsigned long long> max32(32, W_PMAX), min32(32, W_MMAX);
    // In the rows about cut bits the grid of 1 has the unit 2^-62. There 2^-70 is cut to zero, so
    // rounding up still gives 1 and only the inexact flag tells of it, while 2^-60 survives and
    // lifts the result to 1 + DBL_EPSILON.
    const sum_row rows[] = {
        {"1 - 1 toward zero", {D(1), D(-1)}, 0, 0, 0},
        {"1 - 1 toward +inf", {D(1), D(-1)}, 1, 0, 0},
        {"1 - 1 toward -inf", {D(1), D(-1)}, 2, W_MZERO, 0},
        {"1 - 1 nearest", {D(1), D(-1)}, 3, 0, 0},
        {"only negative zeros", {W_MZERO, W_MDEN, W_MZERO}, 1, W_MZERO, 0},
        {"only negative zeros, toward -inf", {W_MZERO, W_MDEN}, 2, W_MZERO, 0},
        {"positive and negative zeros", {W_PDEN, W_MZERO}, 3, 0, 0},
        {"positive and negative zeros, toward -inf", {0, W_MZERO}, 2, W_MZERO, 0},
        {"denormals count as zero", {D(2), W_PDEN, W_MDEN}, 3, D(2), 0},
        {"32 maxima toward zero", max32, 0, W_PMAX, W_OVER},
        {"32 maxima nearest", max32, 3, W_PINF, W_OVER},
        {"32 maxima toward -inf", max32, 2, W_PMAX, W_OVER},
        {"32 negative maxima toward +inf", min32, 1, W_MMAX, W_OVER},
        {"32 negative maxima toward -inf", min32, 2, W_MINF, W_OVER},
        {"below the smallest normal", {D(1.5 * DBL_MIN), D(-DBL_MIN)}, 3, 0, W_FLOW},
        {"negative, below the smallest normal", {D(-1.5 * DBL_MIN), D(DBL_MIN)}, 1, W_MZERO, W_FLOW},
        {"tiny before rounding although it rounds to normal",
         {D(2 * DBL_MIN), D(-DBL_MIN * (1 + DBL_EPSILON))}, 1, 0, W_FLOW},
        {"bits far below are cut before rounding up", {D(1), D(0x1p-70)}, 1, D(1), EXC_INEE},
        {"bits within the grid round up", {D(1), D(0x1p-60)}, 1, D(1 + DBL_EPSILON), EXC_INEE},
        {"negative cut toward zero", {D(-1), D(-0x1p-70)}, 2, D(-1), EXC_INEE},
        {"infinity with finite", {D(1), W_PINF, D(-3)}, 3, W_PINF, 0},
        {"negative infinity", {W_MINF, D(1e308), D(1e308), D(1e308)}, 3, W_MINF, 0},
        {"both infinities", {W_PINF, W_MINF}, 3, W_DNAN, EXC_INVE},
        {"quiet NaN before both infinities", {W_PINF, W_MINF, W_QNAN}, 3, W_DNAN, 0},
        {"quiet NaN hides an overflow", {W_PMAX, W_PMAX, W_PMAX, W_QNAN}, 3, W_DNAN, 0},
        {"signalling NaN wins", {W_QNAN, W_PINF, W_SNAN}, 3, W_DNAN, EXC_INVE},
    };
    for (const auto& r : rows) {
        unsigned long long flags = 0;
        const unsigned long long w = sum_of(r.elems, r.rm, &flags);
        EXPECT_EQ(hex(w) + " " + hex(flags), hex(r.w) + " " + hex(r.flags)) << r.what;
    }
}

TEST(ExactSum, SinglesSumTheUpperHalvesOnly)
{
    unsigned long long flags = 0;
    EXPECT_EQ(hex(sum_of({S(1.5f) | 0x12345678, S(2.25f) | 0xFFFFFFFF}, 3, &flags, true)),
              hex(S(3.75f)));
    EXPECT_EQ(flags, 0u);
    const std::vector<unsigned long long> max32(32, S(FLT_MAX));
    EXPECT_EQ(hex(sum_of(max32, 0, &flags, true)), hex(S(FLT_MAX)));
    EXPECT_EQ(flags, W_OVER);
    EXPECT_EQ(hex(sum_of({S(1.0f), 0x7F80000000000000ull}, 0, &flags, true)), "7f80000000000000");
    EXPECT_EQ(hex(sum_of({0x7F80000000000001ull << 0, S(1.0f)}, 0, &flags, true)),
              "7f80000000000000");  // a fraction bit below the single is no NaN
    // Bit 32 is the lowest fraction bit of the single, and the quiet bit 54 is clear, so this is a
    // signalling NaN: the result is the default NaN with the invalid flag.
    EXPECT_EQ(hex(sum_of({0x7F80000100000000ull}, 0, &flags, true)), "ffc0000000000000");
    EXPECT_EQ(flags, EXC_INVE);
}

TEST(ExactSum, MaskedOffAndLaterElementsTakeNoPart)
{
    std::array<unsigned long long, 256> v{};
    v[0] = D(1);
    v[1] = W_SNAN;        // masked off
    v[64] = D(2);
    v[65] = W_MZERO;      // masked off
    v[100] = W_PINF;      // beyond vl
    // Bit 63 of a mask word stands for the first of its 64 elements, so the first two words select
    // elements 0 and 64, and the sum is 1 + 2 = 3.
    const unsigned long long mask[4] = {1ull << 63, 1ull << 63, ~0ull, ~0ull};
    unsigned long long w = 0;
    EXPECT_EQ(ki_inst_arith_vfsum(v.data(), 100, mask, 0, 3, &w), 0u);
    EXPECT_EQ(hex(w), hex(D(3)));

    const unsigned long long none[4] = {};
    // The vector still holds a signalling NaN and an infinity, so zero flags show that the mask
    // keeps them out. Mode 2 is the telling one, as an exact cancellation would give -0 there.
    EXPECT_EQ(ki_inst_arith_vfsum(v.data(), 256, none, 0, 2, &w), 0u);
    EXPECT_EQ(w, 0u);  // no active element: +0 in every mode
}

}  // namespace
