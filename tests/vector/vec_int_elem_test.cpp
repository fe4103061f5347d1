// Element functions of the vector bit and shift operations against oracles
// that look at one bit at a time, and against __int128 shifts; the edge
// cases of the forms as tables.
#include <gtest/gtest.h>

#include <random>

#include "kisim/vector/ki_vec_int_elem.h"

namespace {

typedef unsigned long long u64;
typedef unsigned __int128 u128;

struct Range {
    const char* form;
    int lo, hi;
};
constexpr Range kForms[] = {{"64-bit", 0, 64}, {"upper", 0, 32}, {"lower", 32, 64}};

// Bit at position p, counted from bit 63.
int bit_at(u64 v, int p)
{
    return int((v >> (63 - p)) & 1);
}

// Where the result of a range goes: a half's result stays in its half.
u64 placed(const Range& f, u64 v)
{
    return f.hi == 32 ? v << 32 : v;
}

u64 lz_oracle(const Range& f, u64 b)
{
    u64 n = 0;
    for (int p = f.lo; p < f.hi && !bit_at(b, p); ++p)
        ++n;
    return placed(f, n);
}

u64 pop_oracle(const Range& f, u64 b)
{
    u64 n = 0;
    for (int p = f.lo; p < f.hi; ++p)
        n += bit_at(b, p);
    return placed(f, n);
}

// Bit k of the range (from its top) becomes bit k from its bottom.
u64 rev_oracle(const Range& f, u64 b)
{
    u64 r = 0;
    for (int p = f.lo; p < f.hi; ++p)
        if (bit_at(b, p))
            r |= 1ull << (p - f.lo + (64 - f.hi));
    return r;
}

// Logical shifts of 32-bit items by 32-bit host arithmetic, of whole words by
// 128-bit arithmetic.
u64 shift_oracle(const Range& f, u64 count, u64 b, bool left)
{
    if (f.hi == 64 && f.lo == 0) {
        const unsigned n = count % 64;
        return left ? u64(u128(b) << n) : u64(u128(b) >> n);
    }
    const unsigned half_shift = f.hi == 32 ? 32 : 0;
    const uint32_t v = uint32_t(b >> half_shift);
    const unsigned n = uint32_t(count >> half_shift) % 32;
    const uint32_t r = left ? v << n : v >> n;
    return u64(r) << half_shift;
}

std::vector<u64> operands()
{
    std::vector<u64> v = {0, 1, ~0ull, 0x8000000000000000ull, 0x80000000ull, 0xFFFFFFFFull,
                          0xFFFFFFFF00000000ull, 0x0000000100000000ull, 0x00000000FFFFFFFEull};
    std::mt19937_64 rng(14);
    for (int i = 0; i < 400; ++i) {
        const u64 r = rng();
        v.push_back(r >> (rng() % 64));   // leading zeros of every length
    }
    return v;
}

TEST(VecIntElem, BitCountsAndReversalAgainstBitLoops)
{
    for (const Range& f : kForms) {
        SCOPED_TRACE(f.form);
        for (u64 b : operands()) {
            SCOPED_TRACE(b);
            EXPECT_EQ(leading_zero(f.lo, f.hi, 0, b), lz_oracle(f, b));
            EXPECT_EQ(pop_count(f.lo, f.hi, 0, b), pop_oracle(f, b));
            EXPECT_EQ(bit_reverse(f.lo, f.hi, 0, b), rev_oracle(f, b));
        }
    }
}

TEST(VecIntElem, ShiftsAgainstHostShifts)
{
    std::mt19937_64 rng(7);
    for (const Range& f : kForms) {
        SCOPED_TRACE(f.form);
        for (u64 b : operands()) {
            // Every count of the half, with noise in the bits a half ignores.
            for (u64 n = 0; n < 128; n += 1 + rng() % 5) {
                const u64 count = (rng() & ~0x3F0000003Full) | n | n << 32;
                SCOPED_TRACE(count);
                EXPECT_EQ(shift_left(f.lo, f.hi, count, b), shift_oracle(f, count, b, true));
                EXPECT_EQ(shift_right(f.lo, f.hi, count, b), shift_oracle(f, count, b, false));
            }
        }
    }
}

struct FormCase {
    const char* what;
    u64 (*fn)(int, int, u64, u64);
    u64 a, b;
    u64 whole, upper, lower;   // results of the ranges (0,64), (0,32), (32,64)
};

const FormCase kFormCases[] = {
    {"leading zeros of 0", leading_zero, 0, 0, 64, 32ull << 32, 32},
    {"leading zeros of 1", leading_zero, 0, 1, 63, 32ull << 32, 31},
    {"leading zeros stop at the half's first one", leading_zero, 0, 0x0000800000008000, 16,
     16ull << 32, 16},
    {"one bits of all ones", pop_count, 0, ~0ull, 64, 32ull << 32, 32},
    {"bit reversal of 1", bit_reverse, 0, 1, 0x8000000000000000, 0, 0x80000000},
    {"bit reversal of the halves' top bits", bit_reverse, 0, 0x8000000080000000,
     0x0000000100000001, 1ull << 32, 1},
    {"shift left by 64 leaves the word", shift_left, 64, 0x8000000000000001,
     0x8000000000000001, 0x8000000000000000, 1},
    {"shift left by 32 leaves a half", shift_left, 0x0000002000000020, 0x8000000180000001,
     0x8000000100000000, 0x8000000100000000, 0x80000001},
    // The upper half's count is the count's own upper half, 0 here.
    {"shift right by 63", shift_right, 63, ~0ull, 1, 0xFFFFFFFF00000000, 1},
    {"shift right by 31 in each half", shift_right, 0x0000001F0000001F, ~0ull,
     0x1FFFFFFFF, 1ull << 32, 1},
    {"element number", seq_number, 0, 5, 5, 5ull << 32, 5},
    {"item numbers of a packed element", seq_number, 0, 0x8000000000000005, 11,
     10ull << 32, 11},
};

TEST(VecIntElem, FormEdgeCases)
{
    for (const FormCase& t : kFormCases) {
        SCOPED_TRACE(t.what);
        EXPECT_EQ(t.fn(0, 64, t.a, t.b), t.whole);
        EXPECT_EQ(t.fn(0, 32, t.a, t.b), t.upper);
        EXPECT_EQ(t.fn(32, 64, t.a, t.b), t.lower);
    }
}

TEST(VecIntElem, DoubleWordShiftsAgainstInt128)
{
    std::mt19937_64 rng(3);
    for (int k = 0; k < 64; ++k) {
        const u64 a = rng(), b = rng();
        for (u64 count = 0; count < 300; ++count) {
            const unsigned n = count % 128;
            const u128 left = (u128(a) << 64 | b) << n;
            const u128 right = (u128(b) << 64 | a) >> n;
            SCOPED_TRACE(count);
            EXPECT_EQ(shift_left_double(count, a, b), u64(left >> 64));
            EXPECT_EQ(shift_right_double(count, a, b), u64(right));
        }
    }
}

TEST(VecIntElem, DoubleWordShiftEdges)
{
    const u64 a = 0x0123456789ABCDEF, b = 0xFEDCBA9876543210;
    EXPECT_EQ(shift_left_double(0, a, b), a);
    EXPECT_EQ(shift_right_double(0, a, b), a);
    EXPECT_EQ(shift_left_double(64, a, b), b);
    EXPECT_EQ(shift_right_double(64, a, b), b);
    EXPECT_EQ(shift_left_double(128, a, b), a);   // the count is taken modulo 128
    EXPECT_EQ(shift_left_double(127, a, b), 0ull);
    EXPECT_EQ(shift_right_double(127, a, b), 1ull);
}

TEST(VecIntElem, ShiftAdd)
{
    EXPECT_EQ(shift_add(9, 3, 1), 7ull);   // only the low three bits of the count
    EXPECT_EQ(shift_add(7, 0x0200000000000001, 5), 0x85ull);   // wraps modulo 2^64
    EXPECT_EQ(shift_add(0, ~0ull, 1), 0ull);
}

}  // namespace
