// The element adders and the unit adapters of the vector fixed-point
// arithmetic against the compiler's overflow builtins and __int128.
#include <gtest/gtest.h>

#include <random>

#include "kisim/vector/ki_vec_fix_elem.h"

namespace {

typedef unsigned long long u64;
typedef long long s64;
typedef __int128 s128;

// The generator's seed is fixed, so every call yields the same 54 values. The tests call this
// again for each a and still pair it with the same set of b.
std::vector<u64> operands()
{
    std::vector<u64> v = {0, 1, ~0ull, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF, 0x100000000,
                          0x7FFFFFFFFFFFFFFF, 0x8000000000000000, 0xFFFFFFFF80000000, 7,
                          u64(-7), 2, u64(-2)};
    std::mt19937_64 rng(11);
    // The shift of 0 to 63 bits varies the magnitude, so small values turn up beside ones that
    // fill the upper half.
    for (int i = 0; i < 40; ++i)
        v.push_back(rng() >> (rng() % 64));
    return v;
}

TEST(VecFixElem, AddersWrapAtTheirWidth)
{
    for (u64 a : operands())
        for (u64 b : operands()) {
            uint32_t s32 = 0, d32 = 0;
            u64 s64w = 0, d64w = 0;
            // The builtins store the wrapped result even when they report overflow, so their
            // return value is not needed here.
            __builtin_add_overflow(uint32_t(a), uint32_t(b), &s32);
            __builtin_sub_overflow(uint32_t(a), uint32_t(b), &d32);
            __builtin_add_overflow(a, b, &s64w);
            __builtin_sub_overflow(a, b, &d64w);
            u64 r = 0;
            // Flag 1 adds the low halves and clears the upper one, flag 0 adds all 64 bits:
            // 0xFFFFFFFF + 1 gives 0 with flag 1 and 0x100000000 with flag 0. Wrapping raises no
            // exception.
            EXPECT_EQ(vadd_sub(a, b, &r, 1), EXC_NOML);
            EXPECT_EQ(r, u64(s32));
            EXPECT_EQ(vadd_sub(a, b, &r, 0), EXC_NOML);
            EXPECT_EQ(r, s64w);
            EXPECT_EQ(vsub_sub(a, b, &r, 1), EXC_NOML);
            EXPECT_EQ(r, u64(d32));
            EXPECT_EQ(vsub_sub(a, b, &r, 0), EXC_NOML);
            EXPECT_EQ(r, d64w);
        }
}

TEST(VecFixElem, AdderEdges)
{
    u64 r = 0x55;
    EXPECT_EQ(vadd_sub(0xFFFFFFFF, 1, &r, 1), EXC_NOML);
    EXPECT_EQ(r, 0ull);   // the carry out of bit 31 is dropped
    EXPECT_EQ(vadd_sub(~0ull, 1, &r, 0), EXC_NOML);
    EXPECT_EQ(r, 0ull);
    // The sums above left r at zero; 0x55 differs from both 1 + 2 and 1 - 2, so a write would
    // show.
    r = 0x55;
    vadd_sub(1, 2, &r, 2);
    EXPECT_EQ(r, 0x55ull);   // a flag that is no width leaves the result
    vsub_sub(1, 2, &r, 2);
    EXPECT_EQ(r, 0x55ull);
}

// Signed division rounding toward zero, the remainder with the dividend's
// sign; the overflowing quotient wraps.
TEST(VecFixElem, DivideAdaptersPassTheRemainderFlag)
{
    for (u64 a : operands())
        for (u64 b : operands()) {
            SCOPED_TRACE(a);
            SCOPED_TRACE(b);
            u64 q = 0, rem = 0;
            const exe_except_t eq = vdvx_sub(a, b, &q, 0, 0);
            const exe_except_t er = vdvx_sub(a, b, &rem, 0, 1);
            // Zero divisors must leave the loop body here, because the 128-bit and unsigned
            // divisions below would be undefined for them.
            if (b == 0) {
                EXPECT_EQ(eq, EXC_DIVE);
                EXPECT_EQ(er, EXC_DIVE);
                EXPECT_EQ(q, 0ull);
                continue;
            }
            // In 128 bits the most negative s64 divided by -1 is 2^63, which s64 cannot hold. It
            // is the one quotient above INT64_MAX; cut to 64 bits it reads 0x8000000000000000,
            // with remainder 0.
            const s128 x = s64(a), y = s64(b);
            EXPECT_EQ(q, u64(x / y));
            EXPECT_EQ(rem, u64(x % y));
            EXPECT_EQ(eq, x / y > INT64_MAX ? EXC_XOFE : EXC_NOML);

            const int32_t a32 = int32_t(a), b32 = int32_t(b);
            // A nonzero b can still have a zero low half, as 0x100000000 does.
            if (b32 != 0) {
                const s64 q32 = s64(a32) / b32, r32 = s64(a32) % b32;
                // The fourth argument picks the extension, the fifth the remainder. For -7 and 2
                // the quotient -3 reads 0xFFFFFFFD and the remainder -1 reads as all ones.
                vdvs_sub(a, b, &q, 1, 0);
                vdvs_sub(a, b, &rem, 0, 1);
                EXPECT_EQ(q, u64(uint32_t(q32)));   // zero-extended
                EXPECT_EQ(rem, u64(s64(int32_t(r32))));   // sign-extended
            }
            if (uint32_t(b) != 0) {
                // This divide is unsigned: the low halves of -7 and 2 give 0x7FFFFFFC, not -3.
                ki_inst_arith_div(a, b, &q, 1, 0);
                ki_inst_arith_div(a, b, &rem, 1, 1);
                EXPECT_EQ(q, u64(uint32_t(a) / uint32_t(b)));
                EXPECT_EQ(rem, u64(uint32_t(a) % uint32_t(b)));
            }
            ki_inst_arith_div(a, b, &rem, 0, 1);
            EXPECT_EQ(rem, a % b);
        }
}

TEST(VecFixElem, MaximumAndMinimumAdapters)
{
    for (u64 a : operands())
        for (u64 b : operands()) {
            u64 r = 0;
            // Template argument 0 takes the maximum, 1 the minimum, both signed: of ~0 and 1 the
            // maximum is 1.
            vcmx_sub<0>(a, b, &r, 0);
            EXPECT_EQ(s64(r), std::max(s64(a), s64(b)));
            vcmx_sub<1>(a, b, &r, 0);
            EXPECT_EQ(s64(r), std::min(s64(a), s64(b)));
            vcms_sub<0>(a, b, &r, 0);
            EXPECT_EQ(s64(r), s64(std::max(int32_t(a), int32_t(b))));
            vcms_sub<1>(a, b, &r, 1);
            EXPECT_EQ(r, u64(uint32_t(std::min(int32_t(a), int32_t(b)))));
        }
}

TEST(VecFixElem, ArithmeticRightShiftAdapter)
{
    u64 r = 0;
    vsra_sub(33, 0x80000000, &r, 0);   // a count of 33 shifts by 1
    EXPECT_EQ(r, 0xFFFFFFFFC0000000ull);
    // The count comes first, the value second. Bit 31 is the sign that fills in, and flag 1 keeps
    // the upper half clear.
    vsra_sub(4, 0xF0000000, &r, 1);
    EXPECT_EQ(r, 0xFF000000ull);
    vsra_sub(31, 0x12345678FFFFFFFF, &r, 0);   // only the low half counts
    EXPECT_EQ(r, ~0ull);
}

}  // namespace
