// Programming a card's DMA engines in the tests: descriptors, control words,
// DMAATB pages of a user engine's job id, and one pass under the card mutex.
#pragma once

#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "card_fixture.h"
#include "kisim/ki_atb.h"
#include "kisim/ki_dma_engine.h"
#include "kisim/ki_host_mem.h"

constexpr data_t DESC_ARMED = 1;

// Privileged descriptor word 1: length and the two space types.
constexpr data_t pdma_word1(data_t len, unsigned src_type, unsigned dst_type)
{
    return len | data_t(src_type) << 40 | data_t(dst_type) << 36;
}

// Where a test finds a few plain storage bytes of each space: words that no
// register occupies, whose writable-bit masks are all ones.
constexpr data_t BAR2_STORAGE = 0x2010008;   // behind the PCIATB control word
constexpr data_t BAR4_STORAGE = 0x200018;    // behind TPHBP
constexpr data_t CR_PLAIN_3 = 0x280018;      // communication register 3, plain access

// A page-aligned, registered host buffer; unregistered on destruction.
struct HostBuffer {
    static constexpr std::size_t SIZE = 0x10000;
    unsigned char* bytes = static_cast<unsigned char*>(std::aligned_alloc(0x1000, SIZE));

    HostBuffer() { host_mem_register(bytes, SIZE); }
    ~HostBuffer()
    {
        host_mem_unregister(bytes);
        std::free(bytes);
    }
    HostBuffer(const HostBuffer&) = delete;
    HostBuffer& operator=(const HostBuffer&) = delete;
    data_t addr(std::size_t off = 0) const { return reinterpret_cast<data_t>(bytes) + off; }
};

// Byte areas of a card's state, for comparing two cards that ran the same
// transfers.
using byte_areas = std::vector<std::pair<unsigned char*, std::size_t>>;

// Every register record of a card (its first `cores` cores and the card's
// own), as byte areas: what a transfer into the register windows may change.
inline byte_areas record_areas(const Node& card, int cores)
{
    byte_areas a;
    auto add = [&](auto* record) { a.emplace_back(reinterpret_cast<unsigned char*>(record), sizeof *record); };
    for (int c = 0; c < cores; ++c) {
        Core* core = card.cores[c];
        add(core->user_pre);
        add(core->user_nonpre);
        add(core->system_protect_pre);
        add(core->system_protect_nonpre);
    }
    add(card.system_common_pre);
    add(card.system_common_nonpre);
    return a;
}

// Fills the areas of one of two twin cards at random and copies them to the
// other's.
template <class Random>
void fill_twin_areas(const byte_areas& from, const byte_areas& to, Random& rng)
{
    for (std::size_t k = 0; k < from.size(); ++k) {
        for (std::size_t i = 0; i < from[k].second; ++i)
            from[k].first[i] = static_cast<unsigned char>(rng());
        std::memcpy(to[k].first, from[k].first, from[k].second);
    }
}

// The first area in which two twins differ; -1 when they agree.
inline int first_differing_area(const byte_areas& a, const byte_areas& b)
{
    for (std::size_t k = 0; k < a.size(); ++k)
        if (std::memcmp(a[k].first, b[k].first, a[k].second) != 0)
            return int(k);
    return -1;
}

// The two register windows of the card.
inline bool register_window(unsigned type)
{
    return type == GX_SPACE_BAR2 || type == GX_SPACE_BAR4;
}

struct DmaCard {
    std::unique_ptr<Node> card;
    system_common_reg_nonpre_t& regs;

    explicit DmaCard(int cores = 1, std::unique_ptr<Node> n = nullptr)
        : card(n ? std::move(n) : make_card(cores)), regs(*card->system_common_nonpre)
    {
        card->mem->allocate_fixed_mem(0, 1ull << 30);
    }

    // Engine -1 is the privileged one, else user engine 2 * core + channel.
    dma_engine_t engine(int k) const
    {
        return k < 0 ? privileged_dma_engine(regs) : user_dma_engine(regs, k / 2, k % 2);
    }
    void set_desc(int k, int idx, data_t w0, data_t w1, data_t src, data_t dst) const
    {
        data_t* d = engine(k).ring[idx];
        d[0] = w0;
        d[1] = w1;
        d[2] = src;
        d[3] = dst;
    }
    // Run from descriptor idx.
    void start(int k, int idx) const
    {
        engine(k).ctl[1] = data_t(idx);
        engine(k).ctl[0] = DMA_CTL_RUN;
    }
    data_t status(int k, int idx) const { return engine(k).ring[idx][0]; }
    data_t exception_status(int k, int idx) const { return status(k, idx) >> 48; }
    int next_index(int k) const { return int(engine(k).ctl[1] & DMA_CTL_INDEX); }

    exe_except_t pass()
    {
        std::lock_guard<std::mutex> lock(card->mutex);
        return card->dma_execute();
    }
    bool ready()
    {
        std::lock_guard<std::mutex> lock(card->mutex);
        return card->dma_ready();
    }

    // DMAATB directory d: 4 KiB pages of job id jid covering va's 1 MiB;
    // the page of va maps onto the page of pa in the given space.
    void map_4k(int d, unsigned jid, data_t va, data_t pa, unsigned space, bool protect = false) const
    {
        system_common_reg_pre_t& t = *card->system_common_pre;
        t.DMAATBD[d] = (va & atb_tag_mask(ATB_PAGE_4K)) | data_t(jid) << 12 | DESC_ARMED;
        t.DMAATB[d][atb_entry_index(va, ATB_PAGE_4K)] =
            (pa & ~0xFFFull) | data_t(space) << 9 | (protect ? 4 : 0);
    }
    // DMAATB directory d: 2 MiB pages of job id jid mapping card memory
    // [0, 512 MiB) at virtual address base.
    void map_card_memory(int d, unsigned jid, data_t base) const
    {
        system_common_reg_pre_t& t = *card->system_common_pre;
        t.DMAATBD[d] = base | data_t(jid) << 12 | ATB_PAGE_2M << 1 | DESC_ARMED;
        for (int e = 0; e < ATB_ENTRIES; ++e)
            t.DMAATB[d][e] = data_t(e) << 21 | data_t(GX_SPACE_CARD_MEM) << 9;
    }

    void put_mem(data_t addr, const unsigned char* bytes, std::size_t n) const
    {
        for (std::size_t i = 0; i < n; ++i)
            card->mem->write(addr + i, bytes[i], 1, MEM_DIRECT, nullptr, nullptr, nullptr);
    }
    unsigned char mem_byte(data_t addr) const
    {
        unsigned long long v = 0;
        card->mem->read(addr, &v, 1, MEM_DIRECT, nullptr, nullptr, nullptr);
        return (unsigned char)v;
    }
};
