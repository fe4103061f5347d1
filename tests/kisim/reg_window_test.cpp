// The BAR2/BAR4 register windows seen byte by byte.
#include <gtest/gtest.h>

#include "card_fixture.h"
#include "kisim/ki_util.h"

namespace {

struct WindowTest : ::testing::Test {
    std::unique_ptr<Node> card = make_card(2);
    Core& core0 = *card->cores[0];

    void SetUp() override
    {
        core0.user_nonpre->EXS = EXS_STOP;
        card->cores[1]->user_nonpre->EXS = EXS_STOP;
    }
    // A register word as the device layer reads it: one 8-byte read, reversed.
    unsigned long long word(unsigned long long addr, unsigned space, exe_except_t* exc = nullptr)
    {
        unsigned long long v = 0xDEAD;
        const exe_except_t e = card->read_gs_data(addr, &v, 8, 1, space);
        if (exc)
            *exc = e;
        return reverse_endian(v, 8);
    }
    exe_except_t put(unsigned long long addr, unsigned long long value, unsigned space, int force = 0)
    {
        return card->write_gs_data(addr, reverse_endian(value, 8), 8, space, force);
    }
};

TEST_F(WindowTest, WritesPassThroughTheMasks)
{
    struct { unsigned long long addr; unsigned space; unsigned long long stored; data_t* reg; } cases[] = {
        {0x1000, 2, 0xCD00FFFF00003FFFull, &core0.user_pre->PSW},
        {0x100000 + 0x1030, 2, 0x8000FFFFFFFFFFFFull, &card->cores[1]->user_pre->SAR},
        {0x0, 4, 0x00000000008000FFull, &core0.user_nonpre->EXS},
        {0x8, 4, ~0ull, &core0.user_nonpre->unassigned[0]},   // rest of the EXS page
        {0x1000, 4, 0x000FFFFFFFFFFFF9ull, &core0.system_protect_nonpre->EXSRAR},
        {0x80000 + 0x10000, 2, 0x0000FFFFFFFFF007ull, &core0.system_protect_pre->ATBD[0]},
        {0x80000 + 0x8, 2, 0x0000FFFFFFFFFEE7ull, &core0.system_protect_pre->ATB[0][1]},
        {0x2000000 + 0x40000, 2, 0x000FFFFFFFFFFEE7ull, &card->system_common_pre->DMAATB[0][0]},
        {0x200000 + 0x10, 4, 0xFFu, &card->system_common_nonpre->TPHBP},
    };
    for (auto& c : cases) {
        EXPECT_EQ(put(c.addr, ~0ull, c.space, 1), EXC_NOML) << std::hex << c.addr;
        EXPECT_EQ(*c.reg, c.stored) << std::hex << c.addr;
        EXPECT_EQ(word(c.addr, c.space), c.stored) << std::hex << c.addr;
    }
}

TEST_F(WindowTest, StartingACoreThroughExsCompletes)
{
    core0.user_nonpre->EXS = 0x1000000000800001ull;   // stopped with exception bits
    // Every byte of the word is written; the read-only bits become 0.
    EXPECT_EQ(put(0x0, EXS_RUNNING, 4), EXC_NOML);
    EXPECT_EQ(core0.user_nonpre->EXS, 0x2u);
    EXPECT_EQ(put(0x0, EXS_STOP, 4), EXC_NOML);          // refused: the core runs
    EXPECT_EQ(core0.user_nonpre->EXS, 0x2u);
}

TEST_F(WindowTest, MostSignificantByteAtTheLowestAddress)
{
    // 4 bytes at SR00: 0x11, 0x22, 0x33, 0x44 at offsets 0x1400..0x1403.
    ASSERT_EQ(card->write_gs_data(0x1400, 0x11223344, 4, 2, 0), EXC_NOML);
    EXPECT_EQ(core0.user_pre->SR[0], 0x44332211u);
    unsigned long long v;
    ASSERT_EQ(card->read_gs_data(0x1400, &v, 8, 1, 2), EXC_NOML);
    EXPECT_EQ(v, 0x1122334400000000ull);
    ASSERT_EQ(card->read_gs_data(0x1401, &v, 2, 1, 2), EXC_NOML);
    EXPECT_EQ(v, 0x2233u);

    // The same through PSW keeps only the writable bits of each byte.
    ASSERT_EQ(card->write_gs_data(0x1000, 0x11223344, 4, 2, 0), EXC_NOML);
    EXPECT_EQ(core0.user_pre->PSW, 0x2211u);
}

TEST_F(WindowTest, WritesMustBeWordAligned)
{
    EXPECT_EQ(card->write_gs_data(0x1404, 0x11223344, 4, 2, 1), EXC_ILSA);
    EXPECT_EQ(card->write_gs_data(0x1401, 0x11, 1, 2, 1), EXC_ILSA);
    EXPECT_EQ(card->write_gs_data(0x1400, 0x11, 0, 2, 1), EXC_ILSA);
    EXPECT_EQ(card->write_gs_data(0x1400, 0x11, 9, 2, 1), EXC_ILSA);
    EXPECT_EQ(core0.user_pre->SR[0], 0u);
}

TEST_F(WindowTest, RunningCoreRefusesOutsideWrites)
{
    core0.user_nonpre->EXS = EXS_RUNNING;
    struct { unsigned long long addr; unsigned space; bool stored; data_t* reg; } cases[] = {
        {0x1400, 2, false, &core0.user_pre->SR[0]},
        {0x70000, 2, false, &core0.user_pre->unassigned_5[0x10000 / 8]},
        {0x80000 + 0x10000, 2, false, &core0.system_protect_pre->ATBD[0]},
        {0x80000 + 0x10118, 2, false, &core0.system_protect_pre->CRD[3]},
        {0x80000 + 0x10120, 2, true, &core0.system_protect_pre->unassigned[0]},
        {0x0, 4, false, &core0.user_nonpre->EXS},
        {0x1000 + 0x3020, 4, true, &core0.system_protect_nonpre->JIDR},
    };
    for (auto& c : cases) {
        const data_t before = *c.reg;
        EXPECT_EQ(put(c.addr, 0x5, c.space), EXC_NOML) << std::hex << c.addr;
        EXPECT_EQ(*c.reg, c.stored ? 0x5 : before) << std::hex << c.addr;
        // Forced writes always land.
        EXPECT_EQ(put(c.addr, 0x6, c.space, 1), EXC_NOML);
        EXPECT_EQ(*c.reg, 0x6u) << std::hex << c.addr;
    }
    // State 0 also runs; state 3 is still on its way to stopped.
    for (data_t state : {0ull, 3ull}) {
        core0.user_nonpre->EXS = state;
        put(0x1408, 0x7, 2);
        EXPECT_EQ(core0.user_pre->SR[1], 0u);
    }
    // The other core is stopped and takes the write.
    EXPECT_EQ(put(0x100000 + 0x1400, 0x8, 2), EXC_NOML);
    EXPECT_EQ(card->cores[1]->user_pre->SR[0], 0x8u);
}

TEST_F(WindowTest, Vm00IsNeverWritten)
{
    for (unsigned long long off = 0x1800; off < 0x1820; off += 8) {
        EXPECT_EQ(put(off, 0, 2, 1), EXC_NOML);
        EXPECT_EQ(word(off, 2), ~0ull);
    }
    EXPECT_EQ(put(0x1820, 0x12, 2, 1), EXC_NOML);   // VM01 is
    EXPECT_EQ(core0.user_pre->VM[1][0], 0x12u);
}

TEST_F(WindowTest, CommunicationRegisterPageGaps)
{
    card->system_common_pre->CR[0].reg[0] = 0x1111;
    card->system_common_pre->CR[0].unassigned[0] = 0x2222;
    card->system_common_pre->CR[31].unassigned[0] = 0x3333;
    EXPECT_EQ(word(0x2100000, 2), 0x1111u);
    EXPECT_EQ(word(0x2100100, 2), 0u);          // between the 32-register pages
    EXPECT_EQ(word(0x211F100, 2), 0x3333u);     // past the last gapped stretch
    // Writes have no gaps.
    EXPECT_EQ(put(0x2100100, 0x4444, 2), EXC_NOML);
    EXPECT_EQ(card->system_common_pre->CR[0].unassigned[0], 0x4444u);
}

TEST_F(WindowTest, OutOfRangeAndUnbackedStretches)
{
    struct { unsigned long long addr; unsigned space; exe_except_t exc; } cases[] = {
        {0x4000000, 2, EXC_ILSA},
        {0x3FFFFF8, 2, EXC_NOML},
        {0x2200000, 2, EXC_NOML},
        {0x280000, 4, EXC_ILSA},    // the function window is not a register
        {0x2FFFF8, 4, EXC_ILSA},
        {0x300000, 4, EXC_NOML},
        {0x800000, 4, EXC_ILSA},
        {0x1000, 3, EXC_NOML},      // no such window
    };
    for (auto& c : cases) {
        exe_except_t exc;
        EXPECT_EQ(word(c.addr, c.space, &exc), 0u) << std::hex << c.addr;
        EXPECT_EQ(exc, c.exc) << std::hex << c.addr;
        EXPECT_EQ(put(c.addr, ~0ull, c.space), c.exc) << std::hex << c.addr;
    }
    // The function window itself answers through read_cr_data.
    card->set_cr(0, 0x77);
    unsigned long long v;
    EXPECT_EQ(card->read_cr_data(0x280000, &v), EXC_NOML);
    EXPECT_EQ(v, 0x77u);

    // A read running into an unbacked stretch keeps the bytes read so far.
    card->system_common_pre->unassigned_3[(0x1FFFF8 - 0x120000) / 8] = 0x0102030405060708ull;
    ASSERT_EQ(card->read_gs_data(0x21FFFFC, &v, 8, 1, 2), EXC_NOML);
    EXPECT_EQ(v, 0x04030201u);
}

TEST_F(WindowTest, SlotsWithoutACoreAreUnbacked)
{
    // The card has cores 0 and 1; slots 2..31 are empty.
    for (unsigned long long addr : {0x200000ull, 0x1F01400ull, 0x1F80000ull}) {
        exe_except_t exc;
        EXPECT_EQ(word(addr, 2, &exc), 0u);
        EXPECT_EQ(exc, EXC_NOML);
        EXPECT_EQ(put(addr, ~0ull, 2, 1), EXC_NOML);
    }
    for (unsigned long long addr : {0x20000ull, 0x1F0000ull, 0x1F1000ull}) {
        exe_except_t exc;
        EXPECT_EQ(word(addr, 4, &exc), 0u);
        EXPECT_EQ(exc, EXC_NOML);
        EXPECT_EQ(put(addr, ~0ull, 4, 1), EXC_NOML);
    }
    // A card without cores at all.
    Node empty(0, "Exp", 0, 0);
    unsigned long long v;
    EXPECT_EQ(empty.read_gs_data(0x1000, &v, 8, 1, 2), EXC_NOML);
    EXPECT_EQ(v, 0u);
    EXPECT_EQ(empty.write_gs_data(0x0, 1, 8, 4, 0), EXC_NOML);
}

TEST_F(WindowTest, NodeRegistersThroughBar4)
{
    EXPECT_EQ(word(0x200000 + 0xA000, 4), 2u);            // DMACTLP_0 halted
    EXPECT_EQ(word(0x200000 + 0x50000 + 0x1010, 4), 2u);  // DMACTL of core 1, channel 1
    EXPECT_EQ(put(0x200000 + 0x2400, ~0ull, 4), EXC_NOML);
    EXPECT_EQ(card->system_common_nonpre->PCIEXC[0], 0x8E00FFFF00000000ull);
}

}  // namespace
