// The element shift and the register scatter against references written
// in other terms: the element shift over the 512 items of a register, the
// scatter as "the last element aimed at a place".
#include <gtest/gtest.h>

#include <array>
#include <random>

#include "kisim/vector/ki_vec_permute.h"

namespace {

// Checks element_shift and register_scatter on 256-element registers by comparing them with slow,
// plain models or with hand-worked constants. The shift model reads its sources one element or one
// 32-bit item at a time and writes where the mask allows. The random tests start the routine and
// its model from the same old target contents, so a place that should have been left alone shows
// up as a difference. Fixed seeds make a failing round repeatable.
typedef unsigned long long u64;
typedef std::array<u64, 256> reg_t;
typedef std::array<u64, 4> mask_t;

reg_t random_reg(std::mt19937_64& rng)
{
    reg_t r;
    for (u64& e : r)
        e = rng();
    return r;
}

// Mask bits count from the top of each word: element 65 is word 1, shifted right by 62. A null
// mask selects every element.
bool bit(const mask_t* m, int i)
{
    return !m || (((*m)[i / 64] >> (63 - i % 64)) & 1);
}

// Item k of a register: the upper half of element k/2 for even k.
uint32_t item(const reg_t& r, int k)
{
    return uint32_t(k % 2 ? r[k / 2] : r[k / 2] >> 32);
}

void set_item(reg_t& r, int k, uint32_t v)
{
    u64& e = r[k / 2];
    // The cast widens v before the shift, since shifting a 32-bit value by 32 is undefined.
    e = k % 2 ? (e & 0xFFFFFFFF00000000ull) | v : (e & 0xFFFFFFFFull) | u64(v) << 32;
}

// x comes in by value holding the old target, so unselected places keep their contents. The 64-bit
// form looks only at the upper mask.
reg_t shift_reference(bool items, bool up, const mask_t* upper, const mask_t* lower,
                      const reg_t& y, const reg_t& z, reg_t x)
{
    if (!items) {
        for (int i = 0; i < 256; ++i) {
            const int from = up ? i - 1 : i + 1;
            if (bit(upper, i))
                x[i] = from < 0 ? z[255] : from > 255 ? z[0] : y[from];
        }
        return x;
    }
    const reg_t old = x;
    for (int k = 0; k < 512; ++k) {
        const int from = up ? k - 1 : k + 1;
        const uint32_t v = from < 0 ? item(z, 511) : from > 511 ? item(z, 0) : item(y, from);
        // Even items are upper halves and obey the upper mask, odd ones the lower mask, so the
        // halves of one element can be kept or moved separately.
        if (bit(k % 2 ? lower : upper, k / 2))
            set_item(x, k, v);
    }
    (void)old;
    return x;
}

TEST(VecPermute, ElementShiftInEveryDirectionAgainstItemReference)
{
    std::mt19937_64 rng(249);
    for (int round = 0; round < 6; ++round) {
        const reg_t y = random_reg(rng), z = random_reg(rng), x = random_reg(rng);
        const mask_t mu = {rng(), rng(), rng(), rng()}, ml = {rng(), rng(), rng(), rng()};
        for (int form = 0; form < 4; ++form) {
            // Bit 1 of form picks items and bit 0 the direction, so form 2 is items going down.
            const bool items = form & 2, up = form & 1;
            for (bool masked : {false, true}) {
                SCOPED_TRACE(form * 2 + masked);
                const mask_t* u = masked ? &mu : nullptr;
                const mask_t* l = masked ? &ml : nullptr;
                reg_t t = x;
                element_shift(items, up, u ? u->data() : nullptr, l ? l->data() : nullptr,
                              y.data(), z.data(), t.data());
                EXPECT_EQ(t, shift_reference(items, up, u, l, y, z, x));
            }
        }
    }
}

TEST(VecPermute, ElementShiftEnds)
{
    reg_t y{}, z{}, t{};
    for (int i = 0; i < 256; ++i) {
        y[i] = 0x1000 + i;
        z[i] = 0x2000 + i;
    }
    element_shift(false, false, nullptr, nullptr, y.data(), z.data(), t.data());
    EXPECT_EQ(t[0], 0x1001ull);
    EXPECT_EQ(t[255], 0x2000ull);
    element_shift(false, true, nullptr, nullptr, y.data(), z.data(), t.data());
    EXPECT_EQ(t[0], 0x20FFull);
    EXPECT_EQ(t[1], 0x1000ull);
    // Items toward lower numbers: element i takes y's lower half up and the
    // next element's upper half down.
    y[0] = 0xAAAAAAAABBBBBBBB;
    y[1] = 0xCCCCCCCCDDDDDDDD;
    element_shift(true, false, nullptr, nullptr, y.data(), z.data(), t.data());
    EXPECT_EQ(t[0], 0xBBBBBBBBCCCCCCCCull);
    element_shift(true, true, nullptr, nullptr, y.data(), z.data(), t.data());
    EXPECT_EQ(t[1], 0xBBBBBBBBCCCCCCCCull);
    // Item 0 takes item 511 of z, the lower half of 0x20FF, and item 1 takes the upper half of
    // y[0].
    EXPECT_EQ(t[0], 0x000020FFAAAAAAAAull);
}

TEST(VecPermute, ElementShiftKeepsUnselectedHalves)
{
    reg_t y{}, z{}, t{};
    y.fill(0x1111111122222222);
    z.fill(0x3333333344444444);
    t.fill(0x5555555566666666);
    const mask_t none = {0, 0, 0, 0}, all = {~0ull, ~0ull, ~0ull, ~0ull};
    element_shift(true, false, none.data(), all.data(), y.data(), z.data(), t.data());
    EXPECT_EQ(t[0], 0x5555555511111111ull);   // upper half kept, lower moved
    EXPECT_EQ(t[255], 0x5555555533333333ull);
}

TEST(VecPermute, ScatterLastWriterWins)
{
    std::mt19937_64 rng(169);
    for (u64 vl : {0ull, 1ull, 17ull, 255ull, 256ull}) {
        SCOPED_TRACE(vl);
        const reg_t y = random_reg(rng), x = random_reg(rng);
        reg_t z = random_reg(rng);
        z[0] = 5;
        z[1] = 0x105;   // the same place: only the low eight bits count
        reg_t t = x;
        register_scatter(vl, y.data(), z.data(), t.data());
        for (int p = 0; p < 256; ++p) {
            u64 expected = x[p];
            // Walking back from vl - 1, the first hit is the last writer. The test before the
            // decrement lets vl = 0 skip the loop, leaving x[p] expected.
            for (u64 i = vl; i-- > 0;)
                if ((z[i] & 255) == u64(p)) {
                    expected = y[i];
                    break;
                }
            EXPECT_EQ(t[p], expected) << "place " << p;
        }
    }
}

}  // namespace
