// The DMA thread of a running card: woken after descriptors are written, it
// runs the engines and reports through the status words and the handlers;
// it leaves when the card is finished, also while an engine has endless work.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <thread>

#include "dma_fixture.h"
#include "kisim/ki_thread.h"
#include "kisim/kisim.h"

namespace {

using namespace std::chrono_literals;

constexpr int PRIV = -1;

struct RunningDmaCard : DmaCard {
    RunningDmaCard() : DmaCard(1, std::unique_ptr<Node>(kisim_tq_init(1, "Ref", 0, 0))) {}

    // Runs fn on the registers under the card mutex, then wakes the thread.
    template <typename Fn>
    void program(Fn fn)
    {
        {
            std::lock_guard<std::mutex> lock(card->mutex);
            fn();
        }
        card->notify_dma();
    }

    // Waits until pred holds when tested under the card mutex.
    template <typename Pred>
    bool eventually(Pred pred)
    {
        for (int i = 0; i < 20000; ++i) {
            {
                std::lock_guard<std::mutex> lock(card->mutex);
                if (pred())
                    return true;
            }
            std::this_thread::sleep_for(1ms);
        }
        return false;
    }
};

// Counts privileged-DMA completions reported to the handler with argument.
struct Completions {
    std::mutex m;
    std::condition_variable cv;
    int count = 0;

    static void handler(tq_node*, void* self)
    {
        auto* c = static_cast<Completions*>(self);
        std::lock_guard<std::mutex> lock(c->m);
        ++c->count;
        c->cv.notify_all();
    }
    bool wait_for(int n)
    {
        std::unique_lock<std::mutex> lock(m);
        return cv.wait_for(lock, 20s, [&] { return count >= n; });
    }
};

TEST(DmaThread, PrivilegedTransfersCompleteAndCallTheHandler)
{
    RunningDmaCard d;
    HostBuffer host;
    Completions done;
    d.card->set_dma_int_handler_a(&Completions::handler, &done);
    unsigned char data[64];
    for (int i = 0; i < 64; ++i)
        data[i] = (unsigned char)(3 * i + 1);
    std::memcpy(host.bytes, data, 64);
    d.put_mem(0x1000, data, 64);

    d.program([&] {
        d.set_desc(PRIV, 0, DESC_ARMED, pdma_word1(64, GX_SPACE_HOST, GX_SPACE_CARD_MEM), host.addr(), 0x8000);
        d.set_desc(PRIV, 1, DESC_ARMED, pdma_word1(64, GX_SPACE_CARD_MEM, GX_SPACE_HOST), 0x1000, host.addr(0x100));
        d.start(PRIV, 0);
    });
    ASSERT_TRUE(done.wait_for(2));
    EXPECT_TRUE(d.eventually([&] {
        return d.status(PRIV, 0) == DMA_STATUS_FINISHED && d.status(PRIV, 1) == DMA_STATUS_FINISHED &&
               d.next_index(PRIV) == 2;
    }));
    for (int i = 0; i < 64; ++i)
        EXPECT_EQ(d.mem_byte(0x8000 + i), data[i]) << i;
    EXPECT_EQ(std::memcmp(host.bytes + 0x100, data, 64), 0);
}

std::atomic<int> g_user_completions{0};

void count_user_completion(tq_core*)
{
    ++g_user_completions;
}

TEST(DmaThread, WaitingUserEngineRunsOnceItsNextDescriptorIsArmed)
{
    RunningDmaCard d;
    g_user_completions = 0;
    d.card->cores[0]->udma_int_handler = count_user_completion;
    d.put_mem(0x1000, reinterpret_cast<const unsigned char*>("engine 0"), 8);
    d.program([&] {
        d.regs.UDMA[0].DMAJIDR[0] = 1;
        d.map_card_memory(0, 1, 0);
        d.set_desc(0, 0, DESC_ARMED, 8, 0x1000, 0x2000);
        d.start(0, 0);
    });
    ASSERT_TRUE(d.eventually([&] { return d.status(0, 0) == DMA_STATUS_FINISHED; }));
    EXPECT_TRUE(d.eventually([&] { return d.engine(0).ctl[0] == DMA_CTL_RUN && d.next_index(0) == 1; }));
    EXPECT_EQ(d.mem_byte(0x2000), 'e');

    d.program([&] { d.set_desc(0, 1, DESC_ARMED, 8, 0x1000, 0x3000); });
    ASSERT_TRUE(d.eventually([&] { return d.status(0, 1) == DMA_STATUS_FINISHED; }));
    EXPECT_EQ(d.mem_byte(0x3007), '0');
    EXPECT_EQ(g_user_completions, 2);

    // Clearing run: the thread marks the engine halted.
    d.program([&] { d.engine(0).ctl[0] = 0; });
    EXPECT_TRUE(d.eventually([&] { return d.engine(0).ctl[0] == DMA_CTL_HALTED; }));
}

// A user-DMA handler is host code on the DMA thread: the wake-up it calls
// takes the card mutex, which the pass must not be holding.
void wake_from_user_handler(tq_core* core)
{
    dma_registers_updated(kisim_get_node(core));
    ++g_user_completions;
}

TEST(DmaThread, UserHandlerMayCallTheWakeUp)
{
    RunningDmaCard d;
    g_user_completions = 0;
    d.card->cores[0]->udma_int_handler = wake_from_user_handler;
    d.program([&] {
        d.map_card_memory(0, 0, 0);
        d.set_desc(0, 0, DESC_ARMED, 8, 0x1000, 0x2000);
        d.set_desc(0, 1, DESC_ARMED, 8, 0x1000, 0x3000);
        d.start(0, 0);
    });
    EXPECT_TRUE(d.eventually([&] { return g_user_completions == 2 && d.next_index(0) == 2; }));
}

// While a user handler runs, the card mutex is free and the card may be
// finished: the cores must outlive the pass that goes on after the handler.
std::atomic<bool> g_handler_slept{false};

void slow_first_user_handler(tq_core*)
{
    if (!g_handler_slept.exchange(true))
        std::this_thread::sleep_for(50ms);
    ++g_user_completions;
}

TEST(DmaThread, FinishingTheCardWhileAUserHandlerRuns)
{
    auto d = std::make_unique<RunningDmaCard>();
    g_user_completions = 0;
    g_handler_slept = false;
    d->card->cores[0]->udma_int_handler = slow_first_user_handler;
    // Every descriptor arms the next one: a BAR4 page at 1 GiB maps engine
    // 0's ring, card memory 0x100 holds the armed word.
    constexpr data_t VA_RING = 0x40000000;
    const data_t armed = DESC_ARMED;
    d->card->mem->write(0x100, armed, 8, MEM_DIRECT, nullptr, nullptr, nullptr);
    d->program([&] {
        d->map_card_memory(0, 0, 0);
        d->map_4k(1, 0, VA_RING, BAR4_COMMON_OFFSET + 0x10000, GX_SPACE_BAR4);
        for (int idx = 0; idx < DMA_RING; ++idx)
            d->set_desc(0, idx, 0, 8, 0x100, VA_RING + 32 * ((idx + 1) % DMA_RING));
        d->regs.DMADES.desc[0][0][0] = DESC_ARMED;
        d->start(0, 0);
    });
    ASSERT_TRUE(d->eventually([] { return g_handler_slept.load(); }));   // in the handler
    sw_tq_fini(d->card.release());
}

// Every descriptor arms the next one through the BAR4 window: the engine
// never runs out of work, yet finishing the card stops the thread.
TEST(DmaThread, FinishingTheCardStopsAnEndlessChain)
{
    auto d = std::make_unique<RunningDmaCard>();
    Completions done;
    d->card->set_dma_int_handler_a(&Completions::handler, &done);
    const data_t armed = DESC_ARMED;
    d->card->mem->write(0x100, armed, 8, MEM_DIRECT, nullptr, nullptr, nullptr);
    d->program([&] {
        for (int idx = 0; idx < DMA_RING; ++idx)
            d->set_desc(PRIV, idx, 0, pdma_word1(8, GX_SPACE_CARD_MEM, GX_SPACE_BAR4), 0x100,
                        0x208000 + 32 * ((idx + 1) % DMA_RING));
        d->regs.DMADESP[0][0] = DESC_ARMED;
        d->start(PRIV, 0);
    });
    EXPECT_TRUE(done.wait_for(3 * DMA_RING));   // round and round the ring
    sw_tq_fini(d->card.release());
}

}  // namespace
