// The floating units against the host FPU on random operands biased toward
// the hard cases, in every rounding mode: result words and exception bits
// must agree exactly. ARITH_CASES sets the number of cases per unit and mode.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "kisim/arith/ki_arith.h"
#include "tests/arith/compare_reference.h"
#include "tests/arith/float_operands.h"
#include "tests/arith/host_fpu_oracle.h"
#include "tests/arith/float_words.h"

namespace {

constexpr long DEFAULT_CASES = 500000;
// The sign is bit 63 in both formats, because a single sits in the upper half of the word, so one
// mask serves all units.
constexpr unsigned long long SIGN = 1ull << 63;

// Two operand words, the address for the result word and the rounding mode; the exception bits
// come back as the return value.
typedef unsigned long long (*binary_unit)(unsigned long long, unsigned long long,
                                          unsigned long long*, unsigned long long);

struct unit_case {
    const char* name;
    binary_unit unit;
    bool negate_b;  // subtraction: the add with b's sign flipped
    // Applied to the original operands: for a subtraction the host computes a - b while the unit
    // is given a + (-b).
    host_op op;
    bool single;
    pair_kind kind;
};

// The subtraction rows reuse the add units and differ from the add rows in name, negate_b and op.
const unit_case UNITS[] = {
    {"faddbl", ki_inst_arith_faddbl, false, host_op::add, false, pair_kind::add},
    {"fadsgl", ki_inst_arith_fadsgl, false, host_op::add, true, pair_kind::add},
    {"fsubdbl", ki_inst_arith_faddbl, true, host_op::sub, false, pair_kind::add},
    {"fsubsgl", ki_inst_arith_fadsgl, true, host_op::sub, true, pair_kind::add},
    {"fmpdbl", ki_inst_arith_fmpdbl, false, host_op::mul, false, pair_kind::mul},
    {"fmpsgl", ki_inst_arith_fmpsgl, false, host_op::mul, true, pair_kind::mul},
    {"fdvdbl", ki_inst_arith_fdvdbl, false, host_op::div, false, pair_kind::div},
    {"fdvsgl", ki_inst_arith_fdvsgl, false, host_op::div, true, pair_kind::div},
};

// Collects mismatches and shows the first few.
struct mismatch_log {
    long count = 0;
    std::string shown;

    // Counts every mismatch but describes just the first eight: the post-increment lets counts 0
    // to 7 through, so a broken unit cannot flood the output while the total stays exact.
    void add(const std::string& what, unsigned long long a, unsigned long long b,
             unsigned long long r, unsigned long long exc, unsigned long long want_r,
             unsigned long long want_exc)
    {
        if (count++ < 8)
            shown += what + "(" + hex(a) + ", " + hex(b) + ") = " + hex(r) + " exc " + hex(exc) +
                     ", host " + hex(want_r) + " exc " + hex(want_exc) + "\n";
    }
};

class FloatVsHost : public ::testing::TestWithParam<std::tuple<unit_case, unsigned>> {};

TEST_P(FloatVsHost, ResultsAndFlagsAgree)
{
    const auto& [u, rm] = GetParam();
    const test_format& f = u.single ? TEST_SGL : TEST_DBL;
    float_operands gen(f, 0x5EED0000ull + rm * 131 + (&u - UNITS) * 7919);
    const long cases = arith_cases(DEFAULT_CASES);
    mismatch_log log;
    for (long i = 0; i < cases; ++i) {
        const auto [a, b] = gen.pair(u.kind);
        // A unit that returned without writing r would leave this pattern to be compared with the
        // host's word.
        unsigned long long r = 0x0123456789ABCDEFull;
        // Only the unit's copy of b is flipped; the host call and the log below keep b as
        // generated.
        const unsigned long long exc = u.unit(a, u.negate_b ? b ^ SIGN : b, &r, rm);
        const host_result want = u.single ? host_sgl(u.op, a, b, rm) : host_dbl(u.op, a, b, rm);
        if (r != want.r || exc != want.exc)
            log.add(u.name, a, b, r, exc, want.r, want.exc);
    }
    // One check after the loop, so a mismatch does not stop the run and the message carries the
    // total.
    EXPECT_EQ(log.count, 0) << log.shown;
}

class CompareVsHost : public ::testing::TestWithParam<std::tuple<bool, unsigned>> {};

// Checks the compare word twice: bit for bit against expected_compare, then by reading its sign
// and zero as an order and holding that against the host's own less-than.
TEST_P(CompareVsHost, CompareWordOrdersAsTheHost)
{
    const auto [single, rm] = GetParam();
    const test_format& f = single ? TEST_SGL : TEST_DBL;
    // 17 * rm + single takes eight different values (0, 1, 17, 18, up to 52), so no two
    // combinations share a seed.
    float_operands gen(f, 0xC0FFEEull + rm * 17 + single);
    const long cases = arith_cases(DEFAULT_CASES);
    mismatch_log log;
    long misordered = 0;
    for (long i = 0; i < cases; ++i) {
        const auto [a, b] = gen.pair(i % 2 ? pair_kind::add : pair_kind::any);
        unsigned long long r = 0x0123456789ABCDEFull;
        const unsigned long long exc =
            single ? ki_inst_arith_fcpsgl(a, b, &r, rm) : ki_inst_arith_fcpdbl(a, b, &r, rm);
        const host_result want = expected_compare(f, a, b, rm);
        if (r != want.r || exc != want.exc)
            log.add(single ? "fcpsgl" : "fcpdbl", a, b, r, exc, want.r, want.exc);
        // Only a word delivered without exception bits is read as an order.
        if (exc == 0) {
            const bool less = single ? host_less_sgl(a, b) : host_less_dbl(a, b);
            // Greater is less with the operands swapped. For equal operands both are false.
            const bool greater = single ? host_less_sgl(b, a) : host_less_dbl(b, a);
            // The shift drops the sign bit, so a zero of either sign counts as equal.
            const bool zero = (r << 1) == 0, negative = r >> 63;
            // For a = 1 and b = 2 the host says less, so r must be nonzero and negative; for equal
            // operands both right-hand sides must be false, which only a zero r gives.
            if (less != (!zero && negative) || greater != (!zero && !negative))
                ++misordered;
        }
    }
    EXPECT_EQ(log.count, 0) << log.shown;
    EXPECT_EQ(misordered, 0);
}

TEST_P(CompareVsHost, MaximumAndMinimumAgree)
{
    const auto [single, rm] = GetParam();
    const test_format& f = single ? TEST_SGL : TEST_DBL;
    float_operands gen(f, 0xFACADEull + rm * 17 + single);
    const long cases = arith_cases(DEFAULT_CASES);
    mismatch_log log;
    for (long i = 0; i < cases; ++i) {
        const auto [a, b] = gen.pair(i % 2 ? pair_kind::add : pair_kind::any);
        // Bit 1 of i picks the operation and bit 0 the pair kind, so four successive cases cover
        // all four combinations: 0 any/max, 1 add/max, 2 any/min, 3 add/min.
        const bool minimum = i & 2;
        unsigned long long r = 0x0123456789ABCDEFull;
        const unsigned long long exc = single ? ki_inst_arith_fcmsgl(a, b, &r, minimum, rm)
                                              : ki_inst_arith_fcmdbl(a, b, &r, minimum, rm);
        // The expectation takes no rounding mode, so the unit has to give the same answer in all
        // four.
        const host_result want = expected_maxmin(f, a, b, minimum);
        if (r != want.r || exc != want.exc)
            log.add(minimum ? "min" : "max", a, b, r, exc, want.r, want.exc);
    }
    EXPECT_EQ(log.count, 0) << log.shown;
}

// The index is not checked: rm must be 0 to 3, which the ranges below keep to.
std::string mode_name(unsigned rm)
{
    static const char* names[] = {"rz", "rp", "rm", "rn"};
    return names[rm];
}

// Range excludes its end, so eight units in modes 0 to 3 make 32 instances.
INSTANTIATE_TEST_SUITE_P(Units, FloatVsHost,
                         ::testing::Combine(::testing::ValuesIn(UNITS), ::testing::Range(0u, 4u)),
                         [](const auto& info) {
                             // Gives names such as faddbl_rz. GoogleTest needs them unique and
                             // made of letters, digits and underscores.
                             return std::string(std::get<0>(info.param).name) + "_" +
                                    mode_name(std::get<1>(info.param));
                         });

// Two formats in four modes make eight instances, and both CompareVsHost tests run in each.
INSTANTIATE_TEST_SUITE_P(Formats, CompareVsHost,
                         ::testing::Combine(::testing::Bool(), ::testing::Range(0u, 4u)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param) ? "sgl" : "dbl") + "_" +
                                    mode_name(std::get<1>(info.param));
                         });

}  // namespace
