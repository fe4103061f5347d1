// The fused multiply-add units against the host's FMA instruction under
// DAZ/FTZ in every rounding mode: random triples biased toward
// cancellation, alignment limits and the range edges, every triple of
// operand classes, and the edge cases as a table. The host tests are
// skipped on a CPU without FMA. ARITH_CASES sets the random cases per unit
// and mode.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "kisim/arith/ki_arith.h"
#include "tests/arith/float_operands.h"
#include "tests/arith/host_fpu_oracle.h"
#include "tests/arith/float_words.h"

namespace {

constexpr long DEFAULT_CASES = 300000;
constexpr unsigned long long SIGN = 1ull << 63;

typedef unsigned long long (*fma_unit)(unsigned long long, unsigned long long, unsigned long long,
                                       unsigned long long*, unsigned long long);

struct fma_format {
    const char* name;
    const test_format& f;
    fma_unit unit;
    host_result (*host)(unsigned long long, unsigned long long, unsigned long long, unsigned);
    host_result (*host_mul)(host_op, unsigned long long, unsigned long long, unsigned);
};

const fma_format FORMATS[] = {
    {"dbl", TEST_DBL, ki_inst_arith_fmadbl, host_fma_dbl, host_dbl},
    {"sgl", TEST_SGL, ki_inst_arith_fmasgl, host_fma_sgl, host_sgl},
};

// An addend for the product x * y: near the product's exponent (up to
// the alignment limit), cancelling it to within a few units, far from it,
// or anything.
unsigned long long addend(float_operands& gen, const fma_format& u, unsigned long long x,
                          unsigned long long y)
{
    const test_format& f = u.f;
    if (gen.chance(10))
        return gen.special();
    const long long ep = (long long)f.exp_of(x) + (long long)f.exp_of(y) - f.bias;
    const long long p = f.frac_bits + 1;
    const unsigned long long sign = gen.bits() & 1;
    switch (gen.below(6)) {
    case 0:
        return gen.normal_at(sign, ep - 3 + (long long)gen.below(7));
    case 1:  // the alignment limits of either term
        return gen.normal_at(sign, ep + (gen.chance(50) ? 1 : -1) *
                                            (p - 4 + (long long)gen.below(2 * p + 16)));
    case 2: {  // cancellation: -(x * y) give or take a few units
        const unsigned long long prod = u.host_mul(host_op::mul, x, y, 3).r;
        if (f.exp_of(prod) == 0 || f.exp_of(prod) > (unsigned long long)f.emax)
            return gen.normal();
        const unsigned long long delta = gen.below(4);
        const unsigned long long fr = f.frac_of(prod);
        const unsigned long long fz = gen.chance(50) ? fr + delta : fr - delta;
        return f.pack((prod >> 63) ^ 1, f.exp_of(prod), fz) | gen.noise();
    }
    case 3:
        return gen.normal_at(sign, ep + (gen.chance(50) ? 1 : -1) * (long long)gen.below(400));
    default:
        return gen.normal();
    }
}

class FmaVsHost : public ::testing::TestWithParam<std::tuple<fma_format, unsigned>> {};

TEST_P(FmaVsHost, ResultsAndFlagsAgree)
{
    if (!host_has_fma())
        GTEST_SKIP() << "the CPU has no FMA instructions";
    const auto& [u, rm] = GetParam();
    float_operands gen(u.f, 0xF3A0000ull + rm * 37 + (u.f.frac_pos != 0));
    const long cases = arith_cases(DEFAULT_CASES);
    long mismatches = 0;
    std::string shown;
    for (long i = 0; i < cases; ++i) {
        const auto [x, y] = gen.pair(pair_kind::mul);
        const unsigned long long z = addend(gen, u, x, y);
        unsigned long long r = 0x0123456789ABCDEFull;
        const unsigned long long exc = u.unit(x, y, z, &r, rm);
        const host_result want = u.host(x, y, z, rm);
        if ((r != want.r || exc != want.exc) && mismatches++ < 8)
            shown += hex(x) + " * " + hex(y) + " + " + hex(z) + " = " + hex(r) + " exc " +
                     hex(exc) + ", host " + hex(want.r) + " exc " + hex(want.exc) + "\n";
    }
    EXPECT_EQ(mismatches, 0) << shown;
}

// Two members of each operand class and sign.
std::vector<unsigned long long> class_members(const test_format& f)
{
    const unsigned long long ones = f.exp_ones(), q = 1ull << (f.frac_bits - 1);
    std::vector<unsigned long long> v;
    for (unsigned long long s = 0; s < 2; ++s)
        for (const unsigned long long w :
             {f.pack(s, ones, 1), f.pack(s, ones, q | 3), f.pack(s, ones, 0), f.pack(s, 0, 0),
              f.pack(s, 0, 5), f.pack(s, (unsigned long long)f.bias, 0),
              f.pack(s, (unsigned long long)f.emax, f.frac_mask()), f.pack(s, 1, 1)})
            v.push_back(w);
    return v;
}

TEST_P(FmaVsHost, EveryClassTripleAgrees)
{
    if (!host_has_fma())
        GTEST_SKIP() << "the CPU has no FMA instructions";
    const auto& [u, rm] = GetParam();
    const auto members = class_members(u.f);
    for (const auto x : members)
        for (const auto y : members)
            for (const auto z : members) {
                unsigned long long r;
                const unsigned long long exc = u.unit(x, y, z, &r, rm);
                const host_result want = u.host(x, y, z, rm);
                ASSERT_EQ(r, want.r) << hex(x) << " * " << hex(y) << " + " << hex(z);
                ASSERT_EQ(exc, want.exc) << hex(x) << " * " << hex(y) << " + " << hex(z);
            }
}

std::string mode_name(unsigned rm)
{
    static const char* names[] = {"rz", "rp", "rm", "rn"};
    return names[rm];
}

INSTANTIATE_TEST_SUITE_P(Units, FmaVsHost,
                         ::testing::Combine(::testing::ValuesIn(FORMATS), ::testing::Range(0u, 4u)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) + "_" +
                                    mode_name(std::get<1>(info.param));
                         });

constexpr unsigned long long DNAN = 0xFFF8000000000000ull;
constexpr unsigned long long DQNAN = 0x7FF8000000000042ull;
constexpr unsigned long long DINF = 0x7FF0000000000000ull;
constexpr unsigned long long DMAX = 0x7FEFFFFFFFFFFFFFull;
constexpr unsigned long long DDEN = 0x0000000000000009ull;

constexpr unsigned ALL = 0xF;
constexpr unsigned M(unsigned m) { return 1u << m; }

struct fma_case {
    const char* what;
    fma_unit unit;
    unsigned long long x, y, z;
    unsigned modes;  // bit m set: the case holds in rounding mode m
    unsigned long long r, exc;
};

const fma_case FMA_CASES[] = {
    // Zero times infinity: invalid, unless the addend is a quiet NaN.
    {"0 * inf + qnan", ki_inst_arith_fmadbl, 0, DINF, DQNAN, ALL, DNAN, 0},
    {"inf * -denormal + qnan", ki_inst_arith_fmadbl, DINF, DDEN | SIGN, DQNAN, ALL, DNAN, 0},
    {"0 * inf + qnan single", ki_inst_arith_fmasgl, S(0.0f), S(INFINITY), 0x7FC0000100000000ull,
     ALL, 0xFFC0000000000000ull, 0},
    {"0 * inf + 1", ki_inst_arith_fmadbl, 0, DINF, D(1.0), ALL, DNAN, EXC_INVE},
    {"-0 * inf + inf", ki_inst_arith_fmadbl, SIGN, DINF, DINF, ALL, DNAN, EXC_INVE},
    // Normal product, special addend.
    {"x * y + snan", ki_inst_arith_fmadbl, D(2.0), D(3.0), 0x7FF0000000000001ull, ALL, DNAN,
     EXC_INVE},
    {"x * y + qnan", ki_inst_arith_fmadbl, D(2.0), D(3.0), DQNAN | SIGN, ALL, DNAN, 0},
    {"x * y + -inf", ki_inst_arith_fmadbl, D(2.0), D(3.0), DINF | SIGN, ALL, DINF | SIGN, 0},
    // Special product plus the addend.
    {"inf * 2 + -inf", ki_inst_arith_fmadbl, DINF, D(2.0), DINF | SIGN, ALL, DNAN, EXC_INVE},
    {"inf * 2 + inf", ki_inst_arith_fmadbl, DINF, D(2.0), DINF, ALL, DINF, 0},
    {"-inf * 2 + 5", ki_inst_arith_fmadbl, DINF | SIGN, D(2.0), D(5.0), ALL, DINF | SIGN, 0},
    {"0 * 5 + 7", ki_inst_arith_fmadbl, 0, D(5.0), D(7.0), ALL, D(7.0), 0},
    {"denormal * 5 + 7", ki_inst_arith_fmadbl, DDEN, D(5.0), D(-7.0), ALL, D(-7.0), 0},
    {"0 * 5 + -0", ki_inst_arith_fmadbl, 0, D(5.0), SIGN, ALL & ~M(2), 0, 0},
    {"0 * 5 + -0 down", ki_inst_arith_fmadbl, 0, D(5.0), SIGN, M(2), SIGN, 0},
    {"-0 * 5 + -0", ki_inst_arith_fmadbl, SIGN, D(5.0), SIGN, ALL, SIGN, 0},
    // An exact zero sum.
    {"2 * 3 + -6", ki_inst_arith_fmadbl, D(2.0), D(3.0), D(-6.0), ALL & ~M(2), 0, 0},
    {"2 * 3 + -6 down", ki_inst_arith_fmadbl, D(2.0), D(3.0), D(-6.0), M(2), SIGN, 0},
    {"2 * 3 + -6 single down", ki_inst_arith_fmasgl, S(2.0f), S(3.0f), S(-6.0f), M(2), SIGN, 0},
    // A product beyond the range brought back by the addend: one rounding.
    {"max * 2 - max", ki_inst_arith_fmadbl, DMAX, D(2.0), DMAX | SIGN, ALL, DMAX, 0},
    {"max * 2 - max single", ki_inst_arith_fmasgl, 0x7F7FFFFF00000000ull, S(2.0f),
     0xFF7FFFFF00000000ull, ALL, 0x7F7FFFFF00000000ull, 0},
    // The whole product below the addend's last place.
    {"1 * 2^-60 + 1 up", ki_inst_arith_fmadbl, D(1.0), D(0x1p-60), D(1.0), M(1), D(1.0) + 1,
     EXC_INEE},
    {"1 * 2^-60 + 1 near", ki_inst_arith_fmadbl, D(1.0), D(0x1p-60), D(1.0), M(3), D(1.0), EXC_INEE},
    // The single addend aligned with the product.
    {"1.5 * 1 + 1 single", ki_inst_arith_fmasgl, S(1.5f), S(1.0f), S(1.0f), ALL, S(2.5f), 0},
    {"3 * 5 + -14 single", ki_inst_arith_fmasgl, S(3.0f), S(5.0f), S(-14.0f), ALL, S(1.0f), 0},
    // The product's last bits decide against the addend.
    {"(1 + 2^-52)^2 - 1 near", ki_inst_arith_fmadbl, D(1.0) + 1, D(1.0) + 1, D(-1.0), M(3),
     D(0x1p-51), EXC_INEE},  // a tie, to even
    {"(1 + 2^-52)^2 - 1 up", ki_inst_arith_fmadbl, D(1.0) + 1, D(1.0) + 1, D(-1.0), M(1),
     D(0x1p-51) + 1, EXC_INEE},
};

TEST(FmaEdges, TableOfCases)
{
    for (const auto& c : FMA_CASES)
        for (unsigned rm = 0; rm < 4; ++rm) {
            if (!(c.modes & M(rm)))
                continue;
            unsigned long long r = 0x0123456789ABCDEFull;
            const unsigned long long exc = c.unit(c.x, c.y, c.z, &r, rm);
            EXPECT_EQ(r, c.r) << c.what << " in mode " << rm << " r=" << hex(r);
            EXPECT_EQ(exc, c.exc) << c.what << " in mode " << rm << " exc=" << hex(exc);
        }
}

// With a zero or denormal addend the result is the multiply unit's, flags
// and all, also where the product overflows or underflows.
TEST(FmaEdges, ZeroAddendGivesThePlainProduct)
{
    for (const auto& u : FORMATS) {
        float_operands gen(u.f, 77);
        unsigned long long (*const mul)(unsigned long long, unsigned long long, unsigned long long*,
                                        unsigned long long) =
            u.f.frac_pos ? ki_inst_arith_fmpsgl : ki_inst_arith_fmpdbl;
        const auto normal = [&](unsigned long long w) {
            return u.f.exp_of(w) != 0 && u.f.exp_of(w) != u.f.exp_ones();
        };
        for (int i = 0; i < 20000; ++i) {
            const auto [x, y] = gen.pair(pair_kind::mul);
            if (!normal(x) || !normal(y))
                continue;
            const unsigned long long z = u.f.pack(gen.bits() & 1, 0, gen.chance(50) ? 0 : gen.bits());
            const unsigned rm = i % 4;
            unsigned long long r, want;
            const unsigned long long exc = u.unit(x, y, z, &r, rm);
            const unsigned long long want_exc = mul(x, y, &want, rm);
            ASSERT_EQ(r, want) << hex(x) << " * " << hex(y) << " + " << hex(z);
            ASSERT_EQ(exc, want_exc) << hex(x) << " * " << hex(y) << " + " << hex(z);
        }
    }
}

}  // namespace
