// A user engine's block path against the unit loop it stands for.
//
// Two twin cards with the same random register contents: one runs a random
// user descriptor through Node::dma_transfer, the other replays it as the
// plain unit loop (each unit translated through the DMAATB on its own, read
// with dma_read_unit and written with dma_write_unit, with the space checks
// between units). The twins share one host buffer, restored before the
// replay, so that host entries of the DMAATB name the same bytes in both.
//
// The DMAATB of the engine's job id has 4 KiB directories over a 2 MiB one
// (and a directory of another job id before them all); their entries map
// card memory pages that alias each other (so transfers overlap), write-
// protected and invalid pages, pages above the memory limit or across it,
// host pages (one unregistered), register-window pages (among them the
// DMAATB itself, which a transfer may rewrite), communication registers and
// an illegal space; some addresses find no directory. Units are 4 or 8
// bytes. The exception word, every record byte (descriptors and control
// words among them), every host byte and every card page (made or not, and
// its bytes) must come out the same. Fixed seed.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <set>
#include <vector>

#include "card_fixture.h"
#include "dma_fixture.h"
#include "kisim/ki_util.h"

namespace {

constexpr int CORES = 2;
constexpr int CORE = 1, CHANNEL = 0;   // user engine 2
constexpr unsigned JID = 5;
constexpr data_t VA = 0x40000000;      // the engine's view: 4 KiB pages from here on
constexpr data_t MIB = 0x100000;
constexpr int DIRS_4K = 2;             // 4 KiB directories for VA .. VA + 2 MiB
constexpr data_t VA_2M = VA + DIRS_4K * MIB;   // from here the 2 MiB directory
constexpr data_t CARD_SPAN = 0x40000;          // card pages 0..3 behind the 4 KiB entries
constexpr data_t LIMITS[] = {0x3C804, 0x1000000};   // inside a unit of a 4 KiB page, or far above
constexpr std::size_t HOST_PAGES = 4;              // the last one unregistered
constexpr data_t PAGE_4K = 0x1000;
constexpr int LONG_RUN_PAGES = 40;   // 4 KiB pages from VA on that are mostly card memory
// A 4 KiB page that always maps the DMAATB entries of the first two
// directories through the BAR2 window: a transfer into it rewrites the
// entries of the pages it moves.
constexpr int TABLE_PAGE = 60;
constexpr data_t TABLE_WINDOW = 0x2040000;

// Register-window pages an entry may map: core records, VM00, the DMAATB
// entries and directories, communication registers, the end of the window;
// the node record, the user rings and control words.
constexpr data_t BAR2_PAGES[] = {0x0, 0x1000, 0x100000, 0x2040000, 0x2040000 + 0x7000, 0x20C0000,
                                 0x2100000, 0x21FF000, 0x3FFF000};
constexpr data_t BAR4_PAGES[] = {0x0, 0x10000, 0x200000, 0x212000, 0x251000, 0x27F000, 0x2FF000};

struct Twin {
    std::unique_ptr<Node> card = make_card(CORES);

    Twin()
    {
        card->mem->allocate_fixed_mem(0, 1ull << 30);
        std::lock_guard<std::mutex> lock(card->mem->get_mutex());
        card->mem->page_for_write(1);
        card->mem->page_for_write(2);
    }

    byte_areas records() const { return record_areas(*card, CORES); }
};

// Card memory holds a unit as a number, the other spaces as bytes.
bool holds_number(unsigned t)
{
    return t == GX_SPACE_CR || t == GX_SPACE_CARD_MEM;
}
bool holds_bytes(unsigned t)
{
    return t == GX_SPACE_BAR2 || t == GX_SPACE_HOST || t == GX_SPACE_BAR4;
}

// A user descriptor, unit by unit, as the engine is specified to move it.
exe_except_t unit_loop(Node& n, data_t src, data_t dst, data_t len)
{
    const unsigned jid = n.system_common_nonpre->UDMA[CORE].DMAJIDR[CHANNEL] & 0xFF;
    const unsigned src_space = n.judge_gx_address_type(src, CORE, CHANNEL);
    const unsigned dst_space = n.judge_gx_address_type(dst, CORE, CHANNEL);
    exe_except_t exc = EXC_NOML;
    if (len == 0)
        return exc;
    if (len != 8 && (src_space == GX_SPACE_CR || dst_space == GX_SPACE_CR))
        return fix_priority(EXC_ILSA_BOUNDARY);
    const bool whole = src_space == GX_SPACE_CR || dst_space == GX_SPACE_CR || register_window(dst_space);
    const unsigned unit = whole || (len | src | dst) % 8 == 0 ? 8 : 4;
    unsigned first_src = 0, first_dst = 0;
    for (data_t off = 0; off < len; off += unit) {
        unsigned st = src_space;
        const data_t from = n.addressTranslation((unsigned char)jid, src + off, false, &exc, &st);
        if (exc)
            break;
        data_t value = 0;
        exc |= dma_read_unit(n, st, from, unit, &value, "DMA");
        if (off == 0)
            first_src = st;
        else if (st != first_src)
            exc |= add_excep(exc, EXC_ILSA_DIFFERENT);
        unsigned dt = dst_space;
        const data_t to = n.addressTranslation((unsigned char)jid, dst + off, true, &exc, &dt);
        if (exc)
            break;
        if ((holds_number(st) && holds_bytes(dt)) || (holds_bytes(st) && holds_number(dt)))
            value = reverse_endian(value, int(unit));
        if (register_window(dt) && len % 8 != 0)
            exc |= add_excep(exc, EXC_ILSA);
        exc |= dma_write_unit(n, dt, to, unit, value, "DMA");
        if (off == 0)
            first_dst = dt;
        else if (dt != first_dst)
            exc |= add_excep(exc, EXC_ILSA_BOUNDARY);
        if (exc)
            break;
    }
    return fix_priority(exc);
}

struct UserBlockDma : ::testing::Test {
    Twin block, reference;
    unsigned char* host = static_cast<unsigned char*>(std::aligned_alloc(PAGE_4K, HOST_PAGES * PAGE_4K));
    std::mt19937_64 rng{20270127};

    std::size_t pick(std::size_t n) { return std::size_t(rng() % n); }

    void SetUp() override
    {
        ASSERT_EQ(host_mem_register(host, (HOST_PAGES - 1) * PAGE_4K), 0);
        for (std::size_t i = 0; i < HOST_PAGES * PAGE_4K; ++i)
            host[i] = (unsigned char)rng();
        fill_twin_areas(block.records(), reference.records(), rng);
        for (unsigned p = 1; p <= 2; ++p)
            std::memcpy(reference.card->mem->page(p)->data, block.card->mem->page(p)->data, PAGE_SIZE);
    }
    void TearDown() override
    {
        host_mem_unregister(host);
        std::free(host);
    }

    // One 4 KiB page entry of the menu; mostly plain card memory where
    // long transfers run (the pages from VA on).
    data_t random_entry(bool long_runs)
    {
        const auto entry = [](data_t pa, unsigned space) { return (pa & ~(PAGE_4K - 1)) | data_t(space) << 9; };
        const std::size_t r = long_runs && pick(16) != 0 ? 0 : pick(100);
        if (r < 50)
            return entry(PAGE_4K * pick(CARD_SPAN / PAGE_4K), GX_SPACE_CARD_MEM);
        if (r < 60)
            return entry(PAGE_4K * pick(CARD_SPAN / PAGE_4K), GX_SPACE_CARD_MEM) | 4;   // write-protected
        if (r < 64)
            return 1;   // invalid
        if (r < 76)
            return entry(reinterpret_cast<data_t>(host) + PAGE_4K * pick(HOST_PAGES), GX_SPACE_HOST);
        if (r < 88)
            return entry(BAR2_PAGES[pick(std::size(BAR2_PAGES))], GX_SPACE_BAR2);
        if (r < 95)
            return entry(BAR4_PAGES[pick(std::size(BAR4_PAGES))], GX_SPACE_BAR4);
        if (r < 98)
            return entry(0x280000, GX_SPACE_CR);
        return entry(0, 3);   // illegal space
    }

    // The same random DMAATB and states in both twins: a directory of
    // another job id over the first 4 KiB directory, 4 KiB directories, a
    // 2 MiB directory behind them over the same addresses and beyond.
    void set_tables(data_t limit)
    {
        const bool core1_runs = pick(2) == 0;
        data_t dirs[DIRS_4K + 2];
        data_t entries[DIRS_4K + 2][ATB_ENTRIES];
        dirs[0] = VA | data_t(JID + 1) << 12 | 1;
        for (int d = 1; d <= DIRS_4K; ++d)
            dirs[d] = (VA + (d - 1) * MIB) | data_t(JID) << 12 | 1;
        dirs[DIRS_4K + 1] = VA | data_t(JID) << 12 | ATB_PAGE_2M << 1 | 1;
        for (int d = 0; d <= DIRS_4K; ++d)
            for (int e = 0; e < ATB_ENTRIES; ++e)
                entries[d][e] = random_entry(d == 1 && e <= LONG_RUN_PAGES);
        entries[1][TABLE_PAGE] = TABLE_WINDOW | data_t(GX_SPACE_BAR2) << 9;
        for (int e = 0; e < ATB_ENTRIES; ++e) {
            // Card memory 2 MiB pages: the one under the 4 KiB pages, the
            // next one, one beyond either limit; some protected or invalid.
            const data_t pages[] = {0, 0x200000, 0x2000000};
            const data_t pa = pages[pick(3)];
            const std::size_t r = pick(8);
            entries[DIRS_4K + 1][e] = r == 0 ? 1 : pa | data_t(GX_SPACE_CARD_MEM) << 9 | (r == 1 ? 4 : 0);
        }
        for (Twin* t : {&block, &reference}) {
            system_common_reg_pre_t& tab = *t->card->system_common_pre;
            std::memset(tab.DMAATBD, 0, sizeof tab.DMAATBD);
            for (int d = 0; d < DIRS_4K + 2; ++d) {
                tab.DMAATBD[d] = dirs[d];
                std::memcpy(tab.DMAATB[d], entries[d], sizeof entries[d]);
            }
            t->card->system_common_nonpre->UDMA[CORE].DMAJIDR[CHANNEL] = JID;
            t->card->mem_limit = limit;
            // Core 1 sometimes runs: its registers refuse outside writes.
            for (int c = 0; c < CORES; ++c)
                t->card->cores[c]->user_nonpre->EXS = c == 1 && core1_runs ? EXS_RUNNING : EXS_STOP;
        }
    }

    // A virtual address near a page or directory edge, 4-aligned: in the
    // 4 KiB pages, across the two 4 KiB directories, in the 2 MiB pages,
    // or where no directory is.
    data_t pick_address()
    {
        const data_t jitter = 4 * data_t(pick(0x40)) - 0x80;
        switch (pick(10)) {
        case 0: return VA + MIB + jitter;          // from one 4 KiB directory into the next
        case 1: return VA_2M + jitter;             // from the 4 KiB pages into the 2 MiB ones
        case 2: return VA_2M + 2 * MIB + jitter;   // from one 2 MiB page into the next
        case 3: return VA_2M + 4 * data_t(pick(0x80000));
        case 4: return 0x1000 + 4 * data_t(pick(0x400));   // no directory
        case 5: return VA + PAGE_4K * TABLE_PAGE + 0x800 + 8 * data_t(pick(LONG_RUN_PAGES)) + jitter;
        default: return VA + PAGE_4K * data_t(1 + pick(LONG_RUN_PAGES)) + (pick(2) ? jitter : 4 * data_t(pick(0x400)));
        }
    }

    data_t pick_length()
    {
        switch (pick(6)) {
        case 0: return 4 * data_t(pick(16));
        case 1: return 8;
        case 2: return 4 * data_t(pick(0x2000));   // up to 32 KiB
        default: return 4 * data_t(pick(0xC00));   // up to 12 KiB
        }
    }

    // Every card page that either twin has; they must agree.
    void expect_same_card_memory(long round)
    {
        std::set<unsigned> pages(block.card->mem->page_list.begin(), block.card->mem->page_list.end());
        pages.insert(reference.card->mem->page_list.begin(), reference.card->mem->page_list.end());
        for (unsigned n : pages) {
            const Page* b = block.card->mem->page(n);
            const Page* r = reference.card->mem->page(n);
            ASSERT_EQ(b == nullptr, r == nullptr) << "round " << round << ", card page " << n;
            ASSERT_EQ(std::memcmp(b->data, r->data, PAGE_SIZE), 0) << "round " << round << ", card page " << n;
        }
    }
};

TEST_F(UserBlockDma, RandomDescriptorsLeaveWhatTheUnitLoopLeaves)
{
    const long rounds = test_count("KISIM_USER_BLOCK_DMA_ROUNDS", 600);
    long faulted = 0, long_clean = 0, four_byte = 0, eight_byte = 0;
    std::vector<unsigned char> host_before(HOST_PAGES * PAGE_4K), host_after(HOST_PAGES * PAGE_4K);
    for (long round = 0; round < rounds; ++round) {
        set_tables(LIMITS[pick(2)]);
        data_t src = pick_address();
        // Sometimes just above or below the source: overlapping units.
        data_t dst = pick(4) == 0 ? src + 4 * data_t(pick(9)) - 16 : pick_address();
        data_t len = pick_length();
        if (pick(2) == 0) {   // 8-byte units where nothing else asks for 4
            src &= ~data_t(7);
            dst &= ~data_t(7);
            len &= ~data_t(7);
        }
        const int idx = int(pick(DMA_RING));
        const data_t w1 = len | (rng() & 0x0FF0000000000000ull);   // uninterpreted bits stay
        std::memcpy(host_before.data(), host, host_before.size());

        dma_engine_t e = user_dma_engine(*block.card->system_common_nonpre, CORE, CHANNEL);
        data_t* desc = e.ring[idx];
        desc[0] = DESC_ARMED;
        desc[1] = w1;
        desc[2] = src;
        desc[3] = dst;
        exe_except_t exc = EXC_NOML;
        ASSERT_EQ(block.card->dma_transfer("DMA", idx, &exc, CORE, CHANNEL), 1);
        std::memcpy(host_after.data(), host, host_after.size());

        // The reference, from the same host bytes, with the descriptor and
        // control word going through the same states.
        std::memcpy(host, host_before.data(), host_before.size());
        e = user_dma_engine(*reference.card->system_common_nonpre, CORE, CHANNEL);
        data_t* ref_desc = e.ring[idx];
        ref_desc[0] = (DESC_ARMED & ~DMA_DESC_STATUS) | DMA_STATUS_EXECUTING;
        ref_desc[1] = w1;
        ref_desc[2] = src;
        ref_desc[3] = dst;
        e.ctl[1] = (e.ctl[1] & ~DMA_CTL_INDEX) | data_t(idx);
        const exe_except_t ref_exc =
            unit_loop(*reference.card, src & DMA_DESC_ADDRESS, dst & DMA_DESC_ADDRESS, len);
        ref_desc[0] = (ref_desc[0] & ~DMA_DESC_STATUS) | DMA_STATUS_FINISHED;

        SCOPED_TRACE(::testing::Message() << "round " << round << ": " << len << " bytes from 0x" << std::hex
                                          << src << " to 0x" << dst);
        ASSERT_EQ(exc, ref_exc);
        ASSERT_EQ(std::memcmp(host, host_after.data(), host_after.size()), 0) << "host bytes";
        ASSERT_EQ(first_differing_area(block.records(), reference.records()), -1) << "record";
        expect_same_card_memory(round);
        if (HasFatalFailure())
            return;
        faulted += exc != EXC_NOML;
        long_clean += exc == EXC_NOML && len >= 2 * PAGE_4K;
        four_byte += (len | src | dst) % 8 != 0;
        eight_byte += (len | src | dst) % 8 == 0 && len >= 16;
    }
    // The mix reaches both paths: faults, long transfers that move whole
    // blocks, and 4-byte units.
    if (rounds >= 600) {
        EXPECT_GE(faulted, rounds / 5);
        EXPECT_GE(long_clean, rounds / 20);
        EXPECT_GE(four_byte, rounds / 5);
        EXPECT_GE(eight_byte, rounds / 5);
    }
}

}  // namespace
