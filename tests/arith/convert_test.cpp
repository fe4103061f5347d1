// The format conversions in every rounding mode: double and single against
// the host's conversions under DAZ/FTZ, half against MPFR at precision 11
// (and every half against the host's F16C conversions), floating to integer
// against the host's cvtsd2si/cvtss2si in modes 0-3 and round-then-truncate
// for ties away from zero, for every rounding field; integer to floating
// against cvtsi2ss/cvtsi2sd. ARITH_CASES sets the random cases per unit and
// mode.
#include <gtest/gtest.h>
#include <mpfr.h>

#include <bit>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>

#include "kisim/arith/ki_arith.h"
#include "tests/arith/float_operands.h"
#include "tests/arith/host_half.h"
#include "tests/arith/host_fpu_oracle.h"
#include "tests/arith/float_words.h"

namespace {

constexpr long DEFAULT_CASES = 200000;
constexpr unsigned long long SIGN = 1ull << 63;
// A half occupies the top 16 bits of the word: its 10 fraction bits start at bit 48, its bias is
// 15 and its largest finite exponent field is 30.
constexpr test_format TEST_HLF = {10, 48, 15, 30};

// The index is the mode number used throughout these tests: 0 toward zero, 1 up, 2 down, 3 to
// nearest. It must stay below 4; mode 4, ties away from zero, exists only as a rounding field and
// has no name here.
std::string mode_name(unsigned rm)
{
    static const char* names[] = {"rz", "rp", "rm", "rn"};
    return names[rm];
}

// Counts every mismatch but keeps the text of the first eight only. The tests check count once
// after their loop, so a broken unit gives one short message instead of one per case.
struct mismatch_log {
    long count = 0;
    std::string shown;
    void add(const std::string& what, unsigned long long a, unsigned long long r,
             unsigned long long exc, unsigned long long want, unsigned long long want_exc)
    {
        if (count++ < 8)
            shown += what + "(" + hex(a) + ") = " + hex(r) + " exc " + hex(exc) + ", want " +
                     hex(want) + " exc " + hex(want_exc) + "\n";
    }
};

// A value of f whose exponent, rebiased to a narrower format of the given
// bias and largest exponent, lies at that format's underflow or overflow
// edge, inside its range or anywhere; or a special.
unsigned long long near_range(float_operands& gen, const test_format& f, long long bias,
                              long long emax)
{
    if (gen.chance(8))
        return gen.special();
    // From double to single this is 1023 - 127 = 896: a double with exponent field 896 + e has the
    // value of a single with field e.
    const long long base = f.bias - bias;  // the narrower format's exponent 0
    long long e;
    // For double to single the cases give fields 894 to 898 around the underflow edge, 1148 to
    // 1152 around the overflow edge (896 + 254 = 1150 is the last that fits), 897 to 1150 inside
    // the range, and any exponent.
    switch (gen.below(4)) {
    case 0:
        e = base - 2 + (long long)gen.below(5);
        break;
    case 1:
        e = base + emax - 2 + (long long)gen.below(5);
        break;
    case 2:
        e = base + 1 + (long long)gen.below(emax);
        break;
    default:
        e = gen.exponent();
        break;
    }
    return gen.normal_at(gen.bits() & 1, e);
}

class ConvertModes : public ::testing::TestWithParam<unsigned> {};

TEST_P(ConvertModes, DoubleAndSingleAgreeWithTheHost)
{
    const unsigned rm = GetParam();
    float_operands dbl(TEST_DBL, 0xCD0ull + rm), sgl(TEST_SGL, 0xC50ull + rm);
    const long cases = arith_cases(DEFAULT_CASES);
    mismatch_log log;
    for (long i = 0; i < cases; ++i) {
        const unsigned long long a = near_range(dbl, TEST_DBL, 127, 254);
        // Presetting r to 1 exposes a unit that leaves its result unwritten, since a single's word
        // has its low 32 bits clear and can never be 1.
        unsigned long long r = 1;
        unsigned long long exc = ki_inst_arith_dbl2sgl(a, &r, rm);
        host_result want = host_dbl2sgl(a, rm);
        if (r != want.r || exc != want.exc)
            log.add("dbl2sgl", a, r, exc, want.r, want.exc);

        // Every fourth operand is a special. Widening takes no rounding mode because each finite
        // single is exact as a double.
        const unsigned long long b = i % 4 ? sgl.normal() : sgl.special();
        exc = ki_inst_arith_sgl2dbl(b, &r);
        want = host_sgl2dbl(b);
        if (r != want.r || exc != want.exc)
            log.add("sgl2dbl", b, r, exc, want.r, want.exc);
    }
    EXPECT_EQ(log.count, 0) << log.shown;
}

// ---- Half precision ----

unsigned long long half_word(float f)
{
    return (unsigned long long)host_float_to_half(f) << 48;  // exact: f holds a half value
}

// The single in bits 63-32 of a rounded to half by MPFR at precision 11,
// with the half's exponent range; a denormal operand reads as a zero, a
// result that underflows is a zero of its sign.
host_result mpfr_sgl2hlf(unsigned long long a, unsigned rm)
{
    const test_format& f = TEST_SGL;
    a = f.flushed(a);
    const unsigned long long sign = a & SIGN;
    // Only the sign of a NaN survives: the result is the quiet NaN without payload, and only a
    // signaling operand raises EXC_INVE.
    if (f.is_nan(a))
        return {sign | 0x7E00000000000000ull, f.is_snan(a) ? EXC_INVE : 0};
    // Infinities and zeros, flushed denormals among them, are exact and return here, so MPFR only
    // sees finite nonzero values.
    if (f.exp_of(a) == f.exp_ones() || f.exp_of(a) == 0)
        return {sign | (f.exp_of(a) ? 0x7C00000000000000ull : 0), 0};

    static const mpfr_rnd_t modes[4] = {MPFR_RNDZ, MPFR_RNDU, MPFR_RNDD, MPFR_RNDN};
    // The exponent range is a global setting of MPFR, so it is saved here and put back before
    // returning. MPFR keeps significands in [0.5, 1), which makes its exponents one larger than
    // the usual ones: 2^-14 has exponent -13.
    const mpfr_exp_t emin = mpfr_get_emin(), emax = mpfr_get_emax();
    mpfr_set_emin(-13);  // 2^-14 = 0.1b * 2^-13, the smallest normal half
    mpfr_set_emax(16);   // 65504 = 0.11111111111b * 2^16, the largest
    mpfr_t h;
    // Eleven bits are the half's ten stored fraction bits plus the implied leading one.
    mpfr_init2(h, 11);
    mpfr_clear_flags();
    // t is zero only if the rounding was exact; mpfr_check_range takes it along so that a result
    // at the edge of the range is not rounded twice.
    const int t = mpfr_set_flt(h, std::bit_cast<float>((unsigned)(a >> 32)), modes[rm]);
    mpfr_check_range(h, t, modes[rm]);
    host_result out;
    // Underflow must not use h, because in some modes MPFR answers with the smallest normal half
    // where a signed zero is expected. MPFR judges this after rounding: a value just below 2^-14
    // that rounds up to 2^-14 at 11 bits is no underflow.
    if (mpfr_underflow_p())
        out = {sign, EXC_FUFE | EXC_INEE};
    else if (mpfr_overflow_p())
        out = {half_word(mpfr_get_flt(h, MPFR_RNDN)), EXC_FOFE | EXC_INEE};
    else
        out = {half_word(mpfr_get_flt(h, MPFR_RNDN)), t != 0 ? EXC_INEE : 0};
    mpfr_clear(h);
    mpfr_set_emin(emin);
    mpfr_set_emax(emax);
    return out;
}

TEST_P(ConvertModes, SingleToHalfAgreesWithMpfr)
{
    const unsigned rm = GetParam();
    float_operands sgl(TEST_SGL, 0x4A1Full + rm);
    const long cases = arith_cases(DEFAULT_CASES);
    mismatch_log log;
    for (long i = 0; i < cases; ++i) {
        const unsigned long long a = near_range(sgl, TEST_SGL, 15, 30);
        unsigned long long r = 1;
        const unsigned long long exc = ki_inst_arith_sgl2hlf(a, &r, rm);
        const host_result want = mpfr_sgl2hlf(a, rm);
        if (r != want.r || exc != want.exc)
            log.add("sgl2hlf", a, r, exc, want.r, want.exc);
    }
    mpfr_free_cache();
    EXPECT_EQ(log.count, 0) << log.shown;
}

TEST(ConvertHalf, EveryHalfWidensAsTheHostsHalf)
{
    mismatch_log log;
    for (unsigned bits = 0; bits < 65536; ++bits) {
        // The half sits in the top 16 bits, and the 48 bits below are filled with a pattern that
        // changes with bits. The unit must ignore them, so the expected class is taken from clean,
        // which has them removed.
        const unsigned long long a = (unsigned long long)bits << 48 | (bits * 0x9E3779B97ull & 0xFFFFFFFFFFFFull);
        const float f = host_half_to_float((unsigned short)bits);
        unsigned long long want = S(f), want_exc = 0;
        const unsigned long long clean = a & ~0xFFFFFFFFFFFFull;
        if (TEST_HLF.is_nan(clean)) {
            // The host's conversion carries a NaN's payload over; the unit is expected to keep the
            // sign only.
            want = (want & SIGN) | 0x7FC0000000000000ull;
            want_exc = TEST_HLF.is_snan(clean) ? EXC_INVE : 0;
        } else if (TEST_HLF.exp_of(clean) == 0) {
            want &= SIGN;  // a denormal half reads as a zero
        }
        unsigned long long r = 1;
        const unsigned long long exc = ki_inst_arith_hlf2sgl(a, &r);
        if (r != want || exc != want_exc)
            log.add("hlf2sgl", a, r, exc, want, want_exc);
    }
    EXPECT_EQ(log.count, 0) << log.shown;
}

// ---- Floating to integer ----

// The mode each rounding field selects (0-7: the caller's, -1 here).
int field_mode(unsigned field)
{
    // Fields 8 to 11 name modes 0 to 3 outright, 12 is ties away from zero, and 13 to 15 truncate.
    // Only the low four bits count, so field 28 acts as 12.
    static const int modes[16] = {-1, -1, -1, -1, -1, -1, -1, -1, 0, 1, 2, 3, 4, 0, 0, 0};
    return modes[field & 15];
}

// Values near integers, halves and the 32- and 64-bit limits, beyond 2^64,
// and specials.
unsigned long long integer_operand(float_operands& gen, const test_format& f)
{
    if (gen.chance(8))
        return gen.special();
    const unsigned long long sign = gen.bits() & 1;
    switch (gen.below(6)) {
    // Quarters give exact integers, ties and values on either side of a tie, up to 999.75, all
    // exact in a single as well. The sign is set in bit 63 afterwards, so a zero can also become
    // -0.
    case 0: {  // a small integer plus a fraction of quarters
        const double v = (double)gen.below(1000) + (double)gen.below(4) / 4;
        return (f.frac_pos ? S((float)v) : D(v)) | sign << 63;
    }
    case 1:
        // Exponents 29 to 32, so magnitudes from 2^29 up to just below 2^33, on both sides of the
        // 32-bit limit.
        return gen.normal_at(sign, f.bias + 29 + (long long)gen.below(4));  // near 2^31
    case 2:
        // Exponents 61 to 66, so magnitudes from 2^61 up to just below 2^67.
        return gen.normal_at(sign, f.bias + 61 + (long long)gen.below(6));  // near 2^63 and 2^64
    case 3:
        return gen.normal_at(sign, f.bias - 3 + (long long)gen.below(60));
    case 4:
        return gen.normal_at(sign, f.bias + 64 + (long long)gen.below(100));
    default:
        return gen.normal();
    }
}

class ToIntegerModes : public ::testing::TestWithParam<unsigned> {};

TEST_P(ToIntegerModes, EveryRoundingFieldAgreesWithTheHost)
{
    const unsigned rm = GetParam();
    float_operands dbl(TEST_DBL, 0x1E7ull + rm), sgl(TEST_SGL, 0x1E8ull + rm);
    const long cases = arith_cases(DEFAULT_CASES);
    mismatch_log log;
    for (long i = 0; i < cases; ++i) {
        const unsigned long long field = dbl.bits();  // only its low 4 bits count
        const int fm = field_mode((unsigned)field);
        // The unit gets the raw field together with rm and must make this choice itself; the host
        // reference gets the resolved mode, which may be 4.
        const unsigned mode = fm < 0 ? rm : (unsigned)fm;
        // The 32-bit results are checked with both extensions in turn. For the word 0x80000000,
        // extend gives 0x80000000 when zext is set and 0xFFFFFFFF80000000 when it is not.
        const bool zext = i & 1;
        const auto extend = [&](unsigned long long v) {
            return zext ? v : (unsigned long long)(long long)(int)(unsigned)v;
        };
        const std::string tag = " field " + std::to_string(field & 15);

        const unsigned long long a = integer_operand(dbl, TEST_DBL);
        unsigned long long r = 1;
        unsigned long long exc = ki_inst_arith_dblfix2dbl(a, &r, field, rm);
        host_result want = host_dbl_to_int64(a, mode);
        if (r != want.r || exc != want.exc)
            log.add("dblfix2dbl" + tag, a, r, exc, want.r, want.exc);

        exc = ki_inst_arith_dblfix2sgl(a, &r, zext, field, rm);
        want = host_dbl_to_int32(a, mode);
        if (r != extend(want.r) || exc != want.exc)
            log.add("dblfix2sgl" + tag, a, r, exc, extend(want.r), want.exc);

        const unsigned long long b = integer_operand(sgl, TEST_SGL);
        exc = ki_inst_arith_sglfix2sgl(b, &r, zext, field, rm);
        want = host_sgl_to_int32(b, mode);
        if (r != extend(want.r) || exc != want.exc)
            log.add("sglfix2sgl" + tag, b, r, exc, extend(want.r), want.exc);
    }
    EXPECT_EQ(log.count, 0) << log.shown;
}

// ---- Integer to floating ----

unsigned long long integer_bits(std::mt19937_64& rng)
{
    // This draw only picks the case; the values come from further draws. Remainders 4 and 5 share
    // the default, so about a third of the operands are plain random words.
    const unsigned long long r = rng();
    switch (r % 6) {
    case 0:
        return 1ull << (rng() % 64);
    case 1:
        // Gives 2^k - 1, 2^k or 2^k + 1, the neighbours where a significand runs full or a lowest
        // bit is rounded off; for k = 0 this includes zero.
        return (1ull << (rng() % 64)) + (rng() % 3) - 1;  // next to a power of two
    case 2:
        // Shifting by a random amount spreads the values over all bit lengths instead of mostly 63
        // or 64 bits.
        return rng() >> (rng() % 64);
    case 3:
        // Read as signed, these are the negative powers of two from -1 down to -2^63.
        return ~0ull << (rng() % 64);
    default:
        return rng();
    }
}

TEST_P(ConvertModes, IntegersToFloatingAgreeWithTheHost)
{
    const unsigned rm = GetParam();
    // A fixed seed for each mode makes a failing run repeat with the same operands.
    std::mt19937_64 rng(0x17ull + rm);
    const long cases = arith_cases(DEFAULT_CASES);
    mismatch_log log;
    for (long i = 0; i < cases; ++i) {
        const unsigned long long v = integer_bits(rng);
        unsigned long long a = v, r = 1;
        unsigned long long exc = ki_inst_arith_flt(&a, &r, 1, rm);
        host_result want = host_int32_to_sgl(v, rm);
        // The operand goes in by address and the single form writes it back with its upper 32 bits
        // cleared, so a is checked along with the result. The two other forms below must leave it
        // unchanged.
        if (r != want.r || exc != want.exc || a != (v & 0xFFFFFFFF))
            log.add("flt single", v, r, exc, want.r, want.exc);

        a = v;
        exc = ki_inst_arith_flt(&a, &r, 0, rm);
        // No mode is needed: every 32-bit integer fits the 53-bit significand of a double exactly.
        want = host_int32_to_dbl(v);
        if (r != want.r || exc != want.exc || a != v)
            log.add("flt double", v, r, exc, want.r, want.exc);

        a = v;
        exc = ki_inst_arith_fltx(&a, &r, rm);
        want = host_int64_to_dbl(v, rm);
        if (r != want.r || exc != want.exc || a != v)
            log.add("fltx", v, r, exc, want.r, want.exc);
    }
    EXPECT_EQ(log.count, 0) << log.shown;
}

// The end of Range is exclusive, so the modes are 0 to 3, exactly those mode_name has names for.
INSTANTIATE_TEST_SUITE_P(Modes, ConvertModes, ::testing::Range(0u, 4u),
                         [](const auto& info) { return mode_name(info.param); });
INSTANTIATE_TEST_SUITE_P(Modes, ToIntegerModes, ::testing::Range(0u, 4u),
                         [](const auto& info) { return mode_name(info.param); });

// ---- Edge cases ----

constexpr unsigned long long INT64_MIN_WORD = 0x8000000000000000ull;

// Fixed answers that do not depend on the host's conversions. An operand out of range gives the
// most negative integer with EXC_INVE alone, while -2^63 itself fits and raises nothing.
// 2147483647.6 is out of range only when rounded to nearest, which makes it 2^31; toward zero it
// gives 2147483647 and EXC_INEE. The raw word 5 is a denormal and counts as an exact zero, even
// though its field 9 rounds up.
TEST(ConvertEdges, ToIntegerTable)
{
    struct row {
        const char* what;
        int unit;  // 0 dblfix2dbl, 1 dblfix2sgl, 2 dblfix2sgl zero-extended, 3 sglfix2sgl
        unsigned long long a, field, rm, r, exc;
    };
    const row rows[] = {
        {"-2^63", 0, D(-0x1p63), 0, 3, INT64_MIN_WORD, 0},
        {"+2^63", 0, D(0x1p63), 0, 3, INT64_MIN_WORD, EXC_INVE},
        // Magnitudes at or above 2^64 are out of range, whatever the fraction.
        {"-2^64", 0, D(-0x1p64), 0, 3, INT64_MIN_WORD, EXC_INVE},
        {"-2^100", 0, D(-0x1p100), 8, 0, INT64_MIN_WORD, EXC_INVE},
        {"2^64", 0, D(0x1p64), 0, 0, INT64_MIN_WORD, EXC_INVE},
        {"-2^80 single", 3, S(-0x1p80f), 0, 3, 0xFFFFFFFF80000000ull, EXC_INVE},
        {"largest below 2^64", 0, D(0x1.fffffffffffffp63), 0, 3, INT64_MIN_WORD, EXC_INVE},
        {"2147483647.6 near", 1, D(2147483647.6), 0, 3, 0xFFFFFFFF80000000ull, EXC_INVE},
        {"2147483647.6 near, zero-extended", 2, D(2147483647.6), 0, 3, 0x80000000ull, EXC_INVE},
        {"2147483647.6 toward zero", 1, D(2147483647.6), 0, 0, 0x7FFFFFFFull, EXC_INEE},
        {"-2147483648.4 near", 1, D(-2147483648.4), 0, 3, 0xFFFFFFFF80000000ull, EXC_INEE},
        {"2.5 ties away", 0, D(2.5), 12, 0, 3, EXC_INEE},
        {"-2.5 ties away", 0, D(-2.5), 12, 0, (unsigned long long)-3ll, EXC_INEE},
        {"2.5 ties even", 0, D(2.5), 11, 0, 2, EXC_INEE},
        {"-2.5 ties even", 1, D(-2.5), 11, 0, (unsigned long long)-2ll, EXC_INEE},
        {"2.7 field 13", 0, D(2.7), 13, 3, 2, EXC_INEE},
        {"2.7 field 15", 0, D(2.7), 15, 3, 2, EXC_INEE},
        {"2.2 field 9 (up)", 0, D(2.2), 9, 0, 3, EXC_INEE},
        {"2.5 field 28 (12)", 3, S(2.5f), 28, 0, 3, EXC_INEE},
        {"0.4 near", 1, D(0.4), 0, 3, 0, EXC_INEE},
        {"0.4 toward zero", 1, D(0.4), 0, 0, 0, EXC_INEE},
        {"denormal", 1, 5, 9, 1, 0, 0},
        {"-0", 0, SIGN, 0, 3, 0, 0},
        {"NaN", 0, 0x7FF8000000000000ull, 0, 3, INT64_MIN_WORD, EXC_INVE},
        {"-inf zero-extended", 2, D(-INFINITY), 0, 3, 0x80000000ull, EXC_INVE},
    };
    for (const auto& c : rows) {
        unsigned long long r = 1, exc;
        switch (c.unit) {
        case 0:
            exc = ki_inst_arith_dblfix2dbl(c.a, &r, c.field, c.rm);
            break;
        case 1:
        case 2:
            exc = ki_inst_arith_dblfix2sgl(c.a, &r, c.unit == 2, c.field, c.rm);
            break;
        default:
            exc = ki_inst_arith_sglfix2sgl(c.a, &r, 0, c.field, c.rm);
            break;
        }
        // Comparing the hex strings makes a failure print the words in hexadecimal.
        EXPECT_EQ(hex(r), hex(c.r)) << c.what;
        EXPECT_EQ(exc, c.exc) << c.what;
    }
}

TEST(ConvertEdges, FloatingTable)
{
    constexpr unsigned long long SMAX = 0x7F7FFFFF00000000ull, SINF = 0x7F80000000000000ull;
    const unsigned long long above_single = D(0x1.ffffffp127);  // between the largest and 2^128
    // It rounds down to the largest single toward zero and -infinity, and
    // overflows to infinity upward and to nearest (a tie, to the even 2^128).
    const unsigned long long over[4] = {SMAX, SINF, SMAX, SINF};
    // Overflow is judged after rounding: modes 0 and 2 end on the largest single and raise
    // EXC_INEE only.
    const unsigned long long over_exc[4] = {EXC_INEE, EXC_FOFE | EXC_INEE, EXC_INEE,
                                            EXC_FOFE | EXC_INEE};
    for (unsigned rm = 0; rm < 4; ++rm) {
        unsigned long long r;
        EXPECT_EQ(ki_inst_arith_dbl2sgl(above_single, &r, rm), over_exc[rm]) << rm;
        EXPECT_EQ(hex(r), hex(over[rm])) << rm;
        // This magnitude is beyond 2^128, so every mode overflows. For a negative value, modes 0
        // and 1 stop at the largest finite single and modes 2 and 3 go on to -infinity.
        EXPECT_EQ(ki_inst_arith_dbl2sgl(D(-0x1.0000001p128), &r, rm), EXC_FOFE | EXC_INEE);
        EXPECT_EQ(hex(r), hex((rm <= 1 ? SMAX : SINF) | SIGN)) << rm;
        // 2^-127 would be exact as a denormal single, but it lies below the smallest normal one,
        // 2^-126. It therefore becomes -0 with both flags in every mode, even when rounding down.
        EXPECT_EQ(ki_inst_arith_dbl2sgl(D(-0x1p-127), &r, rm), EXC_FUFE | EXC_INEE);
        EXPECT_EQ(hex(r), hex(SIGN)) << rm;
    }
    unsigned long long r;
    // A quiet NaN with a payload widens to the quiet NaN of its sign without raising anything; the
    // signaling one below becomes quiet and raises EXC_INVE.
    EXPECT_EQ(ki_inst_arith_sgl2dbl(0xFFC0000100000000ull, &r), 0u);
    EXPECT_EQ(hex(r), hex(0xFFF8000000000000ull));
    EXPECT_EQ(ki_inst_arith_sgl2dbl(0x7F80000100000000ull, &r), EXC_INVE);
    EXPECT_EQ(hex(r), hex(0x7FF8000000000000ull));
    // Halves near the top are 32 apart, so 65520 lies midway between 65504 and 65536 and
    // overflows, while 65519 still rounds to 65504.
    EXPECT_EQ(ki_inst_arith_sgl2hlf(S(65520.0f), &r, RM_RN), EXC_FOFE | EXC_INEE);  // ties up
    EXPECT_EQ(hex(r), hex(0x7C00000000000000ull));
    EXPECT_EQ(ki_inst_arith_sgl2hlf(S(65519.0f), &r, RM_RN), EXC_INEE);
    EXPECT_EQ(hex(r), hex(0x7BFF000000000000ull));

    // 2^53 + 1 lies midway between the doubles 2^53 and 2^53 + 2, and the tie goes to the even
    // 2^53.
    unsigned long long a = (1ull << 53) + 1;
    EXPECT_EQ(ki_inst_arith_fltx(&a, &r, RM_RN), EXC_INEE);
    EXPECT_EQ(hex(r), hex(D(0x1p53)));
    // The most negative integer is a power of two, so it converts exactly although its magnitude
    // needs 64 bits.
    a = INT64_MIN_WORD;
    EXPECT_EQ(ki_inst_arith_fltx(&a, &r, RM_RN), 0u);
    EXPECT_EQ(hex(r), hex(D(-0x1p63)));
    // Only the low half counts, read as a signed 32-bit number: 0x80000000 is -2^31, whatever
    // stands above it.
    a = 0xDEADBEEF80000000ull;
    EXPECT_EQ(ki_inst_arith_flt(&a, &r, 1, RM_RN), 0u);
    EXPECT_EQ(a, 0x80000000ull);  // written back with its upper half cleared
    EXPECT_EQ(hex(r), hex(S(-0x1p31f)));
    // The double form ignores the upper half too, but leaves it in the operand.
    a = 0xDEADBEEF00000007ull;
    EXPECT_EQ(ki_inst_arith_flt(&a, &r, 0, RM_RN), 0u);
    EXPECT_EQ(a, 0xDEADBEEF00000007ull);
    EXPECT_EQ(hex(r), hex(D(7.0)));
}

}  // namespace
