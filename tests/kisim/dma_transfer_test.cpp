// One DMA descriptor: unit size, byte order between every pair of spaces,
// length and space errors, and the status words they leave.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "dma_fixture.h"

namespace {

constexpr int PRIV = -1;
constexpr int USER = 0;          // core 0, channel 0
constexpr unsigned JID = 5;

const unsigned char PATTERN[16] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88,
                                   0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xF0, 0x0F};

// The eight pattern bytes as the number a communication register holds:
// the engines treat it like a little-endian word of card memory.
data_t pattern_number()
{
    data_t v;
    std::memcpy(&v, PATTERN, 8);
    return v;
}

// ---- Unit size ---------------------------------------------------------------

// The unit shows where card memory ends: with the limit at 0x1004, a 4-byte
// unit at 0x1000 lands and an 8-byte one is refused whole.
TEST(DmaUnitSize, ShowsAtTheMemoryLimit)
{
    struct Case {
        data_t len, dst;
        int bytes_landed;          // from dst on
        data_t exception_status;
    };
    const Case cases[] = {
        {4, 0x1000, 4, 0},
        {8, 0x1000, 0, 0x1000},        // aligned: one 8-byte unit, refused
        {12, 0x1000, 4, 0x1000},       // length 12: three 4-byte units
        {16, 0x1000, 0, 0x1000},       // length 16: two 8-byte units
        {8, 0xFFC, 8, 0},              // unaligned destination: 4-byte units
        {12, 0xFF8, 12, 0},
    };
    for (const Case& c : cases) {
        DmaCard d;
        d.card->mem->allocate_fixed_mem(0, 0x1004);
        d.put_mem(0x100, PATTERN, 16);
        d.set_desc(PRIV, 0, DESC_ARMED, pdma_word1(c.len, GX_SPACE_CARD_MEM, GX_SPACE_CARD_MEM),
                   0x100, c.dst);
        d.start(PRIV, 0);
        d.pass();
        SCOPED_TRACE(testing::Message() << "len " << c.len << " dst " << std::hex << c.dst);
        EXPECT_EQ(d.exception_status(PRIV, 0), c.exception_status);
        for (int i = 0; i < 8 && c.dst + i < 0x1004; ++i)
            EXPECT_EQ(d.mem_byte(c.dst + i), i < c.bytes_landed ? PATTERN[i] : MEM_FILL_BYTE) << i;
    }
}

// A source in card memory is read up to the limit itself: a transfer whose
// last byte is the last byte below the limit moves whole; one that reaches
// one unit further is refused.
TEST(DmaUnitSize, ReadsUpToTheMemoryLimit)
{
    struct Case {
        data_t len, src;
        data_t exception_status;
    };
    const Case cases[] = {
        {4, 0x1000, 0},
        {8, 0xFFC, 0},
        {16, 0xFF4, 0},
        {8, 0x1000, 0x1000},
        {12, 0xFFC, 0x1000},
    };
    for (const Case& c : cases) {
        DmaCard d;
        d.card->mem->allocate_fixed_mem(0, 0x1004);
        d.put_mem(c.src, PATTERN, unsigned(std::min<data_t>(c.len, 0x1004 - c.src)));
        d.set_desc(PRIV, 0, DESC_ARMED, pdma_word1(c.len, GX_SPACE_CARD_MEM, GX_SPACE_CARD_MEM), c.src, 0x100);
        d.start(PRIV, 0);
        d.pass();
        SCOPED_TRACE(testing::Message() << "len " << c.len << " src " << std::hex << c.src);
        EXPECT_EQ(d.exception_status(PRIV, 0), c.exception_status);
        if (c.exception_status == 0) {
            for (data_t i = 0; i < c.len; ++i)
                EXPECT_EQ(d.mem_byte(0x100 + i), PATTERN[i]) << i;
        }
    }
}

// ---- Byte order between every pair of spaces ----------------------------------

// A few storage bytes of each space, reached by physical address (privileged
// engine) or through a 4 KiB DMAATB page of job id JID (user engine).
struct Spaces {
    DmaCard d;
    HostBuffer host;

    data_t physical(unsigned type) const
    {
        switch (type) {
        case GX_SPACE_BAR2: return BAR2_STORAGE;
        case GX_SPACE_HOST: return host.addr(0x800);
        case GX_SPACE_BAR4: return BAR4_STORAGE;
        case GX_SPACE_CR: return CR_PLAIN_3;
        default: return 0x2000;
        }
    }
    // Virtual page 0x100000 + type * 0x1000, directory 0 of JID.
    data_t virt(unsigned type) const { return 0x100000 + type * 0x1000 + (physical(type) & 0xFFF); }
    void map_all() const
    {
        for (unsigned t : {0u, 2u, 4u, 5u, 6u})
            d.map_4k(0, JID, virt(t), physical(t), t);
        d.regs.UDMA[0].DMAJIDR[0] = JID;
    }
    unsigned char* raw(unsigned type) const
    {
        switch (type) {
        case GX_SPACE_BAR2:
            return reinterpret_cast<unsigned char*>(d.card->system_common_pre) + (BAR2_STORAGE - 0x2000000);
        case GX_SPACE_BAR4:
            return reinterpret_cast<unsigned char*>(d.card->system_common_nonpre) + (BAR4_STORAGE - 0x200000);
        default: return host.bytes + 0x800;
        }
    }
    void put(unsigned type, const unsigned char* bytes) const
    {
        if (type == GX_SPACE_CARD_MEM)
            d.put_mem(physical(type), bytes, 8);
        else if (type == GX_SPACE_CR)
            d.card->set_cr(3, pattern_number());
        else
            std::memcpy(raw(type), bytes, 8);
    }
    // The eight bytes at the space's address; a register yields its number.
    data_t number(unsigned type) const
    {
        if (type == GX_SPACE_CR)
            return data_t(d.card->get_cr(3));
        unsigned char b[8];
        for (int i = 0; i < 8; ++i)
            b[i] = type == GX_SPACE_CARD_MEM ? d.mem_byte(physical(type) + i) : raw(type)[i];
        data_t v;
        std::memcpy(&v, b, 8);
        return v;
    }
};

TEST(DmaByteOrder, BytesKeepTheirOrderBetweenEveryPairOfSpaces)
{
    const unsigned types[] = {GX_SPACE_BAR2, GX_SPACE_HOST, GX_SPACE_BAR4, GX_SPACE_CR,
                              GX_SPACE_CARD_MEM};
    for (int k : {PRIV, USER})
        for (unsigned from : types)
            for (unsigned to : types) {
                if (from == to)
                    continue;
                Spaces s;
                s.map_all();
                s.put(from, PATTERN);
                if (k == PRIV)
                    s.d.set_desc(k, 0, DESC_ARMED, pdma_word1(8, from, to), s.physical(from), s.physical(to));
                else
                    s.d.set_desc(k, 0, DESC_ARMED, 8, s.virt(from), s.virt(to));
                s.d.start(k, 0);
                SCOPED_TRACE(testing::Message() << "engine " << k << " from " << from << " to " << to);
                EXPECT_EQ(s.d.pass(), EXC_NOML);
                EXPECT_EQ(s.d.status(k, 0), DMA_STATUS_FINISHED);
                EXPECT_EQ(s.number(to), pattern_number());
            }
}

// Four-byte units from a register window keep the byte order too.
TEST(DmaByteOrder, FourByteUnitsFromARegisterWindow)
{
    Spaces s;
    std::memcpy(s.raw(GX_SPACE_BAR4), PATTERN, 8);
    s.d.set_desc(PRIV, 0, DESC_ARMED, pdma_word1(4, GX_SPACE_BAR4, GX_SPACE_CARD_MEM),
                 BAR4_STORAGE + 4, 0x3004);
    s.d.start(PRIV, 0);
    EXPECT_EQ(s.d.pass(), EXC_NOML);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(s.d.mem_byte(0x3004 + i), PATTERN[4 + i]);
}

// ---- Errors and status words ----------------------------------------------------

// Each row: one privileged or user descriptor and what it leaves behind.
struct ErrorCase {
    const char* what;
    int engine;
    data_t w1, src, dst;       // user addresses are virtual (job id JID)
    data_t exception_status;   // word 0 bits 63..48
};

// Virtual pages of job id JID; below 512 MiB everything else is card memory
// at the same address.
constexpr data_t HOST_VA = 0x300000;      // the host buffer
constexpr data_t RO_VA = 0x400000;        // write-protected card page 0x2000
constexpr data_t SPLIT_VA = 0x500000;     // card page 0x1000, then the host buffer
constexpr data_t INVALID_VA = 0x600000;   // an invalid entry
constexpr data_t BEYOND_VA = 0x700000;    // write-protected page beyond the memory
constexpr data_t UNREGISTERED_VA = 0x800000;   // host page nobody registered
constexpr data_t UNMAPPED_VA = 0x40000000;

void map_user_pages(DmaCard& d, const HostBuffer& host)
{
    d.regs.UDMA[0].DMAJIDR[0] = JID;
    d.map_4k(2, JID, HOST_VA, host.addr(), GX_SPACE_HOST);
    d.map_4k(3, JID, RO_VA, 0x2000, GX_SPACE_CARD_MEM, true);
    d.map_4k(4, JID, SPLIT_VA, 0x1000, GX_SPACE_CARD_MEM);
    d.map_4k(4, JID, SPLIT_VA + 0x1000, host.addr(), GX_SPACE_HOST);
    d.card->system_common_pre->DMAATBD[5] = INVALID_VA | data_t(JID) << 12 | 1;
    d.card->system_common_pre->DMAATB[5][0] = 1;
    d.map_4k(6, JID, BEYOND_VA, 1ull << 31, GX_SPACE_CARD_MEM, true);
    d.map_4k(7, JID, UNREGISTERED_VA, 0x7000, GX_SPACE_HOST);
    d.map_card_memory(10, JID, 0);   // searched after the 4 KiB directories
}

TEST(DmaErrors, StatusWordsOfFailingDescriptors)
{
    constexpr data_t MEM = GX_SPACE_CARD_MEM;
    const ErrorCase cases[] = {
        {"length 12 into BAR2", PRIV, pdma_word1(12, MEM, GX_SPACE_BAR2), 0x1000, BAR2_STORAGE, 0x1000},
        {"length 16 to a CR", PRIV, pdma_word1(16, MEM, GX_SPACE_CR), 0x1000, CR_PLAIN_3, 0x1000},
        {"length 4 from a CR", PRIV, pdma_word1(4, GX_SPACE_CR, MEM), CR_PLAIN_3, 0x2000, 0x1000},
        {"illegal source type", PRIV, pdma_word1(8, 3, MEM), 0x1000, 0x2000, 0x1000},
        {"illegal destination type", PRIV, pdma_word1(8, MEM, 7), 0x1000, 0x2000, 0x1000},
        {"unregistered host memory", PRIV, pdma_word1(8, GX_SPACE_HOST, MEM), 0x10, 0x2000, 0x1000},
        {"card memory beyond the limit", PRIV, pdma_word1(8, MEM, MEM), 0x1000, 1ull << 30, 0x1000},
        {"BAR4 outside the window", PRIV, pdma_word1(8, MEM, GX_SPACE_BAR4), 0x1000, 0x800000, 0x1000},
        {"unregistered host page", USER, 8, UNREGISTERED_VA, 0x2000, 0x1000},
        {"no directory", USER, 8, 0x1000, UNMAPPED_VA, 0x2000},
        {"invalid page", USER, 8, 0x1000, INVALID_VA, 0x4000},
        {"write-protected page", USER, 8, 0x1000, RO_VA, 0x8000},
        {"protected page beyond the memory", USER, 8, 0x1000, BEYOND_VA, 0x9000},
        {"source crosses spaces", USER, 16, SPLIT_VA + 0xFF8, 0x2000, 0x1000},
        {"destination crosses spaces", USER, 16, 0x1000, SPLIT_VA + 0xFF8, 0x1000},
    };
    for (const ErrorCase& c : cases) {
        SCOPED_TRACE(c.what);
        DmaCard d;
        HostBuffer host;
        std::memset(host.bytes, 0, 16);
        map_user_pages(d, host);
        d.put_mem(0x1000, PATTERN, 16);
        d.put_mem(0x1FF8, PATTERN, 8);
        d.card->set_cr(3, pattern_number());
        d.set_desc(c.engine, 0, DESC_ARMED | 0x30, c.w1, c.src, c.dst);
        d.start(c.engine, 0);
        d.engine(c.engine).ctl[1] |= 0x7F00;   // bits the engine keeps

        const exe_except_t total = d.pass();
        EXPECT_EQ(total >> 48, c.exception_status);
        EXPECT_EQ(d.status(c.engine, 0), c.exception_status << 48 | 0x30 | DMA_STATUS_FINISHED);
        EXPECT_EQ(d.engine(c.engine).ctl[1], DMA_CTL_ERROR | 0x7F00 | 1);
        EXPECT_EQ(d.engine(c.engine).ctl[0], DMA_CTL_RUN);   // still running

        // What landed: the first unit of a source that crosses spaces; both
        // units of a destination that does (the second is refused after it
        // is written); nothing of any other failure.
        const bool source_cross = c.src == SPLIT_VA + 0xFF8;
        for (int i = 0; i < 16 && c.dst == 0x2000; ++i)
            EXPECT_EQ(d.mem_byte(0x2000 + i), source_cross && i < 8 ? PATTERN[i] : MEM_FILL_BYTE) << i;
        if (c.dst == SPLIT_VA + 0xFF8) {
            EXPECT_EQ(d.mem_byte(0x1FF8), PATTERN[0]);
            EXPECT_EQ(std::memcmp(host.bytes, PATTERN + 8, 8), 0);
        }
    }
}

TEST(DmaErrors, WordsIntoARegisterWindowLandBeforeTheLengthIsRefused)
{
    Spaces s;
    s.d.put_mem(0x1000, PATTERN, 16);
    std::memset(s.raw(GX_SPACE_BAR2), 0, 16);
    s.d.set_desc(PRIV, 0, DESC_ARMED, pdma_word1(12, GX_SPACE_CARD_MEM, GX_SPACE_BAR2), 0x1000,
                 BAR2_STORAGE);
    s.d.start(PRIV, 0);
    s.d.pass();
    EXPECT_EQ(s.d.exception_status(PRIV, 0), 0x1000u);
    EXPECT_EQ(std::memcmp(s.raw(GX_SPACE_BAR2), PATTERN, 8), 0);
    EXPECT_EQ(s.raw(GX_SPACE_BAR2)[8], 0);
}

TEST(DmaErrors, LengthZeroFinishesWithoutMovingData)
{
    DmaCard d;
    d.set_desc(PRIV, 3, DESC_ARMED, pdma_word1(0, 1, 1), 0, 0);   // illegal types unused
    d.set_desc(USER, 3, DESC_ARMED | 2, 3, 0x1000, 0x2000);        // bits 1..0 of the length ignored
    d.start(PRIV, 3);
    d.start(USER, 3);
    EXPECT_EQ(d.pass(), EXC_NOML);
    EXPECT_EQ(d.status(PRIV, 3), DMA_STATUS_FINISHED);
    EXPECT_EQ(d.status(USER, 3), DMA_STATUS_FINISHED);
    EXPECT_EQ(d.next_index(PRIV), 4);
    EXPECT_EQ(d.next_index(USER), 4);
    EXPECT_EQ(d.mem_byte(0x2000), MEM_FILL_BYTE);
}

TEST(DmaErrors, BadArgumentsChangeNothing)
{
    DmaCard d(1);
    d.set_desc(USER, 0, DESC_ARMED, 0, 0, 0);
    exe_except_t exc = 0;
    std::lock_guard<std::mutex> lock(d.card->mutex);
    EXPECT_EQ(d.card->dma_transfer("DMA", 128, &exc, 0, 0), 0);
    EXPECT_EQ(d.card->dma_transfer("DMA", -1, &exc, 0, 0), 0);
    EXPECT_EQ(d.card->dma_transfer("DMA", 0, &exc, 1, 0), 0);   // the card has one core
    EXPECT_EQ(d.card->dma_transfer("DMA", 0, &exc, 0, 2), 0);
    EXPECT_EQ(d.status(USER, 0), DESC_ARMED);
    EXPECT_EQ(d.card->dma_transfer("DMA", 0, &exc, 0, 0), 1);
    EXPECT_EQ(d.status(USER, 0), DMA_STATUS_FINISHED);
}

}  // namespace
