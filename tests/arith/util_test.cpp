// The shared helpers: operand classes, the rounding decision, the results of
// the special-case actions, and the 128- and 256-bit integers (against GMP).
#include <gtest/gtest.h>
#include <gmp.h>

#include <cmath>
#include <random>

#include "kisim/arith/ki_inst_arith_util.h"
#include "tests/arith/host_fpu_oracle.h"

namespace {

// Checks the shared arithmetic helpers against references that do not use them: hand-written
// tables for operand classes and special results, host rounding for ieeernd, and GMP or the
// compiler's 128-bit type for the wide integers. A wide test draws words from word_source, runs
// the helper, repeats the operation in GMP through to_mpz, and brings the result back with
// from_mpz, which cuts it to the helper's width. Multiword values hold their most significant word
// first. The random sources have fixed seeds, so a failing case comes back on the next run.
TEST(Classes, OfEachFormat)
{
    struct row {
        int (*chk)(unsigned long long, unsigned long long, unsigned long long);
        unsigned long long sign, exp, frac;
        int cls;
    };
    // Fractions are right-aligned in their own format, so the quiet bit is bit 51 for double, 22
    // for single and 9 for half. A single with only bit 21 set is therefore a signalling NaN,
    // while bit 22 makes it quiet.
    const row rows[] = {
        {ie3typchkdbl, 0, 2047, 1, IE3_SNAN},
        {ie3typchkdbl, 1, 2047, 1ull << 51, IE3_QNAN},
        {ie3typchkdbl, 1, 2047, 0, IE3_MINF},
        {ie3typchkdbl, 0, 0, 0, IE3_PZERO},
        {ie3typchkdbl, 5, 0, 9, IE3_MDENORM},  // any nonzero sign is negative
        {ie3typchkdbl, 0, 2046, 0, IE3_PNORM},
        {ie3typchksgl, 1, 255, 1ull << 21, IE3_SNAN},
        {ie3typchksgl, 0, 255, 1ull << 22, IE3_QNAN},
        {ie3typchksgl, 0, 255, 0, IE3_PINF},
        {ie3typchksgl, 1, 0, 0, IE3_MZERO},
        {ie3typchksgl, 0, 0, 1, IE3_PDENORM},
        {ie3typchksgl, 1, 1, 0, IE3_MNORM},
        {ie3typchkhlf, 0, 31, 1ull << 9, IE3_QNAN},
        {ie3typchkhlf, 0, 31, 1ull << 8, IE3_SNAN},
        {ie3typchkhlf, 1, 31, 0, IE3_MINF},
        {ie3typchkhlf, 0, 30, 0x3FF, IE3_PNORM},
    };
    for (const auto& r : rows)
        EXPECT_EQ(r.chk(r.sign, r.exp, r.frac), r.cls) << r.exp << " " << r.frac;

    // The 112-bit fraction has its upper 48 bits in w[0], which puts the quiet bit at bit 47
    // there. The cases with {0, 1} need both words examined: looking at w[0] alone would turn a
    // NaN into an infinity and a denormal into a zero.
    EXPECT_EQ(ie3typchkqdr(0, 32767, {{1ull << 47, 0}}), IE3_QNAN);
    EXPECT_EQ(ie3typchkqdr(1, 32767, {{0, 1}}), IE3_SNAN);
    EXPECT_EQ(ie3typchkqdr(1, 32767, {{0, 0}}), IE3_MINF);
    EXPECT_EQ(ie3typchkqdr(0, 0, {{0, 1}}), IE3_PDENORM);
    EXPECT_EQ(ie3typchkqdr(1, 0, {{0, 0}}), IE3_MZERO);
    EXPECT_EQ(ie3typchkqdr(1, 16383, {{0, 0}}), IE3_MNORM);
}

// The increment must turn a truncated magnitude into the host's rounding of
// the signed value lsb + guard/2 + sticky/4 (plus an even integer part).
TEST(Rounding, AgreesWithHostIntegerRoundingInAllFiveModes)
{
    for (unsigned rm = 0; rm <= 4; ++rm)
        for (unsigned bits = 0; bits < 16; ++bits) {
            // The four low bits of the counter are the four inputs, so 16 rounds cover every
            // combination in each mode.
            const unsigned sign = bits >> 3 & 1, lsb = bits >> 2 & 1, guard = bits >> 1 & 1,
                           sticky = bits & 1;
            // The integer part 6 is even, so lsb alone sets the parity that decides a tie. With
            // guard 1 and sticky 0, lsb 0 gives 6.5, which rounds to even as 6, and lsb 1 gives
            // 7.5, which goes to 8. Halves and quarters are exact in a double.
            const double magnitude = 6 + lsb + guard * 0.5 + sticky * 0.25;
            const double rounded = host_round_integral(sign ? -magnitude : magnitude, rm);
            // Taking the truncated magnitude away leaves the increment, 0 or 1. The sign matters
            // only in the directed modes: -6.25 rounded toward minus infinity is -7, an increment
            // of 1, but rounded toward plus infinity it is -6, an increment of 0.
            const unsigned long long want = (unsigned long long)std::fabs(rounded) - (6 + lsb);
            EXPECT_EQ(ieeernd(sign, lsb, guard, sticky, rm), want)
                << "mode " << rm << " sign " << sign << " lsb " << lsb << " guard " << guard
                << " sticky " << sticky;
        }
    // Only bit 0 of each argument counts.
    EXPECT_EQ(ieeernd(2, 2, 3, 0, RM_RN), ieeernd(0, 0, 1, 0, RM_RN));
}

#ifndef NDEBUG
// Built only when NDEBUG is undefined. The all-ones mode is tried besides 5 because a signed
// comparison would read it as -1 and let it pass as below the limit.
TEST(RoundingDeathTest, ModeAboveFourIsRejected)
{
    EXPECT_DEATH(ieeernd(0, 1, 1, 1, 5), "rounding mode");
    EXPECT_DEATH(ieeernd(0, 1, 1, 1, ~0ull), "rounding mode");
}
#endif

TEST(SpecialResults, EveryAction)
{
    struct row {
        int action;
        unsigned long long rm;
        // For NaN and infinity rows the exp column is not used; the loop expects emax + 1 instead.
        // There are two fraction columns because the NaN's quiet bit sits at 51 in a double and at
        // 22 in a single.
        unsigned long long sign, exp, frac_dbl, frac_sgl, exc;
    };
    // Operands a = (0, 100, 7) and b = (1, 200, 9) tell the take actions apart.
    const row rows[] = {
        {ACT_INVALID, 3, 1, 0, 1ull << 51, 1ull << 22, EXC_INVE},
        {ACT_NAN, 3, 1, 0, 1ull << 51, 1ull << 22, 0},
        {ACT_PINF, 3, 0, 0, 0, 0, 0},
        {ACT_MINF, 3, 1, 0, 0, 0, 0},
        {ACT_PZERO, 2, 0, 0, 0, 0, 0},
        {ACT_MZERO, 3, 1, 0, 0, 0, 0},
        {ACT_TAKE_A, 3, 0, 100, 7, 7, 0},
        {ACT_TAKE_B, 3, 1, 200, 9, 9, 0},
        {ACT_DIVZERO_PINF, 3, 0, 0, 0, 0, EXC_DIVE},
        {ACT_DIVZERO_MINF, 3, 1, 0, 0, 0, EXC_DIVE},
        {ACT_EXACT_ZERO, 2, 1, 0, 0, 0, 0},
        {ACT_EXACT_ZERO, 3, 0, 0, 0, 0, 0},
    };
    for (const auto& r : rows)
        for (const unsigned long long emax : {2046ull, 254ull}) {
            // No row expects 99, so an output the helper fails to write shows up as a mismatch.
            unsigned long long s = 99, e = 99, f = 99;
            const unsigned long long exc =
                chk_arithexception(r.action, r.rm, emax, 0, 100, 7, 1, 200, 9, &s, &e, &f);
            // Depends on the numeric order of the ACT_ constants: a new action placed among them
            // can change this range. ACT_EXACT_ZERO is asked for first below, so its exponent is 0
            // on whichever side of the range it falls.
            const bool infinite_or_nan = r.action <= ACT_MINF || r.action >= ACT_DIVZERO_PINF;
            // The all-ones exponent follows from emax: 2046 gives 2047 and 254 gives 255.
            const unsigned long long want_exp =
                r.action == ACT_EXACT_ZERO ? 0 : infinite_or_nan ? emax + 1 : r.exp;
            EXPECT_EQ(exc, r.exc) << r.action;
            EXPECT_EQ(s, r.sign) << r.action;
            EXPECT_EQ(e, want_exp) << r.action;
            EXPECT_EQ(f, emax == 2046 ? r.frac_dbl : r.frac_sgl) << r.action;

            // The quadruple twin: the same, with the quadruple NaN fraction.
            data16b_t qf = {{99, 99}};
            // Set back to 99, or the values left by the call above could pass for results of this
            // one.
            s = e = 99;
            const unsigned long long qexc = chk_arithexception_quad(
                r.action, r.rm, 32766, 0, 100, {{0, 7}}, 1, 200, {{0, 9}}, &s, &e, &qf);
            EXPECT_EQ(qexc, r.exc);
            EXPECT_EQ(s, r.sign);
            EXPECT_EQ(e, r.action == ACT_EXACT_ZERO ? 0 : infinite_or_nan ? 32767 : r.exp);
            // The operand fractions 7 and 9 sit in the low word, so a take action must carry both
            // words over, with 0 in the high one.
            const unsigned long long want_lo = r.action == ACT_TAKE_A ? 7 : r.action == ACT_TAKE_B ? 9 : 0;
            const unsigned long long want_hi = r.action <= ACT_NAN ? 1ull << 47 : 0;
            EXPECT_EQ(qf.w[0], want_hi) << r.action;
            EXPECT_EQ(qf.w[1], want_lo) << r.action;
        }
    // Action 0 and unknown actions write nothing and raise nothing.
    for (const int action : {(int)ACT_NONE, 12, -1}) {
        unsigned long long s = 99, e = 99, f = 99;
        EXPECT_EQ(chk_arithexception(action, 3, 2046, 0, 1, 1, 0, 1, 1, &s, &e, &f), 0u);
        // Three untouched values of 99 make 297.
        EXPECT_EQ(s + e + f, 297u);
    }
}

TEST(SpecialResults, QuadrupleMultiplyTwinHandlesOnlyItsActions)
{
    for (int action = 0; action <= 11; ++action) {
        unsigned long long s = 99, e = 99;
        data16b_t f = {{99, 99}};
        const unsigned long long exc = chk_arithexception_fmq(action, 32766, &s, &e, &f);
        if (action < ACT_INVALID || action > ACT_MZERO) {
            EXPECT_EQ(exc, 0u);
            // Outside the range from ACT_INVALID to ACT_MZERO the four output words keep their
            // 99s, which add up to 396.
            EXPECT_EQ(s + e + f.w[0] + f.w[1], 396u) << action;
            continue;
        }
        EXPECT_EQ(exc, action == ACT_INVALID ? EXC_INVE : 0);
        // The NaN results carry a set sign, as do minus infinity and minus zero, so plus infinity
        // and plus zero are the two actions with sign 0.
        EXPECT_EQ(s, action == ACT_PINF || action == ACT_PZERO ? 0u : 1u) << action;
        EXPECT_EQ(e, action >= ACT_PZERO ? 0u : 32767u) << action;
        EXPECT_EQ(f.w[0], action <= ACT_NAN ? 1ull << 47 : 0) << action;
        EXPECT_EQ(f.w[1], 0u);
    }
}

// ---- Wide integers against GMP ----

struct big {
    mpz_t v;
    big() { mpz_init(v); }
    ~big() { mpz_clear(v); }
    // A copied mpz_t shares its limb pointer, and two destructors would then free the same memory.
    big(const big&) = delete;
    big& operator=(const big&) = delete;
};

// Words are most significant first, as in data16b_t and data32b_t.
void to_mpz(mpz_t out, const unsigned long long* words, size_t n)
{
    // The order argument 1 means most significant word first; the zeros after the word size mean
    // native byte order and no unused bits in a word.
    mpz_import(out, n, 1, sizeof(unsigned long long), 0, 0, words);
}

// Reduces the number to n words, exports it and turns the word order round. The caller's n may be
// at most 4, the size of the buffer.
void from_mpz(unsigned long long* words, size_t n, const mpz_t in)
{
    // mpz_export writes only as many words as the value needs, and none for zero, so the upper
    // words must be cleared beforehand.
    for (size_t i = 0; i < n; ++i)
        words[i] = 0;
    big m;
    mpz_tdiv_r_2exp(m.v, in, 64 * n);  // modulo 2^(64 n)
    size_t count = 0;
    unsigned long long tmp[4] = {0, 0, 0, 0};
    mpz_export(tmp, &count, -1, sizeof(unsigned long long), 0, 0, m.v);  // least first
    for (size_t i = 0; i < count; ++i)
        words[n - 1 - i] = tmp[i];
}

// Mixes uniform words with edge shapes that uniform drawing would hardly ever produce: all ones,
// zero, a single bit, and a run of ones down from bit 63. These drive carries across whole words
// and leave gaps between set bits. Four of the six cases are edge shapes.
class word_source {
public:
    explicit word_source(unsigned long long seed) : rng_(seed) {}
    unsigned long long next()
    {
        switch (rng_() % 6) {
        case 0:
            return ~0ull;
        case 1:
            return 0;
        case 2:
            return 1ull << (rng_() % 64);
        case 3:
            return ~0ull << (rng_() % 64);
        default:
            return rng_();
        }
    }

private:
    std::mt19937_64 rng_;
};

constexpr int WIDE_CASES = 20000;

TEST(WideIntegers, AddsAgreeWithGmp)
{
    word_source src(11);
    for (int i = 0; i < WIDE_CASES; ++i) {
        data16b_t a = {{src.next(), src.next()}}, b = {{src.next(), src.next()}}, r;
        const int carry = add16b(a, b, &r);
        big x, y, sum;
        to_mpz(x.v, a.w, 2);
        to_mpz(y.v, b.w, 2);
        mpz_add(sum.v, x.v, y.v);
        unsigned long long want[2];
        from_mpz(want, 2, sum.v);
        ASSERT_EQ(r.w[0], want[0]);
        ASSERT_EQ(r.w[1], want[1]);
        // The helper reports a carry as -1, not 1. A carry means that the unreduced sum needs more
        // than 128 bits; mpz_sizeinbase gives 1 for zero, so a zero sum counts as no carry.
        ASSERT_EQ(carry, mpz_sizeinbase(sum.v, 2) > 128 ? -1 : 0);

        data32b_t c = {{src.next(), src.next(), src.next(), src.next()}};
        data32b_t d = {{src.next(), src.next(), src.next(), src.next()}}, s;
        const int carry32 = add32b(c, d, &s);
        to_mpz(x.v, c.w, 4);
        to_mpz(y.v, d.w, 4);
        mpz_add(sum.v, x.v, y.v);
        unsigned long long want4[4];
        from_mpz(want4, 4, sum.v);
        for (int k = 0; k < 4; ++k)
            ASSERT_EQ(s.w[k], want4[k]) << k;
        ASSERT_EQ(carry32, mpz_sizeinbase(sum.v, 2) > 256 ? -1 : 0);

        unsigned long long r8;
        const unsigned long long u = src.next(), v = src.next();
        // The sum is formed in 128 bits before the comparison, so the carry is still visible
        // there; u + v in the next check wraps as the helper's result must.
        ASSERT_EQ(add8b(u, v, &r8), (unsigned __int128)u + v > ~0ull ? -1 : 0);
        ASSERT_EQ(r8, u + v);
    }
    // The carry of the low word alone runs out of the top.
    data16b_t r;
    EXPECT_EQ(add16b({{~0ull, ~0ull}}, {{0, 1}}, &r), -1);
    EXPECT_EQ(r.w[0] | r.w[1], 0u);
    data32b_t s;
    EXPECT_EQ(add32b({{~0ull, ~0ull, ~0ull, ~0ull}}, {{0, 0, 0, 1}}, &s), -1);
    EXPECT_EQ(s.w[0] | s.w[1] | s.w[2] | s.w[3], 0u);
    // The result may alias an addend.
    data16b_t a = {{1, ~0ull}};
    // Doubling {1, ~0} gives ~0 - 1 in the low word with a carry, and 1 + 1 + 1 = 3 in the high
    // word. Storing a result word before its addend is last read would spoil this.
    add16b(a, a, &a);
    EXPECT_EQ(a.w[0], 3u);
    EXPECT_EQ(a.w[1], ~0ull - 1);
}

TEST(WideIntegers, ProductsAgreeWithGmp)
{
    word_source src(12);
    for (int i = 0; i < WIDE_CASES; ++i) {
        const unsigned long long u = src.next(), v = src.next();
        unsigned long long r8;
        mult8byte(u, v, &r8);
        ASSERT_EQ(r8, u * (v & 0xFFFFFFFF));  // only b's low half counts

        data16b_t p;
        mult16byte(u, v, &p);
        const unsigned __int128 want = (unsigned __int128)u * v;
        ASSERT_EQ(p.w[0], (unsigned long long)(want >> 64));
        ASSERT_EQ(p.w[1], (unsigned long long)want);

        data16b_t a = {{src.next(), src.next()}}, b = {{src.next(), src.next()}};
        data32b_t q;
        mult32byte(a, b, &q);
        big x, y, prod;
        to_mpz(x.v, a.w, 2);
        to_mpz(y.v, b.w, 2);
        mpz_mul(prod.v, x.v, y.v);
        unsigned long long want4[4];
        from_mpz(want4, 4, prod.v);
        for (int k = 0; k < 4; ++k)
            ASSERT_EQ(q.w[k], want4[k]) << k;
    }
    unsigned long long r8;
    mult8byte(0x100000003ull, 0x100000002ull, &r8);  // a above 32 bits
    // The low half of b is 2, and twice 0x100000003 is 0x200000006. A multiply that also cut a to
    // 32 bits would give 6.
    EXPECT_EQ(r8, 0x200000006ull);
}

TEST(WideIntegers, ShiftsAgreeWithGmpForEveryCount)
{
    word_source src(13);
    for (int i = 0; i < 200; ++i) {
        const data16b_t v = {{src.next(), src.next()}};
        const data32b_t w = {{src.next(), src.next(), src.next(), src.next()}};
        big x, y, shifted;
        to_mpz(x.v, v.w, 2);
        to_mpz(y.v, w.w, 4);
        // Counts run past both widths because the helpers take them modulo the width: 130 shifts
        // the 128-bit value by 2, and 256 leaves the 256-bit value as it was.
        for (unsigned count = 0; count < 300; ++count) {
            unsigned long long want[4];
            data16b_t l = v, r = v;
            sh_16bytesftl(&l, count);
            sh_16bytesftr(&r, count);
            // GMP's product grows without limit; from_mpz then drops the bits that a fixed-width
            // shift pushes out at the top.
            mpz_mul_2exp(shifted.v, x.v, count % 128);
            from_mpz(want, 2, shifted.v);
            ASSERT_EQ(l.w[0], want[0]) << count;
            ASSERT_EQ(l.w[1], want[1]) << count;
            mpz_tdiv_q_2exp(shifted.v, x.v, count % 128);
            from_mpz(want, 2, shifted.v);
            ASSERT_EQ(r.w[0], want[0]) << count;
            ASSERT_EQ(r.w[1], want[1]) << count;

            data32b_t l4 = w, r4 = w;
            sh_32bytesftl(&l4, count);
            sh_32bytesftr(&r4, count);
            mpz_mul_2exp(shifted.v, y.v, count % 256);
            from_mpz(want, 4, shifted.v);
            for (int k = 0; k < 4; ++k)
                ASSERT_EQ(l4.w[k], want[k]) << count << " word " << k;
            mpz_tdiv_q_2exp(shifted.v, y.v, count % 256);
            from_mpz(want, 4, shifted.v);
            for (int k = 0; k < 4; ++k)
                ASSERT_EQ(r4.w[k], want[k]) << count << " word " << k;
        }
    }
}

}  // namespace
