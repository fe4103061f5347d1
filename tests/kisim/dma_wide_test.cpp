// The privileged engine's wide path against the unit loop it stands for.
//
// Two twin cards with the same random register contents and twin host
// buffers: one card runs a random descriptor through Node::dma_transfer, the
// other replays it as a plain loop of dma_read_unit and dma_write_unit, the
// byte views unit by unit. Addresses sit near the edges of the windows'
// records, of host ranges and of unregistered host bytes, of card-memory
// pages, of the permitted region and of the memory limit; some cores run,
// some transfers overlap. The exception word, every record byte, every host
// byte and every card-memory page (made or not, and its bytes) must come out
// the same. Fixed seed.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "card_fixture.h"
#include "dma_fixture.h"
#include "kisim/ki_util.h"

namespace {

constexpr int CORES = 3;   // slots 3 and up are unbacked
constexpr std::size_t HOST_SIZE = 0x10000;
// Registered host ranges inside each buffer: two that touch, a hole, a third.
struct host_range {
    std::size_t begin, end;
};
constexpr host_range HOST_RANGES[] = {{0, 0x6000}, {0x6000, 0xA000}, {0xC000, HOST_SIZE}};
// Unregistered bytes behind the buffer, where transfers run out.
constexpr std::size_t HOST_TAIL = 0x4000;

// Window offsets where the byte views change behaviour.
constexpr data_t BAR2_EDGES[] = {
    0x0,       0x1800,    0x1820,    0x5FFF8,   0x80000,  0x90120,   0xFFFF8,   0x100000,
    0x180000,  0x300000,  0x1FFFFF8, 0x2000000, 0x2100000, 0x2100100, 0x2101000, 0x211F100,
    0x21FFFF8, 0x2200000, 0x3FFFFF8, 0x4000000,
};
// Card memory: four pages, the middle two written before each test; the
// permitted region starts inside the first and ends in the middle of a unit
// in the last. The memory limit lies either beyond the region or in the
// middle of a unit in the third page, so each end is met on its own.
constexpr unsigned CARD_PAGES = 4;
constexpr data_t REGION_START = 0x3000;
constexpr data_t REGION_SIZE = 0x3A002;
constexpr data_t LOW_LIMIT = 0x2E006;
constexpr data_t CARD_EDGES[] = {REGION_START, PAGE_SIZE,   2 * PAGE_SIZE,
                                 3 * PAGE_SIZE, LOW_LIMIT, REGION_START + REGION_SIZE};
constexpr data_t BAR4_EDGES[] = {
    0x0,      0x8,      0xFF8,    0x1000,   0xFFF8,   0x10000,  0x20000,  0x30000,
    0x200000, 0x20A000, 0x27FFF8, 0x280000, 0x2FFFF8, 0x300000, 0x7FFFF8, 0x800000,
};

struct Twin {
    std::unique_ptr<Node> card = make_card(CORES);
    unsigned char* host = static_cast<unsigned char*>(std::aligned_alloc(0x1000, HOST_SIZE + HOST_TAIL));

    Twin()
    {
        for (const host_range& r : HOST_RANGES)
            host_mem_register(host + r.begin, r.end - r.begin);
        std::lock_guard<std::mutex> lock(card->mem->get_mutex());
        card->mem->page_for_write(1);
        card->mem->page_for_write(2);
        card->mem->allocate_fixed_mem(REGION_START, REGION_SIZE);
    }
    ~Twin()
    {
        for (const host_range& r : HOST_RANGES)
            host_mem_unregister(host + r.begin);
        std::free(host);
    }
    Twin(const Twin&) = delete;
    Twin& operator=(const Twin&) = delete;

    // Every byte that a transfer may change, in one list.
    byte_areas areas() const
    {
        auto a = record_areas(*card, CORES);
        a.emplace_back(host, HOST_SIZE);
        for (unsigned n = 1; n <= 2; ++n)
            a.emplace_back(card->mem->page(n)->data, PAGE_SIZE);
        return a;
    }

    // The pages a transfer made: null, or the page and its bytes.
    const Page* made_page(unsigned n) const { return card->mem->page(n); }
};

// The address of an end as the descriptor of one twin names it.
data_t address(const Twin& t, unsigned type, data_t at)
{
    return type == GX_SPACE_HOST ? reinterpret_cast<data_t>(t.host) + at : at;
}

// Card memory holds a unit as a number, the other spaces here as bytes.
bool reverses(unsigned a, unsigned b)
{
    return (a == GX_SPACE_CARD_MEM) != (b == GX_SPACE_CARD_MEM);
}

// A privileged descriptor between byte spaces, unit by unit: the unit size,
// the order of reads and writes and where an exception ends the transfer.
exe_except_t unit_loop(Node& n, unsigned src_type, data_t src, unsigned dst_type, data_t dst, data_t len)
{
    const bool wide = register_window(dst_type) || (len | src | dst) % 8 == 0;
    const unsigned unit = wide ? 8 : 4;
    exe_except_t exc = EXC_NOML;
    for (data_t off = 0; off < len && !exc; off += unit) {
        data_t value = 0;
        exc |= dma_read_unit(n, src_type, src + off, unit, &value, "P_DMA");
        if (exc)
            break;
        if (reverses(src_type, dst_type))
            value = reverse_endian(value, int(unit));
        if (register_window(dst_type) && len % 8 != 0)
            exc |= add_excep(exc, EXC_ILSA);
        exc |= dma_write_unit(n, dst_type, dst + off, unit, value, "P_DMA");
    }
    return fix_priority(exc);
}

struct WideDma : ::testing::Test {
    Twin wide, reference;
    std::mt19937_64 rng{20261213};

    std::size_t pick(std::size_t n) { return std::size_t(rng() % n); }

    void SetUp() override
    {
        fill_twin_areas(wide.areas(), reference.areas(), rng);
    }

    // Core states: core 1 runs, the others are stopped. The EXS page of
    // core 0 may be overwritten by a transfer, which may start it.
    void set_core_states(Twin& t)
    {
        for (int c = 0; c < CORES; ++c)
            t.card->cores[c]->user_nonpre->EXS = c == 1 ? EXS_RUNNING : EXS_STOP;
    }

    unsigned pick_space()
    {
        static constexpr unsigned spaces[] = {GX_SPACE_BAR2, GX_SPACE_HOST, GX_SPACE_BAR4, GX_SPACE_CARD_MEM,
                                              GX_SPACE_CARD_MEM};
        return spaces[pick(std::size(spaces))];
    }

    // An offset of the space near one of its edges, 4-aligned.
    data_t pick_offset(unsigned type)
    {
        const data_t jitter = 4 * data_t(pick(33));
        if (type == GX_SPACE_HOST) {
            const data_t edges[] = {0, 0x6000, 0xA000, 0xC000, HOST_SIZE - 0x400};
            const data_t e = edges[pick(5)];
            return e >= 0x40 ? e - 0x40 + jitter : jitter;
        }
        if (type == GX_SPACE_CARD_MEM) {
            const data_t e = CARD_EDGES[pick(std::size(CARD_EDGES))] & ~data_t(3);
            return e - 0x40 + jitter;
        }
        if (type == GX_SPACE_BAR2) {
            const data_t e = BAR2_EDGES[pick(std::size(BAR2_EDGES))];
            return e >= 0x40 ? e - 0x40 + jitter : jitter;
        }
        const data_t e = BAR4_EDGES[pick(std::size(BAR4_EDGES))];
        return e >= 0x40 ? e - 0x40 + jitter : jitter;
    }
};

TEST_F(WideDma, RandomDescriptorsLeaveWhatTheUnitLoopLeaves)
{
    const long rounds = test_count("PXRUN_WIDE_DMA_ROUNDS", 1500);
    for (long round = 0; round < rounds; ++round) {
        const unsigned src_type = pick_space();
        const unsigned dst_type = pick(4) == 0 ? src_type : pick_space();
        const data_t src_off = pick_offset(src_type);
        // Sometimes just above or below the source, in the same space.
        const data_t dst_off = dst_type == src_type && pick(3) == 0
                                   ? src_off + 4 * data_t(pick(9)) - (src_off >= 16 ? 16 : 0)
                                   : pick_offset(dst_type);
        const data_t len = pick(8) == 0 ? 4 * data_t(pick(0x800)) : 4 * data_t(pick(64));
        set_core_states(wide);
        set_core_states(reference);
        const data_t limit = pick(2) == 0 ? LOW_LIMIT : CARD_PAGES * PAGE_SIZE;
        wide.card->mem_limit = reference.card->mem_limit = limit;

        const data_t word1 = pdma_word1(len, src_type, dst_type);
        data_t* desc = privileged_dma_engine(*wide.card->system_common_nonpre).ring[0];
        desc[0] = DESC_ARMED;
        desc[1] = word1;
        desc[2] = address(wide, src_type, src_off);
        desc[3] = address(wide, dst_type, dst_off);
        exe_except_t exc = EXC_NOML;
        ASSERT_EQ(wide.card->dma_transfer("P_DMA", 0, &exc, 0, 0), 1);

        // The reference's descriptor goes through the same states.
        data_t* ref_desc = privileged_dma_engine(*reference.card->system_common_nonpre).ring[0];
        ref_desc[0] = (DESC_ARMED & ~DMA_DESC_STATUS) | DMA_STATUS_EXECUTING;
        ref_desc[1] = word1;
        ref_desc[2] = address(reference, src_type, src_off);
        ref_desc[3] = address(reference, dst_type, dst_off);
        reference.card->system_common_nonpre->DMACTLP[1] &= ~DMA_CTL_INDEX;
        const exe_except_t ref_exc = unit_loop(*reference.card, src_type, ref_desc[2], dst_type, ref_desc[3], len);
        ref_desc[0] = (ref_desc[0] & ~DMA_DESC_STATUS) | DMA_STATUS_FINISHED;

        SCOPED_TRACE(::testing::Message() << "round " << round << ": " << len << " bytes from space " << src_type
                                          << " offset 0x" << std::hex << src_off << " to space " << std::dec
                                          << dst_type << " offset 0x" << std::hex << dst_off);
        ASSERT_EQ(exc, ref_exc);
        // The host addresses of the twins differ (no transfer reaches them).
        for (data_t* d : {desc, ref_desc})
            d[2] = d[3] = 0;
        ASSERT_EQ(first_differing_area(wide.areas(), reference.areas()), -1) << "area";
        for (unsigned n : {0u, CARD_PAGES - 1}) {
            const Page* w = wide.made_page(n);
            const Page* r = reference.made_page(n);
            ASSERT_EQ(w == nullptr, r == nullptr) << "card page " << n;
            if (w) {
                ASSERT_EQ(std::memcmp(w->data, r->data, PAGE_SIZE), 0) << "card page " << n;
            }
        }
    }
}

// The cases the wide path exists for, against hand-made expectations: a
// core's user registers stored from host memory through the writable-bit
// masks (VM00 untouched) and read back byte for byte.
TEST(WideDmaImage, CoreUserRegistersRoundTrip)
{
    DmaCard d(1);
    Core& core = *d.card->cores[0];
    core.user_nonpre->EXS = EXS_STOP;
    constexpr std::size_t IMAGE = 0x60000;
    std::vector<unsigned char> image(IMAGE);
    std::mt19937 rng(7);
    for (unsigned char& b : image)
        b = (unsigned char)rng();
    auto* page = static_cast<unsigned char*>(std::aligned_alloc(0x1000, IMAGE));
    ASSERT_EQ(host_mem_register(page, IMAGE), 0);
    std::memcpy(page, image.data(), IMAGE);
    const unsigned char vm00_before = reinterpret_cast<unsigned char*>(core.user_pre)[0x1800];

    d.set_desc(-1, 0, DESC_ARMED, pdma_word1(IMAGE, GX_SPACE_HOST, GX_SPACE_BAR2), reinterpret_cast<data_t>(page), 0);
    d.set_desc(-1, 1, DESC_ARMED, pdma_word1(IMAGE, GX_SPACE_BAR2, GX_SPACE_HOST), 0, reinterpret_cast<data_t>(page));
    d.start(-1, 0);
    EXPECT_EQ(d.pass(), EXC_NOML);

    const auto* regs = reinterpret_cast<const unsigned char*>(core.user_pre);
    const auto* mask = reinterpret_cast<const unsigned char*>(d.card->mask_user_pre);
    for (std::size_t i = 0; i < IMAGE; ++i) {
        const bool vm00 = i >= 0x1800 && i < 0x1820;
        const unsigned char stored = vm00 ? vm00_before : (unsigned char)(image[i] & mask[i]);
        ASSERT_EQ(regs[i], stored) << "register byte " << i;
        ASSERT_EQ(page[i], stored) << "read-back byte " << i;
    }
    host_mem_unregister(page);
    std::free(page);
}

}  // namespace
