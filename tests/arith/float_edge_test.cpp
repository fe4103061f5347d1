// Edge cases of the floating units as tables, and every pair of operand
// classes through every unit in every rounding mode against the host.
#include <gtest/gtest.h>

#include <bit>
#include <cstdio>
#include <string>
#include <vector>

#include "kisim/arith/ki_arith.h"
#include "tests/arith/compare_reference.h"
#include "tests/arith/float_words.h"

namespace {

// Checks the arithmetic units for the result word and the exception mask together, in rounding
// modes 0 to 3. The first test walks a table whose expected words are written out by hand, the
// second checks that the single units give the same answer whatever fills the low half of their
// operands. The grid test builds words of each operand class with class_members and compares the
// units with host_dbl, host_sgl, expected_compare and expected_maxmin. The table pins down
// individual rules, while the grid covers combinations that nobody listed. The tests share
// constants and the binary_unit signature but no mutable state, so they can run in any order.
constexpr unsigned long long SIGN = 1ull << 63;
// Underflow and overflow rows expect the inexact flag as well, because the delivered zero,
// infinity or largest finite value differs from the exact result.
constexpr unsigned long long FUFE_INEE = EXC_FUFE | EXC_INEE;
constexpr unsigned long long FOFE_INEE = EXC_FOFE | EXC_INEE;

// Double words.
constexpr unsigned long long DNAN = 0xFFF8000000000000ull;   // default NaN
// Positive and with a payload, so it differs from DNAN in both sign and fraction. A unit that
// passed its operand through instead of delivering the default NaN would fail the comparison.
constexpr unsigned long long DQNAN = 0x7FF8000000000123ull;  // positive quiet NaN
// The exponent is all ones and the fraction is nonzero with its top bit, bit 51, clear; that clear
// bit makes the NaN signalling.
constexpr unsigned long long DSNAN = 0x7FF0000000000001ull;
constexpr unsigned long long DINF = 0x7FF0000000000000ull;
// The word just below DINF: adding 1 carries through the whole fraction into the exponent and
// gives 0x7FF0000000000000.
constexpr unsigned long long DMAX = 0x7FEFFFFFFFFFFFFFull;
constexpr unsigned long long DMIN = 0x0010000000000000ull;   // smallest normal
constexpr unsigned long long DDEN = 0x000FF00000000001ull;   // a denormal
// Single words.
constexpr unsigned long long SNAN_DEFAULT = 0xFFC0000000000000ull;
// A single sits in bits 63-32, so this is the 32-bit pattern 0x7FC00001: quiet bit 54 set, plus
// the lowest fraction bit, bit 32.
constexpr unsigned long long SQNAN = 0x7FC0000100000000ull;
constexpr unsigned long long SSNAN = 0x7F80000100000000ull;
constexpr unsigned long long SINF = 0x7F80000000000000ull;
constexpr unsigned long long SMIN = 0x0080000000000000ull;
// The lowest fraction bit of a single, with a zero exponent field: the smallest single denormal.
constexpr unsigned long long SDEN = 0x0000000100000000ull;

// Takes two operand words, stores the result through the pointer, takes the rounding mode last and
// returns the exception mask. One signature lets a table row or an array name any unit.
typedef unsigned long long (*binary_unit)(unsigned long long, unsigned long long,
                                          unsigned long long*, unsigned long long);

// The fcm units take an extra selector before the rounding mode, 0 for maximum and 1 for minimum.
// Fixing it here makes them fit binary_unit.
unsigned long long fmax_d(unsigned long long a, unsigned long long b, unsigned long long* r,
                          unsigned long long rm)
{
    return ki_inst_arith_fcmdbl(a, b, r, 0, rm);
}
unsigned long long fmin_d(unsigned long long a, unsigned long long b, unsigned long long* r,
                          unsigned long long rm)
{
    return ki_inst_arith_fcmdbl(a, b, r, 1, rm);
}
unsigned long long fmax_s(unsigned long long a, unsigned long long b, unsigned long long* r,
                          unsigned long long rm)
{
    return ki_inst_arith_fcmsgl(a, b, r, 0, rm);
}

struct edge_case {
    const char* what;
    binary_unit unit;
    unsigned long long a, b;
    // A case whose result depends on the mode is split into rows with disjoint masks, as with +0 +
    // -0, which gives -0 in mode 2 and +0 in the others.
    unsigned modes;  // bit m set: the case holds in rounding mode m
    // The mask is compared for equality, so an extra flag fails a row just as a missing one does.
    unsigned long long r, exc;
};

constexpr unsigned ALL = 0xF;
// M(2) is 4, so ALL & ~M(2) is 0xB: modes 0, 1 and 3.
constexpr unsigned M(unsigned m) { return 1u << m; }

// Mode 0 rounds toward zero, 1 up, 2 down and 3 to nearest. DMIN | 1ull << 51 is 1.5 times the
// smallest normal, since the shift binds tighter than the or. Subtracting DMIN leaves half of it,
// which add flushes to zero with underflow, while compare answers with a signed infinity and no
// flag, so the order of the operands stays visible. Compare also stays silent on inexact and
// overflowing differences. Maximum and minimum return the second operand when two zeros differ
// only in sign, and a number when the other operand is a quiet NaN.
const edge_case EDGE_CASES[] = {
    // Zero sums and exact cancellation.
    {"+0 + -0", ki_inst_arith_faddbl, 0, SIGN, ALL & ~M(2), 0, 0},
    {"+0 + -0 down", ki_inst_arith_faddbl, 0, SIGN, M(2), SIGN, 0},
    {"1 + -1", ki_inst_arith_faddbl, D(1.0), D(-1.0), ALL & ~M(2), 0, 0},
    {"1 + -1 down", ki_inst_arith_faddbl, D(1.0), D(-1.0), M(2), SIGN, 0},
    {"1 + -1 single", ki_inst_arith_fadsgl, S(1.0f), S(-1.0f), M(2), SIGN, 0},
    // Denormals are zeros: the normal comes back unchanged, silently.
    {"x + denormal", ki_inst_arith_faddbl, D(1.5), DDEN, ALL, D(1.5), 0},
    {"x + -denormal", ki_inst_arith_faddbl, D(-1.5), DDEN | SIGN, ALL, D(-1.5), 0},
    {"-0 + x", ki_inst_arith_faddbl, SIGN, D(3.0), ALL, D(3.0), 0},
    {"denormal + -denormal", ki_inst_arith_faddbl, DDEN, DDEN | SIGN, M(3), 0, 0},
    // Infinities and NaNs.
    {"inf + -inf", ki_inst_arith_faddbl, DINF, DINF | SIGN, ALL, DNAN, EXC_INVE},
    {"inf + qnan", ki_inst_arith_faddbl, DINF, DQNAN, ALL, DNAN, 0},
    {"snan + qnan", ki_inst_arith_faddbl, DSNAN, DQNAN, ALL, DNAN, EXC_INVE},
    {"qnan + snan", ki_inst_arith_faddbl, DQNAN, DSNAN, ALL, DNAN, EXC_INVE},
    {"qnan * 1 single", ki_inst_arith_fmpsgl, SQNAN, S(1.0f), ALL, SNAN_DEFAULT, 0},
    {"snan / 1 single", ki_inst_arith_fdvsgl, SSNAN, S(1.0f), ALL, SNAN_DEFAULT, EXC_INVE},
    // Far apart: the larger operand, rounded by the sticky bit alone.
    {"1 + 2^-70 up", ki_inst_arith_faddbl, D(1.0), D(0x1p-70), M(1), D(1.0) + 1, EXC_INEE},
    {"1 + 2^-70 near", ki_inst_arith_faddbl, D(1.0), D(0x1p-70), M(3), D(1.0), EXC_INEE},
    {"1 + 2^-40 up single", ki_inst_arith_fadsgl, S(1.0f), S(0x1p-40f), M(1), S(1.0f) + (1ull << 32),
     EXC_INEE},
    // A difference below the smallest normal: a signed zero, never a denormal.
    {"1.5min - min", ki_inst_arith_faddbl, DMIN | 1ull << 51, DMIN | SIGN, ALL, 0, FUFE_INEE},
    {"min - 1.5min", ki_inst_arith_faddbl, DMIN, DMIN | 1ull << 51 | SIGN, ALL, SIGN, FUFE_INEE},
    {"tiny product up", ki_inst_arith_fmpdbl, DMIN, D(0.75), M(1), 0, FUFE_INEE},
    {"min * min", ki_inst_arith_fmpdbl, DMIN, DMIN | SIGN, ALL, SIGN, FUFE_INEE},
    {"min * min single", ki_inst_arith_fmpsgl, SMIN, SMIN, ALL, 0, FUFE_INEE},
    // Overflow by mode.
    {"max + max rz", ki_inst_arith_faddbl, DMAX, DMAX, M(0) | M(2), DMAX, FOFE_INEE},
    {"max + max up", ki_inst_arith_faddbl, DMAX, DMAX, M(1) | M(3), DINF, FOFE_INEE},
    {"-max * 2 up", ki_inst_arith_fmpdbl, DMAX | SIGN, D(2.0), M(1), DMAX | SIGN, FOFE_INEE},
    {"-max * 2 down", ki_inst_arith_fmpdbl, DMAX | SIGN, D(2.0), M(2), DINF | SIGN, FOFE_INEE},
    {"max / 0.5 down", ki_inst_arith_fdvdbl, DMAX, D(0.5), M(2), DMAX, FOFE_INEE},
    // Division and multiplication specials.
    {"x / +0", ki_inst_arith_fdvdbl, D(-3.0), 0, ALL, DINF | SIGN, EXC_DIVE},
    {"x / -0", ki_inst_arith_fdvdbl, D(-3.0), SIGN, ALL, DINF, EXC_DIVE},
    {"x / denormal", ki_inst_arith_fdvdbl, D(3.0), DDEN, ALL, DINF, EXC_DIVE},
    {"0 / 0", ki_inst_arith_fdvdbl, 0, SIGN, ALL, DNAN, EXC_INVE},
    {"inf / inf", ki_inst_arith_fdvdbl, DINF, DINF | SIGN, ALL, DNAN, EXC_INVE},
    {"inf * denormal", ki_inst_arith_fmpdbl, DINF, DDEN, ALL, DNAN, EXC_INVE},
    {"-0 * x", ki_inst_arith_fmpdbl, SIGN, D(2.0), ALL, SIGN, 0},
    {"x / -inf", ki_inst_arith_fdvdbl, D(2.0), DINF | SIGN, ALL, SIGN, 0},
    {"6 / 3", ki_inst_arith_fdvdbl, D(6.0), D(3.0), ALL, D(2.0), 0},
    {"1 / 3 near", ki_inst_arith_fdvdbl, D(1.0), D(3.0), M(3), 0x3FD5555555555555ull, EXC_INEE},
    {"1 / 3 up", ki_inst_arith_fdvdbl, D(1.0), D(3.0), M(1), 0x3FD5555555555556ull, EXC_INEE},
    {"2 / 3 near", ki_inst_arith_fdvdbl, D(2.0), D(3.0), M(3), 0x3FE5555555555555ull, EXC_INEE},
    {"1 / 3 single", ki_inst_arith_fdvsgl, S(1.0f), S(3.0f), M(3), 0x3EAAAAAB00000000ull, EXC_INEE},
    // Compare.
    {"fcp(1, 2)", ki_inst_arith_fcpdbl, D(1.0), D(2.0), ALL, D(-1.0), 0},
    {"fcp(2, 1)", ki_inst_arith_fcpdbl, D(2.0), D(1.0), ALL, D(1.0), 0},
    {"fcp(x, x)", ki_inst_arith_fcpdbl, D(0.1), D(0.1), ALL & ~M(2), 0, 0},
    {"fcp(x, x) down", ki_inst_arith_fcpdbl, D(0.1), D(0.1), M(2), SIGN, 0},
    {"fcp inexact", ki_inst_arith_fcpdbl, D(1.0), D(0x1p-60), M(3), D(1.0), 0},
    {"fcp(qnan, 1)", ki_inst_arith_fcpdbl, DQNAN, D(1.0), ALL, DNAN, EXC_INVE},
    {"fcp(1, qnan) single", ki_inst_arith_fcpsgl, S(1.0f), SQNAN, ALL, SNAN_DEFAULT, EXC_INVE},
    {"fcp tiny difference", ki_inst_arith_fcpdbl, DMIN, DMIN | 1ull << 51, ALL, DINF | SIGN, 0},
    {"fcp tiny single", ki_inst_arith_fcpsgl, SMIN | 1ull << 54, SMIN, ALL, SINF, 0},
    {"fcp(inf, inf)", ki_inst_arith_fcpdbl, DINF, DINF, ALL & ~M(2), 0, 0},
    {"fcp(-inf, -inf) down", ki_inst_arith_fcpdbl, DINF | SIGN, DINF | SIGN, M(2), SIGN, 0},
    {"fcp(inf, 5)", ki_inst_arith_fcpdbl, DINF, D(5.0), ALL, DINF, 0},
    {"fcp(-inf, inf)", ki_inst_arith_fcpdbl, DINF | SIGN, DINF, ALL, DINF | SIGN, 0},
    {"fcp(max, -max)", ki_inst_arith_fcpdbl, DMAX, DMAX | SIGN, M(3), DINF, 0},
    {"fcp denormals", ki_inst_arith_fcpdbl, DDEN, DDEN + 5, M(3), 0, 0},
    // Maximum and minimum.
    {"max(+0, -0)", fmax_d, 0, SIGN, ALL, SIGN, 0},
    {"min(-0, +0)", fmin_d, SIGN, 0, ALL, 0, 0},
    {"max(+0, +0)", fmax_d, 0, 0, ALL, 0, 0},
    {"max(qnan, 3)", fmax_d, DQNAN, D(3.0), ALL, D(3.0), 0},
    {"min(3, qnan)", fmin_d, D(3.0), DQNAN | SIGN, ALL, D(3.0), 0},
    {"max(qnan, -denormal)", fmax_d, DQNAN, DDEN | SIGN, ALL, SIGN, 0},
    {"max(qnan, qnan)", fmax_d, DQNAN, DQNAN, ALL, DNAN, 0},
    {"max(snan, 3)", fmax_d, DSNAN, D(3.0), ALL, DNAN, EXC_INVE},
    {"min(qnan, snan)", fmin_d, DQNAN, DSNAN, ALL, DNAN, EXC_INVE},
    {"max(1, 2)", fmax_d, D(1.0), D(2.0), ALL, D(2.0), 0},
    {"min(1, 2)", fmin_d, D(1.0), D(2.0), ALL, D(1.0), 0},
    {"max(-inf, -max)", fmax_d, DINF | SIGN, DMAX | SIGN, ALL, DMAX | SIGN, 0},
    {"max(min, 1.5min)", fmax_d, DMIN, DMIN | 1ull << 51, ALL, DMIN | 1ull << 51, 0},
    {"max single clears low bits", fmax_s, S(1.0f) | 0x1234, S(-2.0f) | 0xFFFF, ALL, S(1.0f), 0},
    {"max single denormal", fmax_s, SDEN | 7, SIGN | 9, ALL, SIGN, 0},
};

TEST(FloatEdges, TableOfCases)
{
    for (const auto& c : EDGE_CASES)
        for (unsigned rm = 0; rm < 4; ++rm) {
            // Skipping is not a failure: the other modes of the same operands belong to another
            // row or are left unspecified.
            if (!(c.modes & M(rm)))
                continue;
            // A pattern that is no row's expected result, so a unit that returns without storing
            // through the pointer is caught.
            unsigned long long r = 0x0123456789ABCDEFull;
            const unsigned long long exc = c.unit(c.a, c.b, &r, rm);
            // EXPECT rather than ASSERT lets the remaining rows run, so one pass reports every
            // failing case and mode.
            EXPECT_EQ(r, c.r) << c.what << " in mode " << rm << std::hex << " r=" << r;
            EXPECT_EQ(exc, c.exc) << c.what << " in mode " << rm << std::hex << " exc=" << exc;
        }
}

// The single units ignore bits 31-0 of their operands and clear them.
TEST(FloatEdges, SingleIgnoresTheLowHalf)
{
    const binary_unit units[] = {ki_inst_arith_fadsgl, ki_inst_arith_fmpsgl, ki_inst_arith_fdvsgl,
                                 ki_inst_arith_fcpsgl, fmax_s};
    // Between them the pairs reach ordinary rounding, an infinity, underflow (SMIN * SMIN) and a
    // flushed denormal, so the low half is shown to be ignored on special paths as well. Bits 31-0
    // must be zero here, since the noise is merged in with an or.
    const unsigned long long pairs[][2] = {
        {S(1.25f), S(3.5f)}, {S(-7.0f), S(0.1f)}, {SINF, S(2.0f)}, {SMIN, SMIN}, {SDEN, S(1.0f)}};
    for (const auto unit : units)
        for (const auto& p : pairs)
            for (unsigned rm = 0; rm < 4; ++rm) {
                unsigned long long clean, dirty;
                const unsigned long long e1 = unit(p[0], p[1], &clean, rm);
                const unsigned long long e2 = unit(p[0] | 0xDEADBEEF, p[1] | 0xFFFFFFFF, &dirty, rm);
                // This proves only that the two runs agree; whether the value itself is right is
                // left to the table and the grid.
                EXPECT_EQ(clean, dirty);
                EXPECT_EQ(e1, e2);
                // With clean equal to dirty, this shows the low half is zero in both results.
                EXPECT_EQ(dirty & 0xFFFFFFFF, 0u);
            }
}

// Two members of each operand class and sign, in both formats.
std::vector<unsigned long long> class_members(const test_format& f)
{
    // For double, ones is 2047 and q is bit 51 of the fraction; for single, 255 and bit 22.
    // Fractions count from zero here, because pack moves them to their place in the word.
    const unsigned long long ones = f.exp_ones(), q = 1ull << (f.frac_bits - 1);
    std::vector<unsigned long long> v;
    for (unsigned long long s = 0; s < 2; ++s) {
        v.push_back(f.pack(s, ones, 1));                      // signalling NaN
        // Every fraction bit except the quiet bit, the largest signalling payload; together with
        // fraction 1 above it spans the signalling range.
        v.push_back(f.pack(s, ones, f.frac_mask() >> 1));     // signalling NaN
        v.push_back(f.pack(s, ones, q));                      // quiet NaN
        v.push_back(f.pack(s, ones, q | 5));                  // quiet NaN
        v.push_back(f.pack(s, ones, 0));                      // infinity
        v.push_back(f.pack(s, 0, 0));                         // zero
        v.push_back(f.pack(s, 0, 1));                         // denormal
        // The largest denormal, one unit below the smallest normal. Treating it as a number
        // instead of a zero would change many results in the grid.
        v.push_back(f.pack(s, 0, f.frac_mask()));             // denormal
        v.push_back(f.pack(s, (unsigned long long)f.bias, 0));  // normal 1
        // Almost twice the smallest normal: multiplying two of these underflows.
        v.push_back(f.pack(s, 1, f.frac_mask()));             // normal near the bottom
        // Adding two of these with equal signs overflows, and dividing one by the member near the
        // bottom does too.
        v.push_back(f.pack(s, (unsigned long long)f.emax, 3));  // normal near the top
    }
    // Holds 22 words, 11 of each sign, positives first.
    return v;
}

// Runs 22 * 22 ordered pairs in 4 modes and 2 formats, 3872 combinations with six operations each.
// Both orders of a pair occur, so a rule that depends on operand position, such as the choice
// between +0 and -0 in a maximum, is covered from both sides.
TEST(FloatGrids, EveryClassPairInEveryModeAgreesWithTheHost)
{
    struct unit_row {
        binary_unit dbl, sgl;
        host_op op;
    };
    // Only the operations with a host_op are listed; compare and maximum/minimum get their
    // expected values from separate functions below.
    const unit_row arith[] = {
        {ki_inst_arith_faddbl, ki_inst_arith_fadsgl, host_op::add},
        {ki_inst_arith_fmpdbl, ki_inst_arith_fmpsgl, host_op::mul},
        {ki_inst_arith_fdvdbl, ki_inst_arith_fdvsgl, host_op::div},
    };
    for (const bool single : {false, true}) {
        const test_format& f = single ? TEST_SGL : TEST_DBL;
        const auto members = class_members(f);
        for (unsigned rm = 0; rm < 4; ++rm)
            for (const auto a : members)
                for (const auto b : members) {
                    const std::string where = (single ? "single " : "double ") + hex(a) + " " +
                                              hex(b) + " mode " + std::to_string(rm);
                    for (const auto& u : arith) {
                        unsigned long long r;
                        const unsigned long long exc = (single ? u.sgl : u.dbl)(a, b, &r, rm);
                        const host_result want =
                            single ? host_sgl(u.op, a, b, rm) : host_dbl(u.op, a, b, rm);
                        // ASSERT leaves the test at the first mismatch, since one fault would
                        // otherwise repeat over thousands of combinations; the message carries
                        // both operands and the mode needed to reproduce it.
                        ASSERT_EQ(r, want.r) << "op " << (int)u.op << " " << where;
                        ASSERT_EQ(exc, want.exc) << "op " << (int)u.op << " " << where;
                    }
                    unsigned long long r;
                    unsigned long long exc = single ? ki_inst_arith_fcpsgl(a, b, &r, rm)
                                                    : ki_inst_arith_fcpdbl(a, b, &r, rm);
                    // The mode is passed along because equal operands compare to -0 in mode 2 and
                    // to +0 in the others.
                    const host_result cmp = expected_compare(f, a, b, rm);
                    ASSERT_EQ(r, cmp.r) << "compare " << where;
                    ASSERT_EQ(exc, cmp.exc) << "compare " << where;
                    for (const bool minimum : {false, true}) {
                        exc = single ? ki_inst_arith_fcmsgl(a, b, &r, minimum, rm)
                                     : ki_inst_arith_fcmdbl(a, b, &r, minimum, rm);
                        // No mode goes in here although the unit receives one: the same result and
                        // flags are demanded in all four.
                        const host_result mm = expected_maxmin(f, a, b, minimum);
                        ASSERT_EQ(r, mm.r) << (minimum ? "min " : "max ") << where;
                        ASSERT_EQ(exc, mm.exc) << (minimum ? "min " : "max ") << where;
                    }
                }
    }
}

}  // namespace
