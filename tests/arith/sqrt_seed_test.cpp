// Square root against the host's sqrtsd/sqrtss under DAZ/FTZ in every
// mode; the seed-table approximations (reciprocal and reciprocal square
// root) by the structure of their results for every table index, their
// special cases and edges; the embedded tables against MPFR; and the
// seed-table file reader on corrupted files.
#include <gtest/gtest.h>
#include <mpfr.h>

#include <bit>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "kisim/arith/ki_arith.h"
#include "kisim/arith/ki_inst_arith_seed_io.h"
#include "tests/arith/float_operands.h"
#include "tests/arith/host_fpu_oracle.h"
#include "tests/arith/float_words.h"

namespace {

// Checks the square-root units by comparing them with host functions, and the seed-table units by
// rebuilding each expected word from the embedded tables. Because those expected words come from
// the same tables, a wrong entry passes the unit test over all indices; the SeedTables tests are
// what judge the entries, against fixed values and against MPFR. The file-reader tests in turn
// write rcp_table out as text and expect to read the same entries back. The random tests use
// generators with fixed seeds held in the test body, and the tables are only read, so the tests
// can run in any order. Long loops count every failure but print just the first few.
constexpr long DEFAULT_CASES = 300000;
constexpr unsigned long long SIGN = 1ull << 63;

// ---- Square root ----

typedef unsigned long long (*sqrt_unit)(unsigned long long, unsigned long long*,
                                        unsigned long long);

// Binds a unit to its operand format and to the host function that must agree with it. The member
// f is a reference, so the copies made for the test parameters still refer to the original
// test_format, which has to outlive them.
struct sqrt_format {
    const char* name;
    const test_format& f;
    sqrt_unit unit;
    host_result (*host)(unsigned long long, unsigned);
};

const sqrt_format SQRT_FORMATS[] = {
    {"dbl", TEST_DBL, ki_inst_arith_fsqrtdbl, host_sqrt_dbl},
    {"sgl", TEST_SGL, ki_inst_arith_fsqrtsgl, host_sqrt_sgl},
};

// An exact square k^2 * 4^j, or its neighbour a unit away.
unsigned long long near_square(float_operands& gen, const test_format& f)
{
    // k has at most half the significand's bits, so k * k is exact in the format: for double half
    // is 26 and k * k is below 2^52, for single half is 12 and k * k is below 2^24. The cast to
    // float below therefore loses nothing, and the root is exactly k * 2^j.
    const unsigned half = (f.frac_bits + 1) / 2;
    const unsigned long long k = (gen.bits() & ((1ull << half) - 1)) | 1;
    // j runs from -30 to 29, so the scale 4^j lies between 2^-60 and 2^58. Even with a 24-bit
    // square the value stays well inside the normal range of a single.
    const int j = (int)gen.below(60) - 30;
    const double v = std::ldexp((double)(k * k), 2 * j);
    unsigned long long w = f.frac_pos ? S((float)v) : D(v);
    // The unit step is applied to the word at the lowest fraction bit, which lies at frac_pos. It
    // turns an exact root into one that is barely inexact, where a lost remainder would show as a
    // missing EXC_INEE or a wrong directed rounding.
    if (gen.chance(40))
        w += (gen.chance(50) ? 1ull : -1ull) << f.frac_pos;
    return w;
}

// One instance for each pair of format and rounding mode, eight in all. The modes stop at 3
// because the fifth, ties away, has no host counterpart.
class SqrtVsHost : public ::testing::TestWithParam<std::tuple<sqrt_format, unsigned>> {};

TEST_P(SqrtVsHost, ResultsAndFlagsAgree)
{
    const auto& [u, rm] = GetParam();
    // The mode contributes a multiple of 3 and the format 0 or 1, so no two instances share a
    // seed.
    float_operands gen(u.f, 0x5A7000ull + rm * 3 + (u.f.frac_pos != 0));
    const long cases = arith_cases(DEFAULT_CASES);
    long mismatches = 0;
    std::string shown;
    for (long i = 0; i < cases; ++i) {
        // One case in eight is a special and one in eight is near a square. The other six are
        // normals, mostly with the sign cleared, since a negative normal only exercises the
        // invalid-operand answer and never reaches the root itself.
        const unsigned long long a = i % 8 == 0   ? gen.special()
                                     : i % 8 == 1 ? near_square(gen, u.f)
                                                  : gen.normal() & ~(gen.chance(80) ? SIGN : 0);
        // A recognisable filler, so that a unit that returns flags without storing a result shows
        // up as a mismatch.
        unsigned long long r = 0x0123456789ABCDEFull;
        const unsigned long long exc = u.unit(a, &r, rm);
        const host_result want = u.host(a, rm);
        // The increment runs only when a result or flag differs, and it runs for every such case,
        // so the count stays complete while the text stops after eight.
        if ((r != want.r || exc != want.exc) && mismatches++ < 8)
            shown += "sqrt(" + hex(a) + ") = " + hex(r) + " exc " + hex(exc) + ", host " +
                     hex(want.r) + " exc " + hex(want.exc) + "\n";
    }
    EXPECT_EQ(mismatches, 0) << shown;
}

std::string mode_name(unsigned rm)
{
    // Indexed directly by the mode number, so rm must be below 4; the range given to the suite
    // below ensures it.
    static const char* names[] = {"rz", "rp", "rm", "rn"};
    return names[rm];
}

INSTANTIATE_TEST_SUITE_P(Units, SqrtVsHost,
                         ::testing::Combine(::testing::ValuesIn(SQRT_FORMATS),
                                            ::testing::Range(0u, 4u)),
                         [](const auto& info) {
                             // Yields names such as dbl_rz. They must be unique within the suite
                             // and use only letters, digits and underscores, as GoogleTest
                             // demands.
                             return std::string(std::get<0>(info.param).name) + "_" +
                                    mode_name(std::get<1>(info.param));
                         });

TEST(SqrtEdges, TableOfCases)
{
    struct row {
        const char* what;
        sqrt_unit unit;
        unsigned long long a;
        unsigned rm;
        unsigned long long r, exc;
    };
    // The rm column uses the numbering of mode_name: 0 rz, 1 rp, 2 rm, 3 rn. The double nearest
    // sqrt(2) lies just above the true root, so rn and rp both end in BCD while rm ends in BCC.
    // The single operand for 9 carries set bits below its fraction, which must neither change the
    // result nor raise EXC_INEE.
    const row rows[] = {
        {"sqrt(4)", ki_inst_arith_fsqrtdbl, D(4.0), 0, D(2.0), 0},
        {"sqrt(2) near", ki_inst_arith_fsqrtdbl, D(2.0), 3, 0x3FF6A09E667F3BCDull, EXC_INEE},
        {"sqrt(2) up", ki_inst_arith_fsqrtdbl, D(2.0), 1, 0x3FF6A09E667F3BCDull, EXC_INEE},
        {"sqrt(2) down", ki_inst_arith_fsqrtdbl, D(2.0), 2, 0x3FF6A09E667F3BCCull, EXC_INEE},
        {"sqrt(-0)", ki_inst_arith_fsqrtdbl, SIGN, 3, SIGN, 0},
        {"sqrt(-denormal)", ki_inst_arith_fsqrtdbl, SIGN | 77, 3, SIGN, 0},
        {"sqrt(+denormal)", ki_inst_arith_fsqrtdbl, 77, 3, 0, 0},
        {"sqrt(-1)", ki_inst_arith_fsqrtdbl, D(-1.0), 3, 0xFFF8000000000000ull, EXC_INVE},
        {"sqrt(-inf)", ki_inst_arith_fsqrtdbl, D(-INFINITY), 3, 0xFFF8000000000000ull, EXC_INVE},
        {"sqrt(qnan)", ki_inst_arith_fsqrtdbl, 0x7FF8000000000001ull, 3, 0xFFF8000000000000ull, 0},
        {"sqrt(inf)", ki_inst_arith_fsqrtdbl, D(INFINITY), 3, D(INFINITY), 0},
        {"sqrt(9) single", ki_inst_arith_fsqrtsgl, S(9.0f) | 0xFFFF, 3, S(3.0f), 0},
        {"sqrt(2) single", ki_inst_arith_fsqrtsgl, S(2.0f), 3, 0x3FB504F300000000ull, EXC_INEE},
        {"sqrt(-2) single", ki_inst_arith_fsqrtsgl, S(-2.0f), 3, 0xFFC0000000000000ull, EXC_INVE},
        // The largest finite rounds up to 2^512 only in mode 1.
        {"sqrt(max) up", ki_inst_arith_fsqrtdbl, 0x7FEFFFFFFFFFFFFFull, 1, 0x5FF0000000000000ull,
         EXC_INEE},
    };
    for (const auto& c : rows) {
        // No row expects 1, so a result that was never stored fails the comparison.
        unsigned long long r = 1;
        const unsigned long long exc = c.unit(c.a, &r, c.rm);
        EXPECT_EQ(hex(r), hex(c.r)) << c.what;
        EXPECT_EQ(exc, c.exc) << c.what;
    }
}

// ---- The embedded seed tables ----

const unsigned* const TABLES[3] = {rcp_table, rsqrt_0_table, rsqrt_1_table};

// A valid entry is below 2^20 with bit 19 set, which places it in [2^19, 2^20). The units depend
// on that leading one: it is implied in the result and dropped from the fraction.
TEST(SeedTables, EmbeddedTablesAreValid)
{
    for (int t = 0; t < 3; ++t)
        EXPECT_EQ(seed_table_fault(TABLES[t], SEED_TABLE_ENTRIES), "") << SEED_TABLE_FILES[t];
}

TEST(SeedTables, HoldTheProcessorsKnownEntries)
{
    // The first two intervals, the one starting at 1.5 and the last one. For example 2^20 / 1.5 is
    // about 0xAAAAA and the rcp entry there is 0xAAAA8. At x = 1 the reciprocal would be 0x100000,
    // which does not fit in 20 bits, so entry 0 lies a little lower.
    const size_t index[4] = {0, 1, 131072, 262143};
    const unsigned want[3][4] = {
        {0xFFFF8, 0xFFFF4, 0xAAAA8, 0x80001},
        {0xFFFF8, 0xFFFF6, 0xD1058, 0xB5050},
        {0xB5050, 0xB504E, 0x93CD0, 0x80000},
    };
    for (int t = 0; t < 3; ++t)
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ(TABLES[t][index[k]], want[t][k]) << SEED_TABLE_FILES[t] << " " << index[k];
}

// 2^20 f(x) with f = 1/x, 1/sqrt(x) or 1/sqrt(2x), computed with MPFR.
double scaled(int table, double x)
{
    // The argument has at most 19 fraction bits, so setting it is exact, and scaling by 2^20 only
    // moves the exponent. What remains is rounding to 64 and then 53 bits, negligible against
    // bounds of 2.5 units and more.
    mpfr_t v;
    mpfr_init2(v, 64);
    mpfr_set_d(v, table == 2 ? 2 * x : x, MPFR_RNDN);  // exact
    if (table == 0)
        mpfr_ui_div(v, 1, v, MPFR_RNDN);
    else
        mpfr_rec_sqrt(v, v, MPFR_RNDN);
    mpfr_mul_2ui(v, v, 20, MPFR_RNDN);
    const double d = mpfr_get_d(v, MPFR_RNDN);
    mpfr_clear(v);
    return d;
}

// Every entry lies within 16 units of 2^-20 of its function everywhere in
// its interval [1 + i/2^18, 1 + (i+1)/2^18]; the generated entries (all but
// the processor's known ones) within 2.5 units.
TEST(SeedTables, WithinTheirErrorBoundOfTheFunction)
{
    for (int t = 0; t < 3; ++t) {
        long faults = 0;
        std::string shown;
        for (size_t i = 0; i < SEED_TABLE_ENTRIES; ++i) {
            // The same four indices as in HoldTheProcessorsKnownEntries. They need the wider
            // bound: rcp entry 0 is 0xFFFF8, 8 units below the function's value at x = 1.
            const bool known = i == 0 || i == 1 || i == 131072 || i == 262143;
            double bound = 16;
#ifdef SEED_TABLES_GENERATED
            // Near x = 1 the reciprocal falls by about 4 units across one interval, so even a
            // centred entry is about 2 units off at the ends; 2.5 leaves half a unit for rounding.
            // Without SEED_TABLES_GENERATED the bound of 16 applies to every entry.
            if (!known)
                bound = 2.5;
#endif
            // All three functions decrease, so at_lo, taken at the left end, is the larger value
            // and at_hi the smaller.
            const double at_lo = scaled(t, 1 + std::ldexp((double)i, -18));
            const double at_hi = scaled(t, 1 + std::ldexp((double)i + 1, -18));
            const double e = TABLES[t][i];
            // Being within the bound everywhere in the interval means not too far above the
            // smallest value nor too far below the largest, hence the crossed comparison. For rcp
            // entry 0 the ends are 1048576 and about 1048572, and 1048568 passes with a bound of
            // 16.
            if ((e > at_hi + bound || e < at_lo - bound) && faults++ < 5)
                shown += std::to_string(i) + ": " + hex(TABLES[t][i]) + " against [" +
                         std::to_string(at_hi) + ", " + std::to_string(at_lo) + "]\n";
        }
        EXPECT_EQ(faults, 0) << SEED_TABLE_FILES[t] << "\n" << shown;
    }
    // Releases whatever constants MPFR has cached, once the last calculation is done.
    mpfr_free_cache();
}

// ---- The seed-table units ----

typedef unsigned long long (*rcp_unit)(unsigned long long, unsigned long long*);
typedef unsigned long long (*rsqrt_unit)(unsigned long long, unsigned long long*,
                                         unsigned long long);

// For every index: the sign, the exponent, and the top 20 fraction bits
// being the entry's 19 bits below its leading one (and a zero), the rest
// zero; always EXC_INEE.
TEST(SeedUnits, ResultStructureForEveryIndex)
{
    std::mt19937_64 rng(99);
    for (const test_format* f : {&TEST_DBL, &TEST_SGL}) {
        const bool single = f->frac_pos != 0;
        const rcp_unit rcp = single ? ki_inst_arith_rcpsgl : ki_inst_arith_rcpdbl;
        const rsqrt_unit rsqrt = single ? ki_inst_arith_rsqrtsgl : ki_inst_arith_rsqrtdbl;
        // The table index is the top 18 fraction bits, which leaves 34 bits below it in a double
        // and 5 in a single. These are filled at random to show that they do not affect the
        // result. Flipping the lowest of them, as done for the two excluded fractions, leaves the
        // index at i.
        const unsigned low_bits = f->frac_bits - 18;
        const long long bias = f->bias;
        long faults = 0;
        for (unsigned long long i = 0; i < SEED_TABLE_ENTRIES; ++i) {
            unsigned long long low = rng() & ((1ull << low_bits) - 1);
            unsigned long long frac = i << low_bits | low;
            if (frac == 0 || frac == f->frac_mask())
                frac ^= 1;  // those have rules of their own
            const unsigned long long sign = rng() & 1;
            // The reciprocal's biased exponent, 2 * bias - e - 1, must be at least 1 for a normal
            // result, so e may not exceed 2 * bias - 2, which is 2044 for double. Larger exponents
            // underflow and are covered in SpecialsAndEdges.
            const long long e = 2 + (long long)(rng() % (unsigned long long)(f->emax - 3));
            // For rcp at 1.5 the entry 0xAAAA8 becomes 0x55550, a fraction of about 0.33333; with
            // the exponent one below that of 1.0 this reads as about 0.66666.
            const auto fraction_of = [&](unsigned entry) {
                return (unsigned long long)((entry << 1) & 0xFFFFF) << (f->frac_bits - 20);
            };

            unsigned long long r;
            unsigned long long exc = rcp(f->pack(sign, (unsigned long long)e, frac), &r);
            // With x = 1.f * 2^k and a nonzero fraction, 1/x lies strictly between 2^(-k-1) and
            // 2^-k, so its exponent is -k-1. The sign carries over from the operand.
            if (r != f->pack(sign, (unsigned long long)(2 * bias - e - 1), fraction_of(rcp_table[i])) ||
                exc != EXC_INEE)
                ++faults;

            const long long unbiased = e - bias;
            const bool even = unbiased % 2 == 0;
            // An even power k halves directly; an odd one lends a factor of 2 to the significand,
            // which is why rsqrt_1_table holds 1/sqrt(2x). Either way the table value is below 1,
            // which costs one more from the exponent. For 1.5 * 2^-3, k - 1 is -4 and the exponent
            // is 2 - 1 = 1, matching 1/sqrt(0.1875), about 1.15 * 2^1.
            const long long exp = bias - (even ? unbiased : unbiased - 1) / 2 - 1;
            const unsigned entry = even ? rsqrt_0_table[i] : rsqrt_1_table[i];
            // The random bit is passed as the unit's last argument here, since that flag must make
            // no difference to a positive normal operand; the operand's own sign is fixed at 0.
            exc = rsqrt(f->pack(0, (unsigned long long)e, frac), &r, sign);
            if (r != f->pack(0, (unsigned long long)exp, fraction_of(entry)) || exc != EXC_INEE)
                ++faults;
        }
        EXPECT_EQ(faults, 0) << (single ? "single" : "double");
    }
}

// Expected result words. A single occupies the upper 32 bits with zeros below. Both default NaNs
// have the sign and the quiet bit set, so SNAN_DEFAULT is the quiet NaN of the single format, not
// a signalling one.
constexpr unsigned long long DNAN = 0xFFF8000000000000ull;
constexpr unsigned long long DINF = 0x7FF0000000000000ull;
constexpr unsigned long long SNAN_DEFAULT = 0xFFC0000000000000ull;
constexpr unsigned long long SINF = 0x7F80000000000000ull;

// These four wrappers fix the last argument of the rsqrt units, so that they fit rcp_unit and can
// share one table with the reciprocals. With 1, a zero or denormal operand of either sign gives +0
// and no exception; with 0 it gives an infinity of the operand's sign and EXC_DIVE.
unsigned long long rsqrt_d(unsigned long long a, unsigned long long* r)
{
    return ki_inst_arith_rsqrtdbl(a, r, 0);
}
unsigned long long rsqrt_d_zero(unsigned long long a, unsigned long long* r)
{
    return ki_inst_arith_rsqrtdbl(a, r, 1);
}
unsigned long long rsqrt_s(unsigned long long a, unsigned long long* r)
{
    return ki_inst_arith_rsqrtsgl(a, r, 0);
}
unsigned long long rsqrt_s_zero(unsigned long long a, unsigned long long* r)
{
    return ki_inst_arith_rsqrtsgl(a, r, 1);
}

TEST(SeedUnits, SpecialsAndEdges)
{
    const unsigned long long FUFE_INEE = EXC_FUFE | EXC_INEE;
    // 1.111...1 * 2^k gives 2^(-k-1) with only the lowest fraction bit set.
    const unsigned long long ones3 = 0x401FFFFFFFFFFFFFull;  // (2 - 2^-52) * 2^2
    // 2.0 is 1.0 * 2^1, an odd power, so its root is not exact and comes from entry 0 of
    // rsqrt_1_table: 0xB5050 gives the fraction 0x6A0A0, about 0.70711 in all. The operands 1, 4
    // and 16 are even powers and give exact powers of two instead of a table value.
    const unsigned long long rsqrt2 = 0x3FE0000000000000ull |
                                      (unsigned long long)((rsqrt_1_table[0] << 1) & 0xFFFFF) << 32;
    struct row {
        const char* what;
        rcp_unit unit;
        unsigned long long a, r, exc;
    };
    // A result below the smallest normal becomes a zero of the operand's sign with EXC_FUFE and
    // EXC_INEE together. The edge depends on the fraction: 2^1022 gives exactly 2^-1022, still
    // normal, while 1.5 * 2^1022 would need biased exponent 2046 - 2045 - 1 = 0 and underflows.
    const row rows[] = {
        {"rcp(2)", ki_inst_arith_rcpdbl, D(2.0), D(0.5), EXC_INEE},
        {"rcp(-0.25)", ki_inst_arith_rcpdbl, D(-0.25), D(-4.0), EXC_INEE},
        {"rcp(+0)", ki_inst_arith_rcpdbl, 0, DINF, EXC_DIVE},
        {"rcp(-denormal)", ki_inst_arith_rcpdbl, SIGN | 3, DINF | SIGN, EXC_DIVE},
        {"rcp(-inf)", ki_inst_arith_rcpdbl, DINF | SIGN, SIGN, 0},
        {"rcp(qnan)", ki_inst_arith_rcpdbl, 0x7FF8000000000000ull, DNAN, 0},
        {"rcp(snan)", ki_inst_arith_rcpdbl, 0x7FF0000000000001ull, DNAN, EXC_INVE},
        {"rcp(all ones * 4)", ki_inst_arith_rcpdbl, ones3, 0x3FC0000000000001ull, EXC_INEE},
        {"rcp(-all ones) single", ki_inst_arith_rcpsgl, 0xBFFFFFFF00000000ull, 0xBF00000100000000ull,
         EXC_INEE},
        {"rcp(2^1023 * 1.5) underflows", ki_inst_arith_rcpdbl, 0x7FE8000000000000ull, 0, FUFE_INEE},
        {"rcp(-2^1022 * 1.5) underflows", ki_inst_arith_rcpdbl, 0xFFD8000000000000ull, SIGN,
         FUFE_INEE},
        {"rcp(2^1022) smallest normal", ki_inst_arith_rcpdbl, 0x7FD0000000000000ull,
         0x0010000000000000ull, EXC_INEE},
        {"rcp(2^1023) underflows", ki_inst_arith_rcpdbl, 0x7FE0000000000000ull, 0, FUFE_INEE},
        {"rcp(2^127 * 1.5) single", ki_inst_arith_rcpsgl, 0x7F40000000000000ull, 0, FUFE_INEE},
        {"rcp(+0) single", ki_inst_arith_rcpsgl, 0, SINF, EXC_DIVE},
        {"rsqrt(4)", rsqrt_d, D(4.0), D(0.5), EXC_INEE},
        {"rsqrt(1)", rsqrt_d, D(1.0), D(1.0), EXC_INEE},
        {"rsqrt(2)", rsqrt_d, D(2.0), rsqrt2, EXC_INEE},
        {"rsqrt(-0)", rsqrt_d, SIGN, DINF | SIGN, EXC_DIVE},
        {"rsqrt(+denormal)", rsqrt_d, 5, DINF, EXC_DIVE},
        {"rsqrt(-0) zero flag", rsqrt_d_zero, SIGN, 0, 0},
        {"rsqrt(-denormal) zero flag", rsqrt_d_zero, SIGN | 5, 0, 0},
        {"rsqrt(-1)", rsqrt_d, D(-1.0), DNAN, EXC_INVE},
        {"rsqrt(-1) zero flag", rsqrt_d_zero, D(-1.0), DNAN, EXC_INVE},
        {"rsqrt(-inf)", rsqrt_d, DINF | SIGN, DNAN, EXC_INVE},
        {"rsqrt(inf)", rsqrt_d, DINF, 0, 0},
        {"rsqrt(qnan)", rsqrt_d, 0xFFF8000000000001ull, DNAN, 0},
        {"rsqrt(16) single", rsqrt_s, S(16.0f), S(0.25f), EXC_INEE},
        {"rsqrt(-0) single", rsqrt_s, SIGN, SINF | SIGN, EXC_DIVE},
        {"rsqrt(-0) single zero flag", rsqrt_s_zero, SIGN, 0, 0},
        {"rsqrt(-4) single", rsqrt_s, S(-4.0f), SNAN_DEFAULT, EXC_INVE},
    };
    for (const auto& c : rows) {
        unsigned long long r = 1;
        const unsigned long long exc = c.unit(c.a, &r);
        EXPECT_EQ(hex(r), hex(c.r)) << c.what;
        EXPECT_EQ(exc, c.exc) << c.what;
    }
}

// ---- Seed-table files ----

class SeedFiles : public ::testing::Test {
protected:
    // The process id keeps test processes running at the same time from writing to, or removing,
    // each other's directory.
    std::filesystem::path dir_ = std::filesystem::temp_directory_path() /
                                 ("seed_files_" + std::to_string(::getpid()));
    void SetUp() override { std::filesystem::create_directories(dir_); }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    // The rcp table as text, with the given edit applied to its lines.
    std::string write(const std::string& name, void (*edit)(std::vector<std::string>&))
    {
        std::vector<std::string> lines = {"# a comment", ""};
        for (size_t i = 0; i < SEED_TABLE_ENTRIES; ++i) {
            char buf[16];
            std::snprintf(buf, sizeof buf, "%05X", rcp_table[i]);
            lines.push_back(buf);
        }
        edit(lines);
        const std::string path = (dir_ / name).string();
        // The stream is closed, and so flushed, when this function returns, before the caller
        // opens the path for reading.
        std::ofstream out(path);
        for (const auto& l : lines)
            out << l << "\n";
        return path;
    }
};

TEST_F(SeedFiles, ReaderAcceptsASoundTableAndRejectsEveryCorruption)
{
    struct row {
        const char* name;
        void (*edit)(std::vector<std::string>&);
        const char* error;  // "" when the file is sound
    };
    // The edits are lambdas without captures, as the plain function pointer requires. The
    // decorated row changes only the spelling of entry 0 (prefix, case, surrounding white space)
    // and adds a blank last line, so it must still read as the same table.
    const row rows[] = {
        {"sound", [](std::vector<std::string>&) {}, ""},
        {"decorated", [](std::vector<std::string>& l) { l[2] = "  0xfffF8\t\r"; l.push_back(""); },
         ""},
        {"short", [](std::vector<std::string>& l) { l.pop_back(); },
         ": 262143 entries, 262144 expected"},
        {"long", [](std::vector<std::string>& l) { l.push_back("80000"); },
         ":262147: more than 262144 entries"},
        {"bit19", [](std::vector<std::string>& l) { l[12] = "7FFF8"; },
         ":13: entry 10 is 0x7fff8: bit 19 is clear"},
        {"wide", [](std::vector<std::string>& l) { l[2] = "1FFFF8"; },
         ":3: entry 0 is 0x1ffff8: not below 2^20"},
        {"junk", [](std::vector<std::string>& l) { l[5] = "FFF G"; },
         ":6: not a hexadecimal entry: \"FFF G\""},
        {"empty", [](std::vector<std::string>& l) { l.clear(); }, ": 0 entries, 262144 expected"},
    };
    for (const auto& c : rows) {
        const std::string path = write(c.name, c.edit);
        // Starts with stale entries, so the checks below show that success replaces the contents
        // rather than appending, and that failure leaves the vector empty.
        std::vector<unsigned> entries = {1, 2, 3};
        std::string error;
        const bool ok = seed_table_read(path, entries, error);
        if (*c.error == 0) {
            EXPECT_TRUE(ok) << c.name << ": " << error;
            // Must stop the test on failure: std::equal is given no end for rcp_table, and a
            // longer vector would make it read past the table.
            ASSERT_EQ(entries.size(), SEED_TABLE_ENTRIES) << c.name;
            EXPECT_TRUE(std::equal(entries.begin(), entries.end(), rcp_table)) << c.name;
        } else {
            EXPECT_FALSE(ok) << c.name;
            EXPECT_TRUE(entries.empty()) << c.name;
            EXPECT_EQ(error, path + c.error) << c.name;
        }
    }
    std::vector<unsigned> entries;
    std::string error;
    EXPECT_FALSE(seed_table_read((dir_ / "missing.txt").string(), entries, error));
    EXPECT_NE(error.find("missing.txt: cannot open"), std::string::npos) << error;
}

TEST(SeedTables, FaultOfATableInMemory)
{
    // A copy that can be altered, as the embedded table is const. The messages match the reader's,
    // without the path and line number in front.
    std::vector<unsigned> t(rcp_table, rcp_table + SEED_TABLE_ENTRIES);
    EXPECT_EQ(seed_table_fault(t.data(), t.size()), "");
    EXPECT_EQ(seed_table_fault(t.data(), t.size() - 1), "262143 entries, 262144 expected");
    // This value is too large and also has bit 19 clear; the expected text fixes that the range is
    // what gets reported. The zero stored next leaves bit 19 as the only fault.
    t[77] = 0x100000;
    EXPECT_EQ(seed_table_fault(t.data(), t.size()), "entry 77 is 0x100000: not below 2^20");
    t[77] = 0;
    EXPECT_EQ(seed_table_fault(t.data(), t.size()), "entry 77 is 0x0: bit 19 is clear");
}

}  // namespace
