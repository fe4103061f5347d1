// The square-root units against a reference that develops the root one bit
// at a time and rounds it by hand, in every rounding mode (ties away too,
// which the host cannot do); the radicands whose roots lie closest to an
// integer, also against the host; the integer root of every single
// significand; and the settling of root estimates that are off.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "kisim/arith/ki_arith.h"
#include "kisim/arith/ki_inst_arith_isqrt.h"
#include "tests/arith/float_operands.h"
#include "tests/arith/float_words.h"
#include "tests/arith/host_fpu_oracle.h"

namespace {

typedef unsigned __int128 u128;

// floor(sqrt(x)), one bit at a time from the top.
unsigned long long reference_root(u128 x, u128* rem)
{
    unsigned long long r = 0;
    for (int bit = 63; bit >= 0; --bit) {
        const unsigned long long trial = r | 1ull << bit;
        if ((u128)trial * trial <= x)
            r = trial;
    }
    *rem = x - (u128)r * r;
    return r;
}

struct sqrt_result {
    unsigned long long r, exc;
};

// The unit's rules by class; a positive normal's root developed far past
// the significand and rounded in rm.
sqrt_result reference_sqrt(const test_format& f, unsigned long long a, unsigned rm)
{
    a &= ~0ull << f.frac_pos;
    const unsigned long long sign = a >> 63, e = f.exp_of(a);
    if (f.is_nan(a))
        return {f.default_nan(), f.is_snan(a) ? EXC_INVE : 0ull};
    if (e == 0)
        return {sign << 63, 0};
    if (sign)
        return {f.default_nan(), EXC_INVE};
    if (e == f.exp_ones())
        return {a, 0};

    // a = sig * 2^p; with p even, sqrt(a) = sqrt(sig * 4^t) * 2^(p/2 - t).
    unsigned long long sig = f.frac_of(a) | 1ull << f.frac_bits;
    long long p = (long long)e - f.bias - f.frac_bits;
    if (p % 2 != 0) {
        sig <<= 1;
        p -= 1;
    }
    const unsigned t = (127 - (f.frac_bits + 2)) / 2;
    u128 rem;
    const unsigned long long root = reference_root((u128)sig << 2 * t, &rem);
    const int length = 64 - __builtin_clzll(root);
    const int cut = length - (int)(f.frac_bits + 1);  // root bits below the significand
    unsigned long long kept = root >> cut;
    const bool guard = (root >> (cut - 1)) & 1;
    const bool sticky = rem != 0 || (root & ((1ull << (cut - 1)) - 1)) != 0;
    const bool up = rm == RM_RP   ? guard || sticky
                    : rm == RM_RN ? guard && (sticky || (kept & 1))
                    : rm == RM_RA ? guard
                                  : false;
    long long exp = p / 2 - (long long)t + length - 1 + f.bias;
    kept += up;
    if (kept >> (f.frac_bits + 1)) {
        kept >>= 1;
        exp += 1;
    }
    return {f.pack(0, (unsigned long long)exp, kept), guard || sticky ? EXC_INEE : 0ull};
}

typedef unsigned long long (*sqrt_unit)(unsigned long long, unsigned long long*,
                                        unsigned long long);

struct unit_format {
    const char* name;
    const test_format& f;
    sqrt_unit unit;
    host_result (*host)(unsigned long long, unsigned);
};

const unit_format UNITS[] = {
    {"dbl", TEST_DBL, ki_inst_arith_fsqrtdbl, host_sqrt_dbl},
    {"sgl", TEST_SGL, ki_inst_arith_fsqrtsgl, host_sqrt_sgl},
};

const char* const MODE_NAMES[] = {"rz", "rp", "rm", "rn", "ra"};

// A mismatch, for the first few to show.
std::string describe(unsigned long long a, unsigned rm, const sqrt_result& got,
                     const sqrt_result& want)
{
    return "sqrt(" + hex(a) + ") " + MODE_NAMES[rm] + " = " + hex(got.r) + " exc " +
           hex(got.exc) + ", want " + hex(want.r) + " exc " + hex(want.exc) + "\n";
}

sqrt_result run(const unit_format& u, unsigned long long a, unsigned rm)
{
    sqrt_result got{0x0123456789ABCDEFull, 0};
    got.exc = u.unit(a, &got.r, rm);
    return got;
}

// ---- Radicands whose root lies next to an integer ----

// A square root of v modulo 2^64, for v = 1 (mod 8): the root is lifted one
// bit at a time so that its square agrees with v in one more bit.
unsigned long long root_mod_2_64(unsigned long long v)
{
    unsigned long long x = 1;
    for (int bit = 3; bit < 64; ++bit)
        if (((x * x - v) >> bit) & 1)
            x += 1ull << (bit - 1);
    return x;
}

// Double operands whose radicand m * 2^54 (m the significand, doubled
// under an even exponent) is a square r^2 plus d, for d a few units or up
// to 2^30 either way: the 54-bit root is then within 2^-23 (down to 2^-54)
// of an integer, the hardest places for an estimate to fall on the right
// side. r^2 = -d (mod 2^54) needs -d = 1 (mod 8).
std::vector<unsigned long long> roots_next_to_integers(std::mt19937_64& rng)
{
    std::vector<long long> ds;
    for (long long d = -63; d <= 63; d += 8)
        ds.push_back(d);
    for (int i = 0; i < 200; ++i)
        ds.push_back(((long long)(rng() % (1ull << 31)) - (1ll << 30)) | 7);
    std::vector<unsigned long long> words;
    for (const long long d : ds) {
        const unsigned long long target = (unsigned long long)(-d) & ((1ull << 54) - 1);
        const unsigned long long r0 = root_mod_2_64(target) & ((1ull << 54) - 1);
        // The roots modulo 2^54: +-r0 and +-r0 + 2^53.
        for (const unsigned long long r : {r0, (0 - r0), r0 + (1ull << 53), (1ull << 53) - r0}) {
            const unsigned long long root = r & ((1ull << 54) - 1);
            if (root < (1ull << 53))
                continue;
            const u128 x = (u128)root * root + (u128)(__int128)d;
            const unsigned long long m = (unsigned long long)(x >> 54);
            // m below 2^53 is a significand under an odd biased exponent; an
            // even m at or above 2^53 is twice one under an even exponent.
            const bool odd_exp = m < (1ull << 53);
            if (!odd_exp && (m & 1))
                continue;
            const unsigned long long sig = odd_exp ? m : m >> 1;
            const unsigned long long e = 2 * (1 + rng() % 1022) - odd_exp;
            words.push_back(TEST_DBL.pack(0, e, sig));
        }
    }
    return words;
}

TEST(SqrtHardCases, RootsNextToIntegersAgreeWithReferenceAndHost)
{
    std::mt19937_64 rng(54);
    const std::vector<unsigned long long> words = roots_next_to_integers(rng);
    ASSERT_GE(words.size(), 300u);
    long mismatches = 0;
    std::string shown;
    for (const unsigned long long a : words)
        for (unsigned rm = 0; rm <= RM_RA; ++rm) {
            const sqrt_result got = run(UNITS[0], a, rm);
            sqrt_result want = reference_sqrt(TEST_DBL, a, rm);
            if (rm != RM_RA) {
                const host_result host = host_sqrt_dbl(a, rm);
                EXPECT_EQ(hex(want.r), hex(host.r)) << "reference against host, " << hex(a);
                want = {host.r, host.exc};
            }
            if ((got.r != want.r || got.exc != want.exc) && mismatches++ < 8)
                shown += describe(a, rm, got, want);
        }
    EXPECT_EQ(mismatches, 0) << shown;
}

// ---- Random operands of every class, every mode ----

constexpr unsigned long long SIGN = 1ull << 63;

// An exact square k^2 * 4^j (k of up to half the significand's bits), or
// its neighbour a unit away.
unsigned long long near_square(float_operands& gen, const test_format& f)
{
    const unsigned half = f.frac_bits / 2;
    const unsigned long long k = (1ull << (half - 1)) | gen.bits() >> (65 - half);
    const unsigned long long v = k * k;
    const int length = 64 - __builtin_clzll(v);
    const unsigned long long sig = v << (f.frac_bits + 1 - length);
    const long long j = (long long)gen.below((unsigned long long)f.emax / 2 - 32) - f.bias / 2 + 8;
    const unsigned long long w = f.pack(0, (unsigned long long)(length - 1 + 2 * j + f.bias), sig);
    return gen.chance(40) ? w + ((gen.chance(50) ? 1ull : -1ull) << f.frac_pos) : w;
}

class SqrtVsReference : public ::testing::TestWithParam<std::tuple<unit_format, unsigned>> {};

TEST_P(SqrtVsReference, ResultsAndFlagsAgree)
{
    const auto& [u, rm] = GetParam();
    float_operands gen(u.f, 0x5B7000ull + rm * 7 + (u.f.frac_pos != 0));
    const long cases = arith_cases(60000);
    long mismatches = 0;
    std::string shown;
    for (long i = 0; i < cases; ++i) {
        const unsigned long long a = i % 8 == 0   ? gen.special()
                                     : i % 8 == 1 ? near_square(gen, u.f)
                                                  : gen.normal() & ~(gen.chance(90) ? SIGN : 0);
        const sqrt_result got = run(u, a, rm), want = reference_sqrt(u.f, a, rm);
        if ((got.r != want.r || got.exc != want.exc) && mismatches++ < 8)
            shown += describe(a, rm, got, want);
    }
    EXPECT_EQ(mismatches, 0) << shown;
}

INSTANTIATE_TEST_SUITE_P(Units, SqrtVsReference,
                         ::testing::Combine(::testing::ValuesIn(UNITS),
                                            ::testing::Range(0u, (unsigned)RM_RA + 1)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) + "_" +
                                    MODE_NAMES[std::get<1>(info.param)];
                         });

// ---- The integer roots ----

// Every radicand of the single unit, m * 2^25 for m in [2^23, 2^25). The
// host's double square root of such an integer (below 2^50, so exact) is
// correctly rounded and an integer's root is either exact or at least
// 2^-26 below the next integer, far more than the 2^-28 rounding step: its
// floor is the integer root. The estimate must also be within a unit.
TEST(SqrtRoots, EverySingleRadicand)
{
    long wrong = 0, far = 0;
    std::string shown;
    for (unsigned long long m = 1ull << 23; m < 1ull << 25; ++m) {
        const unsigned long long x = m << 25;
        const unsigned long long want = (unsigned long long)std::sqrt((double)x);
        unsigned long long rem;
        const unsigned long long root = root25(m, &rem);
        if ((root != want || rem != x - want * want) && wrong++ < 5)
            shown += "m " + hex(m) + ": root " + hex(root) + " rem " + hex(rem) + "\n";
        const long long off = (long long)root25_estimate(m) - (long long)want;
        far += off < -1 || off > 1;
    }
    EXPECT_EQ(wrong, 0) << shown;
    EXPECT_EQ(far, 0) << "estimates more than a unit off";
}

// The double estimate at both ends of every seed interval, and inside them.
TEST(SqrtRoots, DoubleEstimatesWithinAUnit)
{
    std::mt19937_64 rng(7);
    std::vector<unsigned long long> ms;
    for (unsigned long long k = 64; k <= 256; ++k)  // interval starts, m = k * 2^46
        for (long long j = -2; j <= 2; ++j)
            ms.push_back((k << 46) + (unsigned long long)j);
    for (int i = 0; i < 100000; ++i)
        ms.push_back((1ull << 52) + rng() % (3ull << 52));
    long far = 0;
    std::string shown;
    for (unsigned long long m : ms) {
        m = std::clamp(m, 1ull << 52, (1ull << 54) - 1);
        u128 rem;
        const unsigned long long want = reference_root((u128)m << 54, &rem);
        const long long off = (long long)root54_estimate(m) - (long long)want;
        if ((off < -1 || off > 1) && far++ < 5)
            shown += "m " + hex(m) + ": off by " + std::to_string(off) + "\n";
        u128 got_rem;
        EXPECT_EQ(root54(m, &got_rem), want) << hex(m);
        EXPECT_TRUE(got_rem == rem) << hex(m);
    }
    EXPECT_EQ(far, 0) << shown;
}

// The settling step gives the root and its remainder from any estimate a
// few units off either way, so a weak estimate costs time, never a result.
TEST(SqrtRoots, SettlingFromEstimatesOff)
{
    std::mt19937_64 rng(3);
    for (int i = 0; i < 200; ++i) {
        const u128 x = (u128)((1ull << 52) + rng() % (3ull << 52)) << 54;
        u128 want_rem;
        const unsigned long long want = reference_root(x, &want_rem);
        // Squares and their neighbours too, where the walk must stop exactly.
        for (const u128 radicand : {x, (u128)want * want, (u128)want * want - 1}) {
            u128 rem0;
            const unsigned long long root0 = reference_root(radicand, &rem0);
            for (long long off = -5; off <= 5; ++off) {
                u128 rem;
                EXPECT_EQ(settle_root(radicand, root0 + (unsigned long long)off, &rem), root0);
                EXPECT_TRUE(rem == rem0);
            }
        }
        const unsigned long long small = (unsigned long long)(x >> 60);
        const unsigned long long small_root = (unsigned long long)std::sqrt((double)small);
        unsigned long long rem;
        EXPECT_EQ(settle_root(small, small_root + 3, &rem), small_root);
        EXPECT_EQ(rem, small - small_root * small_root);
    }
}

}  // namespace
