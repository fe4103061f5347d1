// Whole programs on a stepped core, with results reasoned out by hand.
#include <gtest/gtest.h>

#include "core_fixture.h"
#include "tests/support/inst_encoder.h"

namespace {

using namespace isa;

constexpr data_t CODE = 0x1000;
constexpr data_t SRC = 0x100000;
constexpr data_t DST = 0x180000;

// S1 := 0; S0 := 10; loop: S1 += 3; S0 -= 1; if S0 > 0 goto loop; MONC.
TEST(Program, CountedLoop)
{
    StepCard c;
    c.load(CODE, {
        lea(1, I(0), I(0)),                       // 0x1000
        lea(0, I(10), I(0)),                      // 0x1008
        lea(1, I(3), S(1)),                       // 0x1010 loop
        lea(0, I(-1), S(0)),                      // 0x1018
        bc(OPC_BC, GT, S(0), I(0), CODE + 0x10),  // 0x1020
        monc(),                                   // 0x1028
    });
    EXPECT_EQ(c.run(), EXC_MONC);
    EXPECT_EQ(c.S(1), 30u);
    EXPECT_EQ(c.S(0), 0u);
    EXPECT_EQ(c.r.IC, CODE + 0x30);
    EXPECT_EQ(c.r.PMC[0], 2 + 10 * 3 + 1u);
    EXPECT_EQ(c.r.TMP_ICE, CODE + 0x20);   // the last taken branch
}

// Copies S2 words from SRC to DST, last word first.
TEST(Program, MemoryCopy)
{
    constexpr int N = 100;
    StepCard c;
    for (int i = 0; i < N; ++i)
        poke(*c.card, SRC + 8 * i, 0x0101010101010101ull * i ^ 0xA5);
    c.S(3) = SRC;
    c.S(4) = DST;
    c.S(2) = 8 * N;
    c.load(CODE, {
        lea(2, I(-8), S(2)),                        // loop: S2 -= 8
        lea(5, S(2), S(3)),                         // S5 := SRC + S2
        word(OPC_LDS, X(6), I(0), S(5)),            // S6 := [S5]
        lea(5, S(2), S(4)),                         // S5 := DST + S2
        word(OPC_STS, X(6), I(0), S(5)),            // [S5] := S6
        bc(OPC_BC, GT, S(2), I(0), CODE),           // while S2 > 0
        monc(),
    });
    EXPECT_EQ(c.run(), EXC_MONC);
    for (int i = 0; i < N; ++i)
        EXPECT_EQ(peek(*c.card, DST + 8 * i), 0x0101010101010101ull * i ^ 0xA5) << i;
    EXPECT_EQ(peek(*c.card, DST + 8 * N), 0x0101010101010101u);   // never written
    EXPECT_EQ(c.r.PMC[0], N * 6 + 1u);
}

// Sums 32-bit signed elements (LDL sign-extends): 1 - 2 + 3 - 4 ... - 64.
TEST(Program, SumOfAnArray)
{
    constexpr int N = 64;
    StepCard c;
    for (int i = 0; i < N; ++i) {
        const int v = (i % 2 == 0) ? i + 1 : -(i + 1);
        poke(*c.card, SRC + 4 * i, uint32_t(v), 4);
    }
    c.S(3) = SRC;
    c.S(4) = SRC + 4 * N;
    c.load(CODE, {
        lea(1, I(0), I(0)),                          // sum := 0
        word(OPC_LDL, X(5), I(0), S(3)),             // loop: S5 := [S3]
        lea(1, S(5), S(1)),                          // sum += S5
        lea(3, I(4), S(3)),                          // S3 += 4
        lea(6, I(0), S(4), 0),                       // S6 := end
        word(OPC_BCR, X(GT), S(6), S(3), uint32_t(-32)),   // while end > S3
        monc(),
    });
    EXPECT_EQ(c.run(), EXC_MONC);
    EXPECT_EQ(int64_t(c.S(1)), -32);
}

// A program that jumps to a subroutine and comes back through the link.
TEST(Program, SubroutineCallAndReturn)
{
    StepCard c;
    c.load(CODE, {
        lea(1, I(5), I(0)),                              // 0x1000
        word(OPC_BSIC, X(10), I(0), I(0), CODE + 0x100), // 0x1008 call
        lea(1, I(1), S(1)),                              // 0x1010
        monc(),                                          // 0x1018
    });
    load_program(*c.card, CODE + 0x100, {
        lea(1, S(1), S(1)),                              // S1 *= 2
        word(OPC_BSIC, X(11), I(0), S(10)),              // return
    });
    EXPECT_EQ(c.run(), EXC_MONC);
    EXPECT_EQ(c.S(1), 11u);
    EXPECT_EQ(c.S(10), CODE + 0x10);
    EXPECT_EQ(c.S(11), CODE + 0x108 + 8);
}

}  // namespace
