// The three address translations and their loaders.
#include <gtest/gtest.h>

#include <vector>

#include "card_fixture.h"

namespace {

// Checks how addresses are translated through a core's ATB, the card's DMAATB and the PCIATB, and
// which faults come with the result. The tests write table words straight into the registers of a
// fresh card and then translate addresses; only the loader test goes through the update functions,
// which mask the words. In the first two tables a directory gives page size and tag, and the
// address picks an entry that gives the frame. Fault bits gather in a word owned by the caller, so
// it has to be cleared between independent translations.
constexpr data_t VALID = 1;
// Bit 0 has opposite senses in the two kinds of word: set, it makes a directory valid but an entry
// invalid. An all-zero directory is therefore off, while an all-zero entry is not marked invalid.
constexpr data_t INVALID_ENTRY = 1;
constexpr data_t WRITE_PROTECT = 4;

// Builds a directory word: valid flag in bit 0, page size code from bit 1, job id from bit 12. The
// parts are merged by OR, so the tag must have no bits where the others lie. Code 1 with tag 0 and
// job id 0 gives 0x3.
data_t dir_word(unsigned code, data_t tag, unsigned jid = 0)
{
    return tag | (data_t(jid) << 12) | (data_t(code) << 1) | VALID;
}

// Puts the address space number at bit 9, so frame must be clear in the low bits; space 7 adds
// 0xE00.
data_t dma_entry(data_t frame, unsigned space)
{
    return frame | (data_t(space) << 9);
}

// The references are bound into card, so card must stay declared before them: members are
// initialised in the order of declaration.
struct AtbTest : ::testing::Test {
    std::unique_ptr<Node> card = make_card(2);
    Core& core = *card->cores[0];
    system_protect_reg_pre_t& atb = *core.system_protect_pre;

    unsigned long long translate(unsigned long long va, bool write, exe_except_t* exc,
                                 enum_page_size_t* ps)
    {
        *exc = 0;
        return core.addressTranslation(va, write, exc, ps);
    }
};

TEST_F(AtbTest, TwoMegabytePages)
{
    atb.ATBD[0] = 0x3;   // valid, 2 MiB, tag 0
    atb.ATB[0][1] = 0x400000;
    exe_except_t exc;
    enum_page_size_t ps;
    // The address divided by 2 MiB gives entry 1 and leaves the offset 0x34567, which is added to
    // the frame 0x400000.
    EXPECT_EQ(translate(0x00234567, false, &exc, &ps), 0x00434567u);
    EXPECT_EQ(exc, EXC_NOML);
    EXPECT_EQ(ps, PAGE_SIZE_2M);

    // Invalid entry: 0 and ILMP only, even for a write to a protected page.
    atb.ATB[0][1] = 0x400000 | INVALID_ENTRY | WRITE_PROTECT;
    EXPECT_EQ(translate(0x00234567, true, &exc, &ps), 0u);
    EXPECT_EQ(exc, EXC_ILMP);

    // Write protection and the memory limit come together.
    atb.ATB[0][1] = 0x400000 | WRITE_PROTECT;
    // Memory now ends at 4 MiB, so the frame at 0x400000 lies just past it. Unlike an invalid
    // entry, these two faults still deliver the translated address.
    card->mem->allocate_fixed_mem(0, 0x400000);
    EXPECT_EQ(translate(0x00234567, true, &exc, &ps), 0x00434567u);
    EXPECT_EQ(exc, EXC_ILSP | EXC_ILSA_OVERCAP);
    EXPECT_EQ(translate(0x00234567, false, &exc, &ps), 0x00434567u);
    EXPECT_EQ(exc, EXC_ILSA_OVERCAP);

    // Earlier bits of the running word stay.
    card->mem->allocate_fixed_mem(0, 0x40000000);
    exc = EXC_DIVE;
    core.addressTranslation(0x00234567, false, &exc, &ps);
    EXPECT_EQ(exc, EXC_DIVE);
}

TEST_F(AtbTest, SixtyFourMegabytePagesAndTags)
{
    // Code 2 covers 16 GiB from the tag; the entry index is va bits 33:26.
    atb.ATBD[3] = dir_word(ATB_PAGE_64M, 0x400000000ull);
    atb.ATB[3][0x81] = 0x0000001454000000ull | 0x3FF000;   // bits below 26 are not frame bits
    exe_except_t exc;
    enum_page_size_t ps;
    // The sum is 0x605234567: bits 33:26 give entry 0x81 and the offset is 0x1234567. Had the
    // stray bits of the entry counted as frame bits, the result would differ.
    EXPECT_EQ(translate(0x400000000ull + 0x81 * 0x4000000ull + 0x1234567, false, &exc, &ps),
              0x0000001455234567ull);
    EXPECT_EQ(exc, EXC_NOML);
    EXPECT_EQ(ps, PAGE_SIZE_64M);
    // Just outside the directory's span.
    EXPECT_EQ(translate(0x800000000ull, false, &exc, &ps), 0x800000000ull);
    EXPECT_EQ(exc, EXC_ILMS);
    EXPECT_EQ(ps, PAGE_SIZE_NONE);
}

TEST_F(AtbTest, MissesAndIgnoredDirectories)
{
    exe_except_t exc;
    enum_page_size_t ps;
    // On a miss the address comes back unchanged, so the caller has to look at the fault word to
    // tell it from a hit.
    EXPECT_EQ(translate(0x1234, false, &exc, &ps), 0x1234u);
    EXPECT_EQ(exc, EXC_ILMS);
    EXPECT_EQ(ps, PAGE_SIZE_NONE);

    // Valid directories of codes 0 and 3, and a 2 MiB one not marked valid,
    // never match.
    atb.ATBD[0] = dir_word(ATB_PAGE_4K, 0);
    atb.ATBD[1] = dir_word(ATB_PAGE_256M, 0);
    atb.ATBD[2] = 0x2;
    EXPECT_EQ(translate(0x1234, false, &exc, &ps), 0x1234u);
    EXPECT_EQ(exc, EXC_ILMS);
}

TEST_F(AtbTest, FirstMatchingDirectoryWins)
{
    atb.ATBD[5] = dir_word(ATB_PAGE_2M, 0);
    atb.ATBD[9] = dir_word(ATB_PAGE_2M, 0);
    atb.ATB[5][0] = 0x1000000;
    atb.ATB[9][0] = 0x2000000;
    exe_except_t exc;
    enum_page_size_t ps;
    EXPECT_EQ(translate(0x10, false, &exc, &ps), 0x1000010u);
    // 256 entries of 2 MiB span 512 MiB, and both directories start at 0. The tag 0x20000000 below
    // is exactly 512 MiB, so the spans then touch without overlapping.
    EXPECT_EQ(core.check_atb_integrity(), EXC_ILSA);   // but they overlap
    atb.ATBD[9] = dir_word(ATB_PAGE_2M, 0x20000000);
    EXPECT_EQ(core.check_atb_integrity(), EXC_NOML);
    atb.ATBD[9] = dir_word(ATB_PAGE_64M, 0x20000000);  // 64 MiB directory covers 0..16 GiB
    EXPECT_EQ(core.check_atb_integrity(), EXC_NOML);    // codes 1|2 compare whole words
}

TEST_F(AtbTest, MemoryThroughTheAtb)
{
    atb.ATBD[0] = dir_word(ATB_PAGE_2M, 0);
    atb.ATB[0][0] = 0x600000;
    atb.ATB[0][1] = 0x800000 | WRITE_PROTECT;
    Memory& mem = *card->mem;
    enum_page_size_t ps = PAGE_SIZE_NONE;
    EXPECT_EQ(mem.write(0x100, 0xABCD, 8, MEM_ATB, &ps, &core, nullptr), EXC_NOML);
    EXPECT_EQ(ps, PAGE_SIZE_2M);
    unsigned long long v;
    EXPECT_EQ(mem.read(0x600100, &v, 8, MEM_DIRECT, nullptr, nullptr, nullptr), EXC_NOML);
    EXPECT_EQ(v, 0xABCDu);
    EXPECT_EQ(mem.read(0x100, &v, 8, MEM_ATB, &ps, &core, nullptr), EXC_NOML);
    EXPECT_EQ(v, 0xABCDu);

    // A protected page stores nothing; a miss reads 0.
    EXPECT_EQ(mem.write(0x200000, 1, 8, MEM_ATB, &ps, &core, nullptr), EXC_ILSP);
    EXPECT_EQ(mem.read(0x800000, &v, 8, MEM_DIRECT, nullptr, nullptr, nullptr), EXC_NOML);
    // The bytes the card held there before are still in place, which shows that the refused write
    // changed nothing.
    EXPECT_EQ(v, 0x0101010101010101ull);
    EXPECT_EQ(mem.read(0x40000000, &v, 8, MEM_ATB, &ps, &core, nullptr), EXC_ILMS);
    EXPECT_EQ(v, 0u);
    EXPECT_EQ(ps, PAGE_SIZE_NONE);

    // A split access translates each byte: the two halves land on different
    // frames.
    EXPECT_EQ(mem.write(0x1FFFFE, 0x44332211, 4, MEM_ATB, &ps, &core, nullptr), EXC_ILSP);
    // The bytes 0x11 and 0x22 fall on the last two addresses of page 0 and are stored at 0x7FFFFE;
    // the other two hit the protected page. A fault reported for a split write thus does not mean
    // that nothing was written.
    EXPECT_EQ(mem.read(0x7FFFFE, &v, 2, MEM_DIRECT, nullptr, nullptr, nullptr), EXC_NOML);
    EXPECT_EQ(v, 0x2211u);
}

TEST_F(AtbTest, LoaderAppliesMasksAndChecksTheDirectory)
{
    // The loader is given a bare pointer and fills the directory's whole row, so the array needs
    // ATB_ENTRIES elements. All bits are set so that the stored words show the masks themselves.
    std::vector<tq_atb_entry_t> entries(ATB_ENTRIES, tq_atb_entry_t{~0ull});
    const tq_atb_dir_t dir{~0ull};
    EXPECT_EQ(core.update_atb(&dir, entries.data(), 31), 1);
    EXPECT_EQ(atb.ATBD[31], 0x0000FFFFFFFFF007ull);
    EXPECT_EQ(atb.ATB[31][0], 0x0000FFFFFFFFFEE7ull);
    EXPECT_EQ(atb.ATB[31][255], 0x0000FFFFFFFFFEE7ull);
    EXPECT_EQ(core.update_atb(&dir, entries.data(), 32), 0);
    EXPECT_EQ(core.update_atb(&dir, entries.data(), -1), 0);
    EXPECT_EQ(atb.CRD[0], 0u);   // what follows the directories is untouched

    auto& n = *card->system_common_pre;
    EXPECT_EQ(card->update_dmaatb(&dir, entries.data(), 255), 1);
    EXPECT_EQ(n.DMAATBD[255], 0x0000FFFFFFFFF007ull);
    // DMA entries keep address bits up to 51, where the core's entries above stop at bit 47.
    EXPECT_EQ(n.DMAATB[255][7], 0x000FFFFFFFFFFEE7ull);
    EXPECT_EQ(card->update_dmaatb(&dir, entries.data(), 256), 0);
    EXPECT_EQ(card->update_dmaatb(&dir, entries.data(), -5), 0);
}

// ---- DMAATB ---------------------------------------------------------------

struct DmaatbTest : AtbTest {
    // Bound after the base fixture has made the card.
    system_common_reg_pre_t& t = *card->system_common_pre;

    unsigned long long dma(unsigned jid, unsigned long long va, bool write, exe_except_t* exc,
                           unsigned* type)
    {
        *exc = 0;
        return card->addressTranslation((unsigned char)jid, va, write, exc, type);
    }
};

TEST_F(DmaatbTest, PageSizes)
{
    struct { unsigned code; data_t tag, va, frame, want; } cases[] = {
        {ATB_PAGE_4K, 0x100000, 0x1A5123, 0x7000000, 0x7000123},
        {ATB_PAGE_2M, 0x20000000, 0x20212345, 0x40000000, 0x40012345},
        {ATB_PAGE_64M, 0x400000000, 0x406123456, 0x8000000, 0xA123456},
        {ATB_PAGE_256M, 0x1000000000, 0x1012345678, 0x30000000, 0x32345678},
    };
    for (auto& c : cases) {
        t.DMAATBD[0] = dir_word(c.code, c.tag, 7);
        // The index depends on the page size: 0x1A5123 with 4 KiB pages uses entry 0xA5 and offset
        // 0x123, while the other three addresses use entry 1.
        t.DMAATB[0][atb_entry_index(c.va, c.code)] = dma_entry(c.frame, GX_SPACE_HOST);
        exe_except_t exc;
        unsigned type = 99;
        EXPECT_EQ(dma(7, c.va, false, &exc, &type), c.want) << "code " << c.code;
        EXPECT_EQ(exc, EXC_NOML);
        EXPECT_EQ(type, unsigned(GX_SPACE_HOST));
        EXPECT_EQ(card->hitDMAATBDirectory(7, reinterpret_cast<tq_atb_dir_t*>(&t.DMAATBD[0]), c.va),
                  int(c.code));
    }
}

TEST_F(DmaatbTest, JobIdsAndFirstMatch)
{
    t.DMAATBD[10] = dir_word(ATB_PAGE_2M, 0, 1);
    t.DMAATBD[20] = dir_word(ATB_PAGE_2M, 0, 2);
    t.DMAATBD[30] = dir_word(ATB_PAGE_2M, 0, 2);
    t.DMAATB[10][0] = dma_entry(0x1000000, GX_SPACE_CARD_MEM);
    t.DMAATB[20][0] = dma_entry(0x2000000, GX_SPACE_CARD_MEM);
    t.DMAATB[30][0] = dma_entry(0x3000000, GX_SPACE_CARD_MEM);
    exe_except_t exc;
    unsigned type = 99;
    EXPECT_EQ(dma(1, 0x40, false, &exc, &type), 0x1000040u);
    EXPECT_EQ(dma(2, 0x40, false, &exc, &type), 0x2000040u);
    EXPECT_EQ(dma(3, 0x40, false, &exc, &type), 0x40u);
    EXPECT_EQ(exc, EXC_ILMS);
    EXPECT_EQ(type, unsigned(GX_SPACE_CARD_MEM));   // a miss leaves it alone
    EXPECT_EQ(card->check_dmaatb_integrity(), EXC_ILSA);   // job ids are not compared

    // 2 MiB against 64 MiB compares the 256 MiB-page tags.
    t.DMAATBD[20] = t.DMAATBD[30] = 0;
    // A 256 MiB directory spans 64 GiB. 0xE0000000 lies in the first such span and 0x1000000000
    // starts the second, so the tags differ; with tag 0 both fall in the first.
    t.DMAATBD[10] = dir_word(ATB_PAGE_2M, 0xE0000000);
    t.DMAATBD[11] = dir_word(ATB_PAGE_64M, 0x1000000000);
    EXPECT_EQ(card->check_dmaatb_integrity(), EXC_NOML);
    t.DMAATBD[11] = dir_word(ATB_PAGE_64M, 0x0);
    EXPECT_EQ(card->check_dmaatb_integrity(), EXC_ILSA);
}

TEST_F(DmaatbTest, EntryChecks)
{
    t.DMAATBD[0] = dir_word(ATB_PAGE_2M, 0, 0);
    // The type is the entry's space number and is delivered even with a fault. The memory limit
    // applies to card memory alone, and spaces 1, 3 and 7 are refused. A write to a protected page
    // gives 0 here, whereas the core's ATB still returns the address.
    struct { data_t entry; bool write; data_t want; exe_except_t exc; unsigned type; } cases[] = {
        {dma_entry(0x400000, GX_SPACE_CARD_MEM), false, 0x400010, EXC_NOML, 6},
        {dma_entry(0x400000, GX_SPACE_CARD_MEM) | INVALID_ENTRY, false, 0, EXC_ILMP, 6},
        {dma_entry(0x400000, GX_SPACE_CARD_MEM) | WRITE_PROTECT, true, 0, EXC_ILSP, 6},
        {dma_entry(0x400000, GX_SPACE_CARD_MEM) | WRITE_PROTECT, false, 0x400010, EXC_NOML, 6},
        {dma_entry(0x40000000, GX_SPACE_CARD_MEM), false, 0, EXC_ILSA_OVERCAP, 6},
        {dma_entry(0x40000000, GX_SPACE_HOST), false, 0x40000010, EXC_NOML, 2},
        {dma_entry(0x40000000, GX_SPACE_BAR2), false, 0x40000010, EXC_NOML, 0},
        {dma_entry(0x40000000, GX_SPACE_BAR4), false, 0x40000010, EXC_NOML, 4},
        {dma_entry(0x40000000, GX_SPACE_CR), false, 0x40000010, EXC_NOML, 5},
        {dma_entry(0x400000, 1), false, 0, EXC_ILSA, 1},
        {dma_entry(0x400000, 3), false, 0, EXC_ILSA, 3},
        {dma_entry(0x400000, 7), true, 0, EXC_ILSA, 7},
    };
    card->mem->allocate_fixed_mem(0, 0x40000000);
    for (auto& c : cases) {
        t.DMAATB[0][0] = c.entry;
        exe_except_t exc;
        unsigned type = 99;
        EXPECT_EQ(dma(0, 0x10, c.write, &exc, &type), c.want) << std::hex << c.entry;
        EXPECT_EQ(exc, c.exc) << std::hex << c.entry;
        EXPECT_EQ(type, c.type) << std::hex << c.entry;
    }
    // Bits already in the running word make the result 0.
    t.DMAATB[0][0] = dma_entry(0x400000, GX_SPACE_CARD_MEM);
    exe_except_t exc = EXC_DIVE;
    unsigned type;
    EXPECT_EQ(card->addressTranslation(0, 0x10, false, &exc, &type), 0u);
    EXPECT_EQ(exc, EXC_DIVE);
}

TEST_F(DmaatbTest, AddressTypeOfAnEngine)
{
    // The bit 0x100 is not part of the job id, as the directory made for job id 5 matches.
    card->system_common_nonpre->UDMA[1].DMAJIDR[1] = 0x105;   // job id 5
    t.DMAATBD[4] = dir_word(ATB_PAGE_2M, 0, 5);
    t.DMAATB[4][0] = dma_entry(0, GX_SPACE_CR);
    t.DMAATB[4][1] = dma_entry(0, 3) | INVALID_ENTRY;
    EXPECT_EQ(card->judge_gx_address_type(0x10, 1, 1), unsigned(GX_SPACE_CR));
    EXPECT_EQ(card->judge_gx_address_type(0x200010, 1, 1), 3u);   // faults are ignored
    EXPECT_EQ(card->judge_gx_address_type(0x10, 1, 0), 0u);       // job id 0: no directory
    // The indices 32, 2 and -1 give 0 as well. That is also the number of GX_SPACE_BAR2, so the
    // result alone does not tell a failed lookup from that space.
    EXPECT_EQ(card->judge_gx_address_type(0x10, 32, 0), 0u);
    EXPECT_EQ(card->judge_gx_address_type(0x10, 0, 2), 0u);
    EXPECT_EQ(card->judge_gx_address_type(0x10, -1, 0), 0u);
}

// ---- PCIATB ---------------------------------------------------------------

TEST_F(AtbTest, PciatbPageSizes)
{
    auto& t = *card->system_common_pre;
    t.PCIATB[5] = 0x7FE00000 | 0x1FFFFF;   // only the frame bits count
    exe_except_t exc = 0;
    // With PCIATBA still 0 pages are 2 MiB: 0xA12345 uses entry 5 and offset 0x12345. Set to 1, it
    // selects 64 MiB pages, so 0x0A123456 uses entry 2 and offset 0x2123456.
    EXPECT_EQ(card->addressTranslationPCIATB(0x00A12345, false, &exc), 0x7FE12345u);
    t.PCIATBA = 1;
    t.PCIATB[2] = 0x3C000000;
    EXPECT_EQ(card->addressTranslationPCIATB(0x0A123456, true, &exc), 0x3E123456u);
    EXPECT_EQ(exc, EXC_NOML);
}

}  // namespace
