// The integer units against __int128 arithmetic and the compiler's overflow
// builtins on random operands biased toward the boundaries, plus the edge
// cases as tables. ARITH_CASES sets the number of random cases.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "kisim/arith/ki_arith.h"
#include "tests/arith/float_operands.h"

namespace {

typedef unsigned long long u64;
typedef long long s64;
typedef unsigned __int128 u128;
typedef __int128 s128;

constexpr long DEFAULT_CASES = 200000;
constexpr u64 LOW32 = 0xFFFFFFFFull;

// The cast to unsigned drops the upper half, the cast to int makes bit 31 the sign, and the last
// cast copies that sign upward: 0x80000000 becomes 0xFFFFFFFF80000000.
s64 sx32(u64 v) { return (s64)(int)(unsigned)v; }
// The two ways a 32-bit result can fill a 64-bit register. 0xFFFFFFFF stays 0x00000000FFFFFFFF
// with zext and becomes ~0 without it.
u64 ext32(u64 v, bool zext) { return zext ? v & LOW32 : (u64)sx32(v); }

// Operands near the 32- and 64-bit boundaries, with random upper halves
// where only the low half should count.
class int_operands {
public:
    // A fixed seed makes a failing case come back on the next run. The random tests below use the
    // seeds 1 to 5, so their streams differ.
    explicit int_operands(u64 seed) : rng_(seed) {}
    u64 next()
    {
        static const u64 edges[] = {0, 1, 2, ~0ull, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF,
                                    0x7FFFFFFFFFFFFFFFull, 0x8000000000000000ull, 0x100000000ull,
                                    0xFFFFFFFF80000000ull, 0x80000001ull};
        // The low three bits of r choose the case, so an edge is indexed from bit 8 up. In case 0
        // r is a multiple of 8, and r % 12 would reach just the entries 0, 4 and 8.
        const u64 r = rng_();
        switch (r % 8) {
        case 0:
            return edges[(r >> 8) % std::size(edges)];
        case 1:
            return (rng_() & ~LOW32) | edges[(r >> 8) % std::size(edges)];  // low half at an edge
        case 2:
            return (u64)(s64)(int)(rng_() >> (33 + r % 31));  // small signed 32-bit
        case 3:
            return (u64)((s64)rng_() >> (r % 64));  // any magnitude
        case 4:
            return 1ull << (r % 64);
        default:
            return rng_();
        }
    }
    // Counts run from 0 to 159, so they also pass 128, the widest modulus used below: a count of
    // 130 must act as 2 in the double-word shifts.
    unsigned count() { return (unsigned)(rng_() % 160); }  // beyond every mask

private:
    std::mt19937_64 rng_;
};

// Add, subtract and multiply in their modular and their trapping forms. The expected value comes
// from wider arithmetic or from a builtin that reports overflow, and flag, which asks for a
// zero-extended 32-bit result, alternates with i.
TEST(IntUnits, ModularAndOverflowingArithmeticAgree)
{
    int_operands gen(1);
    const long cases = arith_cases(DEFAULT_CASES);
    for (long i = 0; i < cases; ++i) {
        const u64 a = gen.next(), b = gen.next();
        const bool flag = i & 1;
        u64 r;
        SCOPED_TRACE(testing::Message() << std::hex << a << " " << b << " flag " << flag);

        ASSERT_EQ(ki_inst_arith_add(a, b, &r, flag), 0u);
        // The 128-bit sum is cut to 64 bits, then to 32 with flag set. For 0xFFFFFFFF + 1 the
        // expected result is 0 with flag and 0x100000000 without.
        ASSERT_EQ(r, (u64)((u128)a + b) & (flag ? LOW32 : ~0ull));
        ASSERT_EQ(ki_inst_arith_sub(a, b, &r, flag), 0u);
        ASSERT_EQ(r, (u64)((u128)a - b) & (flag ? LOW32 : ~0ull));
        ASSERT_EQ(ki_inst_arith_mpy(a, b, &r, flag), 0u);
        // The low 64 bits of a product are the same for signed and unsigned operands, so one
        // unsigned reference serves both readings.
        ASSERT_EQ(r, (u64)((u128)a * b) & (flag ? LOW32 : ~0ull));
        ASSERT_EQ(ki_inst_arith_mpd(a, b, &r), 0u);
        // The factors are the signed low halves. Their product is at most 2^62 in magnitude,
        // reached by 0x80000000 squared, so it fits 64 bits and no exception is expected.
        ASSERT_EQ(r, (u64)((s128)sx32(a) * sx32(b)));

        int s32;
        // The builtin stores the wrapped result even when it reports overflow, so value and
        // exception are both checked. 0x7FFFFFFF + 1 gives ovf true and s32 = -2^31, which ext32
        // turns into 0x80000000 or 0xFFFFFFFF80000000.
        bool ovf = __builtin_add_overflow((int)a, (int)b, &s32);
        ASSERT_EQ(ki_inst_arith_ads(a, b, &r, flag), ovf ? EXC_XOFE : 0);
        ASSERT_EQ(r, ext32((unsigned)s32, flag));
        ovf = __builtin_sub_overflow((int)a, (int)b, &s32);
        ASSERT_EQ(ki_inst_arith_sbs(a, b, &r, flag), ovf ? EXC_XOFE : 0);
        ASSERT_EQ(r, ext32((unsigned)s32, flag));
        ovf = __builtin_mul_overflow((int)a, (int)b, &s32);
        ASSERT_EQ(ki_inst_arith_mps(a, b, &r, flag), ovf ? EXC_XOFE : 0);
        ASSERT_EQ(r, ext32((unsigned)s32, flag));

        s64 s;
        // The same three checks at full width, where there is no upper half to extend and so no
        // flag.
        ovf = __builtin_add_overflow((s64)a, (s64)b, &s);
        ASSERT_EQ(ki_inst_arith_adx(a, b, &r), ovf ? EXC_XOFE : 0);
        ASSERT_EQ(r, (u64)s);
        ovf = __builtin_sub_overflow((s64)a, (s64)b, &s);
        ASSERT_EQ(ki_inst_arith_sbx(a, b, &r), ovf ? EXC_XOFE : 0);
        ASSERT_EQ(r, (u64)s);
        ovf = __builtin_mul_overflow((s64)a, (s64)b, &s);
        ASSERT_EQ(ki_inst_arith_mpx(a, b, &r), ovf ? EXC_XOFE : 0);
        ASSERT_EQ(r, (u64)s);
    }
}

// Checks unsigned, signed 64-bit and signed 32-bit division on the same operands. The order
// matters for pa and pb: the 64-bit unit must leave them alone, and the 32-bit one then rewrites
// them.
TEST(IntUnits, DivisionAgreesWithWideQuotients)
{
    int_operands gen(2);
    const long cases = arith_cases(DEFAULT_CASES);
    for (long i = 0; i < cases; ++i) {
        u64 a = gen.next(), b = gen.next();
        // Random operands would seldom hit these divisors. i = 16 gives 0, and i = 32 gives ~0,
        // which is -1 when signed.
        if (i % 16 == 0)
            b = i % 32 ? 0 : ~0ull;  // divisor 0 and -1 often
        // Bits 0 and 1 of i walk through the four combinations of operand width or extension and
        // of quotient or remainder.
        const bool flag = i & 1, rem = i & 2;
        u64 r;
        SCOPED_TRACE(testing::Message() << std::hex << a << " " << b << " flag " << flag
                                        << " rem " << rem);

        // Unsigned, 64 or 32 bits.
        const u64 ua = flag ? a & LOW32 : a, ub = flag ? b & LOW32 : b;
        // With flag set the zero test looks at the low half alone, so a divisor of 0x500000000
        // must raise EXC_DIVE. The result is then expected to be 0.
        ASSERT_EQ(ki_inst_arith_div(a, b, &r, flag, rem), ub ? 0 : EXC_DIVE);
        ASSERT_EQ(r, ub == 0 ? 0 : rem ? ua % ub : ua / ub);

        // Signed 64-bit: the exact quotient in 128 bits, wrapped.
        u64 pa = a, pb = b;
        // -2^63 / -1 is 2^63, which does not fit s64; dividing in s64 would be undefined and would
        // trap on x86. In s128 the quotient is exact, and the cast below wraps it to 1 << 63.
        const s128 x = (s64)a, y = (s64)b;
        u64 want = 0, want_exc = EXC_DIVE;
        if (y != 0) {
            const s128 q = x / y;
            want = (u64)(rem ? x % y : q);
            // That one pair alone gives a quotient above INT64_MAX. The exception depends on q
            // even when the remainder is asked for, so -2^63 % -1 expects 0 together with
            // EXC_XOFE.
            want_exc = q > INT64_MAX ? EXC_XOFE : 0;
        }
        ASSERT_EQ(ki_inst_arith_dvx(&pa, &pb, &r, rem), want_exc);
        ASSERT_EQ(r, want);
        ASSERT_EQ(pa, a);  // operands only read
        ASSERT_EQ(pb, b);

        // Signed 32-bit, operands written back sign-extended.
        const s64 x32 = sx32(a), y32 = sx32(b);
        want = 0, want_exc = EXC_DIVE;
        if (y32 != 0) {
            const s64 q = x32 / y32;
            want = ext32((u64)(rem ? x32 % y32 : q), flag);
            want_exc = q > INT32_MAX ? EXC_XOFE : 0;
        }
        ASSERT_EQ(ki_inst_arith_dvs(&pa, &pb, &r, flag, rem), want_exc);
        ASSERT_EQ(r, want);
        // The low halves come back widened with their sign, even for a zero divisor. A caller that
        // still needs the old upper halves must keep its own copy.
        ASSERT_EQ(pa, (u64)x32);
        ASSERT_EQ(pb, (u64)y32);
    }
}

// A compare word is negative, zero or positive as a is below, equal to or
// above b; the bits below its top byte are those of the wrapped difference.
void expect_compare_word(u64 r, bool below, bool equal, u64 difference, unsigned top)
{
    const bool negative = (r >> top) & 1;
    const u64 value_mask = top == 63 ? ~0ull : LOW32;
    EXPECT_EQ(negative, below);
    EXPECT_EQ((r & value_mask) == 0, equal);
    // The mask covers 56 bits for top 63 and 24 bits for top 31. The top byte is left out because
    // it may differ from the difference: cpx(1, min) has the difference 0x8000000000000001 but the
    // word 0x3000000000000001, and both agree in the low 56 bits.
    const u64 low = (1ull << (top - 7)) - 1;
    EXPECT_EQ(r & low, difference & low);
}

TEST(IntUnits, ComparesOrderAndKeepTheDifference)
{
    int_operands gen(3);
    const long cases = arith_cases(DEFAULT_CASES);
    for (long i = 0; i < cases; ++i) {
        // Two random operands are rarely equal, so every seventh case compares a with itself.
        const u64 a = gen.next(), b = i % 7 ? gen.next() : a;
        const bool flag = i & 1;
        u64 r;
        SCOPED_TRACE(testing::Message() << std::hex << a << " " << b << " flag " << flag);

        ki_inst_arith_cpx(a, b, &r);
        expect_compare_word(r, (s64)a < (s64)b, a == b, a - b, 63);
        // Operands of the same sign cannot overflow when subtracted, so the sign of the plain
        // difference is already the order and the whole word must match it.
        if ((a ^ b) >> 63 == 0) {
            EXPECT_EQ(r, a - b);
        }

        // An unsigned compare, unlike cpx above: for 1 against ~0 the difference is 2, yet the
        // word must be negative because 1 is below.
        ki_inst_arith_cmp(a, b, &r, flag);
        if (flag) {
            const u64 x = a & LOW32, y = b & LOW32;
            expect_compare_word(r, x < y, x == y, x - y, 31);
            EXPECT_EQ(r >> 32, 0u);  // stays zero-extended
        } else {
            expect_compare_word(r, a < b, a == b, a - b, 63);
        }

        ki_inst_arith_cps(a, b, &r, flag);
        // Passing the full 64-bit difference is fine, since its low 24 bits depend on the low
        // halves alone.
        expect_compare_word(r, sx32(a) < sx32(b), sx32(a) == sx32(b), a - b, 31);
        // The word must equal its own low half after extension, which checks the upper 32 bits
        // that the helper skipped.
        EXPECT_EQ(r, ext32(r, flag));
    }
}

TEST(IntUnits, MaximumAndMinimum)
{
    int_operands gen(4);
    const long cases = arith_cases(DEFAULT_CASES);
    for (long i = 0; i < cases; ++i) {
        const u64 a = gen.next(), b = gen.next();
        const bool zext = i & 1, minimum = i & 2;
        SCOPED_TRACE(testing::Message() << std::hex << a << " " << b);
        u64 pa = a, pb = b, r;
        // The 64-bit unit comes first because it must leave pa and pb unchanged; cms then starts
        // from the original operands and replaces both by their sign-extended low halves.
        ASSERT_EQ(ki_inst_arith_cmx(&pa, &pb, &r, minimum), 0u);
        EXPECT_EQ((s64)r, minimum ? std::min((s64)a, (s64)b) : std::max((s64)a, (s64)b));
        EXPECT_EQ(pa, a);
        EXPECT_EQ(pb, b);

        ASSERT_EQ(ki_inst_arith_cms(&pa, &pb, &r, zext, minimum), 0u);
        const s64 x = sx32(a), y = sx32(b);
        EXPECT_EQ(r, ext32((u64)(minimum ? std::min(x, y) : std::max(x, y)), zext));
        EXPECT_EQ(pa, (u64)x);
        EXPECT_EQ(pb, (u64)y);
    }
}

// The references reduce the count themselves, because shifting by the full width or more is
// undefined in C++.
TEST(IntUnits, ShiftsAgreeWithWideShifts)
{
    int_operands gen(5);
    const long cases = arith_cases(DEFAULT_CASES);
    for (long i = 0; i < cases; ++i) {
        const u64 v = gen.next(), fill = gen.next();
        const unsigned c = gen.count();
        const bool zext = i & 1;
        u64 r;
        SCOPED_TRACE(testing::Message() << std::hex << v << " " << fill << std::dec << " count "
                                        << c);
        ki_inst_arith_sll(c, v, &r);
        EXPECT_EQ(r, v << (c % 64));
        ki_inst_arith_srl(c, v, &r);
        EXPECT_EQ(r, v >> (c % 64));
        ki_inst_arith_srax(c, v, &r);
        EXPECT_EQ(r, (u64)((s64)v >> (c % 64)));

        // Here count and value go in by pointer. The value is expected back sign-extended from its
        // low half and the count unreduced, so pc must still be c even at 150.
        u64 pc = c, pv = v;
        ki_inst_arith_sra(&pc, &pv, &r, zext);
        EXPECT_EQ(r, (u64)(sx32(v) >> (c % 32)) & (zext ? LOW32 : ~0ull));
        EXPECT_EQ(pv, (u64)sx32(v));
        EXPECT_EQ(pc, c);

        ki_inst_arith_sld(c, fill, v, &r);
        // v is the high word and fill the low one, and the upper 64 bits of the shifted pair are
        // kept. A count of 64 therefore yields fill, and 128 wraps to 0 and yields v.
        EXPECT_EQ(r, (u64)((((u128)v << 64 | fill) << (c % 128)) >> 64));
        ki_inst_arith_srd(c, fill, v, &r);
        // Here fill is the high word and v the low one, and the lower 64 bits are kept, so bits of
        // fill enter v from the top.
        EXPECT_EQ(r, (u64)(((u128)fill << 64 | v) >> (c % 128)));

        // Arithmetic left shifts overflow when the value times 2^n no longer
        // fits as a signed number of the width.
        const s128 p32 = (s128)sx32(v) << (c % 32);
        const bool ovf32 = p32 < INT32_MIN || p32 > INT32_MAX;
        EXPECT_EQ(ki_inst_arith_sla(c, v, &r, zext), ovf32 ? EXC_XOFE : 0);
        EXPECT_EQ(r, ext32((u64)p32, zext));
        const s128 p64 = (s128)(s64)v << (c % 64);
        const bool ovf64 = p64 < INT64_MIN || p64 > INT64_MAX;
        EXPECT_EQ(ki_inst_arith_slax(c, v, &r), ovf64 ? EXC_XOFE : 0);
        EXPECT_EQ(r, (u64)p64);
    }
}

// The edge cases as a table: unit, operands, flag, result, exception.
TEST(IntUnits, TableOfCases)
{
    // The units write their result here and run copies it into the row. This works because the
    // unit call, an argument of run, is finished before the body of run reads r.
    u64 r;
    struct row {
        const char* what;
        u64 exc, want_exc, r, want_r;
    };
    std::vector<row> rows;
    const auto run = [&](const char* what, u64 exc, u64 want_exc, u64 want_r) {
        rows.push_back({what, exc, want_exc, r, want_r});
    };
    run("ads max+1 zext", ki_inst_arith_ads(0x7FFFFFFF, 1, &r, 1), EXC_XOFE, 0x80000000);
    run("ads max+1 sext", ki_inst_arith_ads(0x7FFFFFFF, 1, &r, 0), EXC_XOFE, 0xFFFFFFFF80000000);
    run("ads min+min", ki_inst_arith_ads(0x80000000, 0x80000000, &r, 0), EXC_XOFE, 0);
    // 0x80000001 is -(2^31 - 1), so the sum is exactly -2^31, the lowest value that does not
    // overflow.
    run("ads -1+-(2^31-1)", ki_inst_arith_ads(~0ull, 0x80000001, &r, 0), 0, 0xFFFFFFFF80000000);
    run("adx min+min", ki_inst_arith_adx(1ull << 63, 1ull << 63, &r), EXC_XOFE, 0);
    run("sbx 0-min", ki_inst_arith_sbx(0, 1ull << 63, &r), EXC_XOFE, 1ull << 63);
    run("mpx min*-1", ki_inst_arith_mpx(1ull << 63, ~0ull, &r), EXC_XOFE, 1ull << 63);
    run("mpx min*1", ki_inst_arith_mpx(1ull << 63, 1, &r), 0, 1ull << 63);
    run("mps min*-1", ki_inst_arith_mps(0x80000000, ~0ull, &r, 1), EXC_XOFE, 0x80000000);
    // The wrapped difference 0x7FFFFFFFFFFFFFFF looks positive although min is below 1. The low 56
    // bits stay and the top byte becomes 0xC0.
    run("cpx(min, 1)", ki_inst_arith_cpx(1ull << 63, 1, &r), 0, 0xC0FFFFFFFFFFFFFF);
    run("cpx(1, min)", ki_inst_arith_cpx(1, 1ull << 63, &r), 0, 0x3000000000000001);
    run("cmp(1, -1)", ki_inst_arith_cmp(1, ~0ull, &r, 0), 0, 0xC000000000000002);
    run("cmp(5, 5)", ki_inst_arith_cmp(5, 5, &r, 0), 0, 0);
    run("cmp32(1, -1)", ki_inst_arith_cmp(0xAB00000001, ~0ull, &r, 1), 0, 0xC0000002);
    run("cps(min, 1) sext", ki_inst_arith_cps(0x80000000, 1, &r, 0), 0, 0xFFFFFFFFC0FFFFFF);
    run("cps(1, min) zext", ki_inst_arith_cps(1, 0x80000000, &r, 1), 0, 0x30000001);
    run("div by 0", ki_inst_arith_div(7, 0, &r, 0, 0), EXC_DIVE, 0);
    run("div32 by low 0", ki_inst_arith_div(7, 0x500000000, &r, 1, 1), EXC_DIVE, 0);
    run("div32", ki_inst_arith_div(0x1000000007, 0x2000000002, &r, 1, 0), 0, 3);
    // dvx leaves its operands alone, so the next two rows can share them. Division truncates
    // toward zero: -7 = -3 * 2 - 1.
    u64 a = (u64)-7, b = 2;
    run("dvx -7/2", ki_inst_arith_dvx(&a, &b, &r, 0), 0, (u64)-3);
    run("dvx -7%2", ki_inst_arith_dvx(&a, &b, &r, 1), 0, (u64)-1);
    a = 1ull << 63, b = ~0ull;
    run("dvx min/-1", ki_inst_arith_dvx(&a, &b, &r, 0), EXC_XOFE, 1ull << 63);
    run("dvx min%-1", ki_inst_arith_dvx(&a, &b, &r, 1), EXC_XOFE, 0);
    // The first dvs call rewrites a and b as sign-extended values. Their low halves stay the same,
    // so the two rows after it still divide -2^31 by -1.
    a = 0x80000000, b = 0xFFFFFFFF;
    run("dvs min/-1 zext", ki_inst_arith_dvs(&a, &b, &r, 1, 0), EXC_XOFE, 0x80000000);
    run("dvs min/-1 sext", ki_inst_arith_dvs(&a, &b, &r, 0, 0), EXC_XOFE, 0xFFFFFFFF80000000);
    run("dvs min%-1", ki_inst_arith_dvs(&a, &b, &r, 0, 1), EXC_XOFE, 0);
    a = 0x12345678FFFFFFF9, b = 0xABCD000000000002;  // -7 and 2 in the low halves
    run("dvs -7/2 zext", ki_inst_arith_dvs(&a, &b, &r, 1, 0), 0, 0xFFFFFFFD);
    EXPECT_EQ(a, (u64)-7);  // both written back sign-extended
    EXPECT_EQ(b, 2u);
    // Bit 40 of b lies outside the compared half, so the two operands count as equal.
    a = 5, b = 5 | 1ull << 40;
    run("cms equal takes b", ki_inst_arith_cms(&a, &b, &r, 0, 0), 0, 5);
    a = 0xFFFFFFFF, b = 3;
    run("cms min zext", ki_inst_arith_cms(&a, &b, &r, 1, 1), 0, 0xFFFFFFFF);
    run("sla 1, 2^30", ki_inst_arith_sla(1, 0x40000000, &r, 0), EXC_XOFE, 0xFFFFFFFF80000000);
    run("sla 1, 0xC0000000", ki_inst_arith_sla(1, 0xC0000000, &r, 1), 0, 0x80000000);
    // A count of 32 reduces to 0, but the result is still rebuilt from the low half: 0x12 above it
    // is dropped and bit 31 is extended.
    run("sla 0 keeps", ki_inst_arith_sla(32, 0x1280000000, &r, 0), 0, 0xFFFFFFFF80000000);
    run("slax 63, 1", ki_inst_arith_slax(63, 1, &r), EXC_XOFE, 1ull << 63);
    run("slax 63, -1", ki_inst_arith_slax(63, ~0ull, &r), 0, 1ull << 63);
    run("sld 64", ki_inst_arith_sld(64, 0xF00D, 0xBEEF, &r), 0, 0xF00D);
    run("sld 128", ki_inst_arith_sld(128, 0xF00D, 0xBEEF, &r), 0, 0xBEEF);
    run("srd 0", ki_inst_arith_srd(0, 0xF00D, 0xBEEF, &r), 0, 0xBEEF);
    // The low four bits of the first word, 0xF, enter at the top while the last digit of 0xBEEF is
    // shifted out.
    run("srd 4", ki_inst_arith_srd(4, 0xF, 0xBEEF, &r), 0, 0xF000000000000BEE);
    u64 c = 33, v = 0x80000000;
    run("sra count 33", ki_inst_arith_sra(&c, &v, &r, 1), 0, 0xC0000000);
    run("srax 63", ki_inst_arith_srax(63, 1ull << 63, &r), 0, ~0ull);
    // The rows are checked after the calls and with EXPECT, so one wrong row does not hide the
    // others.
    for (const auto& x : rows) {
        EXPECT_EQ(x.exc, x.want_exc) << x.what;
        EXPECT_EQ(x.r, x.want_r) << x.what << std::hex << " r=" << x.r;
    }
}

// Every dividing corner: a divisor of 0 (also only in the low half), the
// most negative dividends over -1, with every flag. A host trap would end
// the test with a signal.
TEST(IntUnits, DividingCornersNeverTrap)
{
    // Twelve values, paired in both roles. 0x100000000 and 0x5A5A5A5A00000000 are nonzero words
    // with a zero low half, which separates the 64-bit zero test from the 32-bit one.
    const u64 values[] = {0, 1, ~0ull, 1ull << 63, 0x7FFFFFFFFFFFFFFFull, 0x80000000,
                          0xFFFFFFFF, 0xFFFFFFFF80000000ull, 0x7FFFFFFF, 0x100000000ull,
                          0x5A5A5A5A00000000ull, 0x12345678FFFFFFFFull};
    int signals_survived = 0;
    for (const u64 a : values)
        for (const u64 b : values)
            for (unsigned flags = 0; flags < 4; ++flags) {
                const bool f1 = flags & 1, f2 = flags & 2;
                u64 r, pa = a, pb = b;
                const u64 e1 = ki_inst_arith_div(a, b, &r, f1, f2);
                EXPECT_EQ(e1 == EXC_DIVE, (f1 ? b & LOW32 : b) == 0);
                const u64 e2 = ki_inst_arith_dvx(&pa, &pb, &r, f2);
                EXPECT_EQ(e2 == EXC_DIVE, b == 0);
                // Equality with the condition checks both directions: the overflow must appear for
                // this pair and for no other, whether quotient or remainder is asked for.
                EXPECT_EQ(e2 == EXC_XOFE, a == 1ull << 63 && b == ~0ull);
                const u64 e3 = ki_inst_arith_dvs(&pa, &pb, &r, f1, f2);
                EXPECT_EQ(e3 == EXC_DIVE, (b & LOW32) == 0);
                EXPECT_EQ(e3 == EXC_XOFE, sx32(a) == INT32_MIN && sx32(b) == -1);
                ++signals_survived;
            }
    // The total of 576 confirms that the loops ran to their end.
    EXPECT_EQ(signals_survived, 12 * 12 * 4);
}

}  // namespace
