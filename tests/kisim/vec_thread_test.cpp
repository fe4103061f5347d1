// Vector programs on running core threads: two cores adding to one memory
// word with VLFA lose no update, and hand-assembled programs that load,
// mask, compress and store (once, and in a loop over blocks) leave the
// memory reasoned out by hand.
#include <gtest/gtest.h>

#include <bit>
#include <vector>

#include "core_fixture.h"
#include "tests/support/inst_encoder.h"

namespace {

using namespace isa;

constexpr data_t CODE = 0x1000;
constexpr data_t SRC = 0x100000;
constexpr data_t DST = 0x180000;
constexpr data_t SUM = 0x1C0000;

void all_ones(Core& k, int m)
{
    for (int w = 0; w < 4; ++w)
        k.user_pre->VM[m][w] = ~0ull;
}

TEST(VecThreads, TwoCoresAddingToOneWordLoseNoUpdate)
{
    constexpr int N = 3000;
    RunningCard rc(2);
    poke(*rc.card, SUM, std::bit_cast<data_t>(0.0));
    load_program(*rc.card, CODE, {
        word(OPC_LVL, X(0), I(1), I(0)),                              // VL = 1
        word(OPC_LSV, X(0), I(0), S(1), vbytes(2, 0, 0)),             // V2[0] = S1 (address)
        word(OPC_LSV, X(0), I(0), S(3), vbytes(3, 0, 0)),             // V3[0] = S3 (1.0)
        word(OPC_VSC, VM(0), I(0), I(0), vbytes(3, 2, 0) | VLFA),     // loop: [V2] += V3
        lea(2, I(-1), S(2)),                                          // S2 -= 1
        bc(OPC_BC, GT, S(2), I(0), CODE + 0x18),                      // while S2 > 0
        monc(),
    });
    for (int c = 0; c < 2; ++c) {
        Core& k = rc.core(c);
        const auto lock = k.lock_from_outside();
        k.user_pre->SR[1] = SUM;
        k.user_pre->SR[2] = N;
        k.user_pre->SR[3] = std::bit_cast<data_t>(1.0);
        k.user_pre->PSW = 3ull << 12;
        all_ones(k, 0);
    }
    rc.start(0, CODE);
    rc.start(1, CODE);
    rc.wait_stops(0, 1);
    rc.wait_stops(1, 1);
    for (int c = 0; c < 2; ++c)
        EXPECT_EQ(rc.exs(c) & EXC_MONC, EXC_MONC);
    EXPECT_EQ(std::bit_cast<double>(peek(*rc.card, SUM)), 2.0 * N);
}

// The steps both programs below share: VL = S4 elements loaded from S1, the
// positive ones compressed and stored at S6, their count in S5.
std::vector<data_t> keep_positive_elements()
{
    return {
        word(OPC_LVL, X(0), S(4), I(0)),                              // VL = S4
        word(OPC_VLD, VM(0), I(8), S(1), vbytes(1, 0, 0)),            // V1[i] = [S1 + 8i]
        word(OPC_VFMK, VM(0), I(0), I(0), vbytes(2, GT, 1)),          // VM2[i] = V1[i] > 0
        word(OPC_VCP, VM(2), I(0), I(0), vbytes(3, 0, 1)),            // V3 = active V1
        word(OPC_PCVM, X(5), I(0), I(0), vbytes(0, 2, 0)),            // S5 = active count
        word(OPC_LVL, X(0), S(5), I(0)),                              // VL = S5
        word(OPC_VST, VM(0), I(8), S(6), vbytes(3, 0, 0)),            // [S6 + 8i] = V3[i]
    };
}

// 64 elements 3i - 50 at SRC; the positive ones (i >= 17: 1, 4, ..., 139)
// are compressed and stored contiguously at DST, their count left in S5.
TEST(VecThreads, LoadMaskCompressStore)
{
    RunningCard rc(1);
    for (int i = 0; i < 64; ++i)
        poke(*rc.card, SRC + 8 * i, data_t(int64_t(3 * i - 50)));
    std::vector<data_t> program = keep_positive_elements();
    program.push_back(monc());
    load_program(*rc.card, CODE, program);
    {
        Core& k = rc.core(0);
        const auto lock = k.lock_from_outside();
        k.user_pre->SR[1] = SRC;
        k.user_pre->SR[4] = 64;
        k.user_pre->SR[6] = DST;
        all_ones(k, 0);
    }
    rc.start(0, CODE);
    rc.wait_stops(0, 1);
    EXPECT_EQ(rc.exs(0) & EXC_MONC, EXC_MONC);
    EXPECT_EQ(rc.core(0).user_pre->SR[5], 47u);
    for (int j = 0; j < 47; ++j)
        EXPECT_EQ(peek(*rc.card, DST + 8 * j), data_t(1 + 3 * j)) << j;
    EXPECT_EQ(peek(*rc.card, DST + 8 * 47), 0x0101010101010101ull);   // beyond the count
}

// The same steps as a loop over three blocks of 64 elements: each pass loads
// a block, keeps its positive elements, appends them at S6 and moves S6 on
// by their count. Block 0 holds 3i - 50 (47 positive), block 1 only
// negative elements (none: the store runs with VL = 0), block 2 alternates
// i + 1 and -(i + 1) (32 positive: 1, 3, ..., 63).
TEST(VecThreads, LoopOverBlocksAppendsThePositiveElements)
{
    constexpr int BLOCK = 64, BLOCKS = 3;
    const auto value = [](int b, int i) -> int64_t {
        if (b == 0)
            return 3 * i - 50;
        if (b == 1)
            return -(i + 1);
        return i % 2 ? -(i + 1) : i + 1;
    };
    RunningCard rc(1);
    for (int b = 0; b < BLOCKS; ++b)
        for (int i = 0; i < BLOCK; ++i)
            poke(*rc.card, SRC + 8 * (BLOCK * b + i), data_t(value(b, i)));
    std::vector<data_t> program = keep_positive_elements();   // loop: here
    program.insert(program.end(), {
        word(OPC_SLL, X(8), I(3), S(5)),                              // S8 = S5 * 8
        word(OPC_ADD, X(6), S(6), S(8)),                              // S6 += S8
        lea(1, S(1), I(0), 8 * BLOCK),                                // S1 += one block
        lea(7, I(-1), S(7)),                                          // S7 -= 1
        bc(OPC_BC, GT, S(7), I(0), int32_t(CODE)),                    // while S7 > 0
        monc(),
    });
    load_program(*rc.card, CODE, program);
    {
        Core& k = rc.core(0);
        const auto lock = k.lock_from_outside();
        k.user_pre->SR[1] = SRC;
        k.user_pre->SR[4] = BLOCK;
        k.user_pre->SR[6] = DST;
        k.user_pre->SR[7] = BLOCKS;
        all_ones(k, 0);
    }
    rc.start(0, CODE);
    rc.wait_stops(0, 1);
    EXPECT_EQ(rc.exs(0) & EXC_MONC, EXC_MONC);
    std::vector<data_t> kept;
    for (int i = 17; i < BLOCK; ++i)   // block 0: 3i - 50 > 0 from i = 17
        kept.push_back(data_t(3 * i - 50));
    for (int i = 0; i < BLOCK; i += 2)   // block 2: the even i
        kept.push_back(data_t(i + 1));
    ASSERT_EQ(kept.size(), 47u + 32u);
    const Core& k = rc.core(0);
    EXPECT_EQ(k.user_pre->SR[5], 32u);                      // the last block's count
    EXPECT_EQ(k.user_pre->SR[6], DST + 8 * kept.size());    // moved on by every count
    EXPECT_EQ(k.user_pre->SR[1], SRC + 8 * BLOCK * BLOCKS);
    for (size_t j = 0; j < kept.size(); ++j)
        EXPECT_EQ(peek(*rc.card, DST + 8 * j), kept[j]) << j;
    EXPECT_EQ(peek(*rc.card, DST + 8 * kept.size()), 0x0101010101010101ull);   // nothing beyond
}

}  // namespace
