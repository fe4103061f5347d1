// DMA throughput: one large descriptor of the privileged engine copying card
// memory to card memory, and a user engine doing the same through a DMAATB
// of 4 KiB, 2 MiB or 64 MiB pages; beside them memcpy of the same bytes, the
// host's bound. The privileged engine storing a core's user registers from a
// registered host page into the BAR2 window and reading them back. The pass
// runs on the calling thread, as the card's DMA thread runs it.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>

#include "kisim/ki_atb.h"
#include "kisim/ki_dma_engine.h"
#include "kisim/ki_host_mem.h"
#include "kisim/ki_node.h"

namespace {

constexpr data_t SRC = 0;
constexpr data_t DST = 0x10000000;   // 256 MiB above
constexpr unsigned JID = 1;

struct DmaBench {
    std::unique_ptr<Node> card = std::make_unique<Node>(1, "Exp", 0, 0);
    system_common_reg_nonpre_t& regs = *card->system_common_nonpre;
    data_t len;

    explicit DmaBench(data_t bytes) : len(bytes)
    {
        card->mem->allocate_fixed_mem(0, 1ull << 30);
        // Both ranges written once, so that the figures show the copy and
        // not the creation of card pages.
        for (data_t a = 0; a < len; a += 8) {
            card->mem->write(SRC + a, a, 8, MEM_DIRECT, nullptr, nullptr, nullptr);
            card->mem->write(DST + a, 0, 8, MEM_DIRECT, nullptr, nullptr, nullptr);
        }
        regs.UDMA[0].DMAJIDR[0] = JID;
    }

    // User engine 0 (job id JID) sees card memory at the same addresses
    // through directories of the given page size: both ranges in the one
    // directory of 2 MiB or 64 MiB pages, or in one 4 KiB directory per MiB.
    void map(unsigned code)
    {
        system_common_reg_pre_t& t = *card->system_common_pre;
        const unsigned shift = atb_page_shift(code);
        const data_t span = data_t(ATB_ENTRIES) << shift;
        int d = 0;
        for (data_t base : {SRC, DST})
            for (data_t dir = base & ~(span - 1); dir < base + len; dir += span, ++d) {
                t.DMAATBD[d] = dir | data_t(JID) << 12 | data_t(code) << 1 | 1;
                for (int e = 0; e < ATB_ENTRIES; ++e)
                    t.DMAATB[d][e] = (dir + (data_t(e) << shift)) | data_t(GX_SPACE_CARD_MEM) << 9;
                if (code != ATB_PAGE_4K)
                    return;   // one directory spans both ranges
            }
    }

    // Arms descriptor 0 of the engine and runs one pass.
    void run(dma_engine_t e, data_t word1)
    {
        e.ring[0][0] = 1;
        e.ring[0][1] = word1;
        e.ring[0][2] = SRC;
        e.ring[0][3] = DST;
        e.ctl[1] = 0;
        e.ctl[0] = DMA_CTL_RUN;
        std::lock_guard<std::mutex> lock(card->mutex);
        card->dma_execute();
    }
};

void BM_DmaCardToCardPrivileged(benchmark::State& state)
{
    DmaBench b(data_t(state.range(0)));
    const data_t word1 = b.len | data_t(GX_SPACE_CARD_MEM) << DMA_DESC_SOURCE_SPACE_SHIFT |
                         data_t(GX_SPACE_CARD_MEM) << DMA_DESC_DEST_SPACE_SHIFT;
    for (auto _ : state)
        b.run(privileged_dma_engine(b.regs), word1);
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_DmaCardToCardPrivileged)->Arg(1 << 20)->Arg(16 << 20)->Unit(benchmark::kMillisecond);

// Arguments: length, DMAATB page-size code.
void BM_DmaCardToCardUser(benchmark::State& state)
{
    DmaBench b(data_t(state.range(0)));
    b.map(unsigned(state.range(1)));
    for (auto _ : state)
        b.run(user_dma_engine(b.regs, 0, 0), b.len);
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_DmaCardToCardUser)
    ->ArgsProduct({{1 << 20, 16 << 20}, {ATB_PAGE_4K, ATB_PAGE_2M, ATB_PAGE_64M}})
    ->Unit(benchmark::kMillisecond);

// The host's copy of the same bytes.
void BM_DmaMemcpyAnchor(benchmark::State& state)
{
    const std::size_t len = std::size_t(state.range(0));
    std::unique_ptr<unsigned char[]> from(new unsigned char[len]), to(new unsigned char[len]);
    std::memset(from.get(), 7, len);
    std::memset(to.get(), 0, len);
    for (auto _ : state) {
        std::memcpy(to.get(), from.get(), len);
        benchmark::DoNotOptimize(to.get());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_DmaMemcpyAnchor)->Arg(1 << 20)->Arg(16 << 20)->Unit(benchmark::kMillisecond);

// The user registers of core 0 that a register transfer moves.
constexpr data_t CORE_USER_IMAGE = 0x60000;

// Host page to BAR2 core 0 (store) or back (read).
void register_window_transfer(benchmark::State& state, bool store)
{
    std::unique_ptr<Node> card = std::make_unique<Node>(1, "Exp", 0, 0);
    card->cores[0]->user_nonpre->EXS = EXS_STOP;
    void* page = std::aligned_alloc(0x1000, CORE_USER_IMAGE);
    host_mem_register(page, CORE_USER_IMAGE);
    const data_t host = reinterpret_cast<data_t>(page);
    const dma_engine_t e = privileged_dma_engine(*card->system_common_nonpre);
    for (auto _ : state) {
        e.ring[0][0] = 1;
        e.ring[0][1] = CORE_USER_IMAGE | data_t(store ? GX_SPACE_HOST : GX_SPACE_BAR2) << DMA_DESC_SOURCE_SPACE_SHIFT |
                       data_t(store ? GX_SPACE_BAR2 : GX_SPACE_HOST) << DMA_DESC_DEST_SPACE_SHIFT;
        e.ring[0][2] = store ? host : 0;
        e.ring[0][3] = store ? 0 : host;
        e.ctl[1] = 0;
        e.ctl[0] = DMA_CTL_RUN;
        std::lock_guard<std::mutex> lock(card->mutex);
        card->dma_execute();
    }
    state.SetBytesProcessed(int64_t(state.iterations() * CORE_USER_IMAGE));
    host_mem_unregister(page);
    std::free(page);
}

void BM_DmaHostToRegisterWindow(benchmark::State& s) { register_window_transfer(s, true); }
void BM_DmaRegisterWindowToHost(benchmark::State& s) { register_window_transfer(s, false); }
BENCHMARK(BM_DmaHostToRegisterWindow)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DmaRegisterWindowToHost)->Unit(benchmark::kMicrosecond);

}  // namespace
