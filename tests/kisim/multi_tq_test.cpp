// Accesses from one card to another card, or to host memory, steered by the
// first card's DMAATB (job id of core 0, channel 0).
#include <gtest/gtest.h>

#include "card_fixture.h"
#include "kisim/ki_host_mem.h"

namespace {

constexpr data_t VALID = 1;

struct MultiTest : ::testing::Test {
    std::unique_ptr<Node> a = make_card(1);   // card 0: the initiator
    std::unique_ptr<Node> b = make_card(1);   // card 1

    void SetUp() override
    {
        b->node_num = 1;
        a->peers[1] = b.get();
        a->mem->allocate_fixed_mem(0, 1ull << 30);
        b->mem->allocate_fixed_mem(0, 1ull << 30);
        b->cores[0]->user_nonpre->EXS = EXS_STOP;
    }
    // One 2 MiB directory of job id 0 whose page 0 has the given space type,
    // at tag va.
    void map(int d, unsigned long long va, unsigned space)
    {
        a->system_common_pre->DMAATBD[d] = (va & atb_tag_mask(ATB_PAGE_2M)) | (ATB_PAGE_2M << 1) | VALID;
        a->system_common_pre->DMAATB[d][0] = data_t(space) << 9;
    }
    unsigned long long access(unsigned long long va, unsigned long long addr, unsigned long long value,
                              unsigned size, int is_write, exe_except_t* exc)
    {
        *exc = 0;
        return a->multi_tq_access(va, addr, value, size, is_write, exc);
    }
};

TEST_F(MultiTest, HostMemoryGoesThroughTheRegisteredRanges)
{
    alignas(8) unsigned char buf[16] = {};
    map(0, 0, GX_SPACE_HOST);
    const auto host = reinterpret_cast<unsigned long long>(buf);
    exe_except_t exc;
    // Not registered: refused, nothing touched.
    access(0, host, 0x11223344, 4, 1, &exc);
    EXPECT_EQ(exc, EXC_ILSA);
    EXPECT_EQ(buf[0], 0);

    ASSERT_EQ(host_mem_register(buf, sizeof buf), 0);
    access(0, host, 0x11223344, 4, 1, &exc);
    EXPECT_EQ(exc, EXC_NOML);
    EXPECT_EQ(buf[0], 0x11);   // most significant byte first
    EXPECT_EQ(buf[3], 0x44);
    EXPECT_EQ(access(0, host + 1, 0, 2, 0, &exc), 0x2233u);
    EXPECT_EQ(exc, EXC_NOML);
    EXPECT_EQ(access(0, host + 12, 0, 8, 0, &exc), 0u);   // runs past the range
    EXPECT_EQ(exc, EXC_ILSA);
    host_mem_unregister(buf);

    // Illegal types are no way around the layer either.
    map(0, 0, 3);
    access(0, host, 0x55, 1, 1, &exc);
    EXPECT_EQ(exc, EXC_ILSA);
    EXPECT_EQ(buf[0], 0x11);
}

TEST_F(MultiTest, PeerCardMemoryThroughThePciatb)
{
    const unsigned long long va = 1ull << 36;   // card 1
    map(0, va, GX_SPACE_CARD_MEM);
    a->system_common_pre->PCIATB[0] = 0x800000;   // BAR01 page 0 -> card 0x800000
    exe_except_t exc;
    access(va, 0x1238, 0xCAFE, 8, 1, &exc);
    EXPECT_EQ(exc, EXC_NOML);
    unsigned long long v;
    b->mem->read(0x801238, &v, 8, MEM_DIRECT, nullptr, nullptr, nullptr);
    EXPECT_EQ(v, 0xCAFEu);
    EXPECT_EQ(access(va, 0x1238, 0, 8, 0, &exc), 0xCAFEu);

    // The card itself: no PCIATB translation.
    map(1, 0, GX_SPACE_CARD_MEM);
    access(0, 0x40, 0x77, 8, 1, &exc);
    a->mem->read(0x40, &v, 8, MEM_DIRECT, nullptr, nullptr, nullptr);
    EXPECT_EQ(v, 0x77u);
}

TEST_F(MultiTest, PeerRegistersAndCommunicationRegisters)
{
    const unsigned long long card1 = 1ull << 32;
    exe_except_t exc;

    map(0, card1, GX_SPACE_BAR4);   // BAR4: TPHBP of the node record
    access(card1, 0x200010, 0xABCD, 1, 1, &exc);
    EXPECT_EQ(b->system_common_nonpre->TPHBP, 0xCDu);
    access(card1, 0x200010, 0xABCD, 8, 1, &exc);        // MSB first, then masked
    EXPECT_EQ(b->system_common_nonpre->TPHBP, 0u);

    map(0, card1, GX_SPACE_BAR2);   // BAR2: SR00 of core 0
    access(card1, 0x1400, 0x0102030405060708ull, 8, 1, &exc);
    EXPECT_EQ(b->cores[0]->user_pre->SR[0], 0x0807060504030201ull);
    EXPECT_EQ(access(card1, 0x1400, 0, 8, 0, &exc), 0x0102030405060708ull);

    map(0, card1, GX_SPACE_CR);     // CR 33 through the plain function
    access(card1, 0x2008, 0x99, 8, 1, &exc);
    EXPECT_EQ(b->get_cr(33), 0x99);
    EXPECT_EQ(access(card1, 0x2008 + 0x400, 0, 8, 0, &exc), 0x99u);   // increment
    EXPECT_EQ(b->get_cr(33), 0x9A);
}

TEST_F(MultiTest, FailedRemoteWriteIsRecordedByTheTarget)
{
    const unsigned long long card1 = 1ull << 32;
    map(0, card1, GX_SPACE_BAR2);
    exe_except_t exc;
    access(card1, 0x1404, 1, 4, 1, &exc);   // unaligned register write
    EXPECT_EQ(exc, EXC_NOML);               // the writer sees nothing
    EXPECT_EQ(b->system_common_nonpre->PCIEXC[0], (1ull << 63) | (1ull << 58) | (1ull << 39));
    EXPECT_EQ(b->system_common_nonpre->PCIEXC[1], 0x1404u);
    access(card1, 0x140C, 1, 4, 1, &exc);   // only the first is kept
    EXPECT_EQ(b->system_common_nonpre->PCIEXC[1], 0x1404u);

    // A failed read reports to the reader.
    map(0, card1, GX_SPACE_BAR4);
    EXPECT_EQ(access(card1, 0x280000, 0, 8, 0, &exc), 0u);
    EXPECT_EQ(exc, EXC_ILSA);
}

TEST_F(MultiTest, AbsentPeerAnswersNothing)
{
    const unsigned long long card5 = 5ull << 32;
    map(0, card5, GX_SPACE_BAR2);
    exe_except_t exc;
    EXPECT_EQ(access(card5, 0x1400, 0, 8, 0, &exc), 0u);
    EXPECT_EQ(exc, EXC_ILSA);
    access(card5, 0x1400, 1, 8, 1, &exc);
    EXPECT_EQ(exc, EXC_ILSA);
}

}  // namespace
