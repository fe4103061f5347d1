// The DMA engines as the DMA thread runs them: readiness and halted bits,
// the ring and its wrap, the order of engines in a pass, the interrupt
// handlers and the card mutex around them.
#include <gtest/gtest.h>

#include <future>
#include <string>
#include <vector>

#include "dma_fixture.h"

namespace {

constexpr int PRIV = -1;

// An armed descriptor that moves nothing.
void arm_empty(DmaCard& d, int k, int idx)
{
    d.set_desc(k, idx, DESC_ARMED, 0, 0, 0);
}

TEST(DmaEngine, EnginesStartHaltedWithNothingToDo)
{
    DmaCard d(2);
    EXPECT_FALSE(d.ready());
    for (int k : {PRIV, 0, 1, 2, 3})
        EXPECT_EQ(d.engine(k).ctl[0], DMA_CTL_HALTED);
}

// Readiness of one engine against its control word and next descriptor.
TEST(DmaEngine, ReadinessAndHaltedBits)
{
    struct Case {
        data_t ctl0;
        bool next_armed;
        bool ready;
        data_t ctl0_after_ready;
        data_t ctl0_after_pass;
    };
    const Case cases[] = {
        {DMA_CTL_RUN, true, true, DMA_CTL_RUN, DMA_CTL_RUN},
        {DMA_CTL_RUN | DMA_CTL_HALTED, true, true, DMA_CTL_RUN, DMA_CTL_RUN},
        {DMA_CTL_RUN | DMA_CTL_HALTED, false, false, DMA_CTL_RUN, DMA_CTL_RUN},   // waits, running
        {0, false, true, 0, DMA_CTL_HALTED},                                     // stopping
        {0, true, true, 0, DMA_CTL_HALTED},                                      // armed, not run
        {DMA_CTL_HALTED, true, false, DMA_CTL_HALTED, DMA_CTL_HALTED},           // halted
    };
    for (int k : {PRIV, 2})
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << "engine " << k << " ctl0 " << c.ctl0 << " armed " << c.next_armed);
            DmaCard d(2);
            if (c.next_armed)
                arm_empty(d, k, 9);
            d.engine(k).ctl[1] = 9;
            d.engine(k).ctl[0] = c.ctl0;
            EXPECT_EQ(d.ready(), c.ready);
            EXPECT_EQ(d.engine(k).ctl[0], c.ctl0_after_ready);
            d.pass();
            EXPECT_EQ(d.engine(k).ctl[0], c.ctl0_after_pass);
            const bool executed = c.next_armed && (c.ctl0 & DMA_CTL_RUN);
            EXPECT_EQ(d.status(k, 9), executed ? DMA_STATUS_FINISHED : (c.next_armed ? DESC_ARMED : 0));
            EXPECT_EQ(d.next_index(k), executed ? 10 : 9);
            EXPECT_FALSE(d.ready());
        }
}

TEST(DmaEngine, RingWrapsAfterDescriptor127)
{
    DmaCard d;
    for (int idx : {126, 127, 0})
        arm_empty(d, PRIV, idx);
    d.start(PRIV, 126);
    d.pass();
    EXPECT_EQ(d.next_index(PRIV), 1);
    for (int idx : {126, 127, 0})
        EXPECT_EQ(d.status(PRIV, idx), DMA_STATUS_FINISHED);
}

TEST(DmaEngine, FullRingStopsWhereItBeganUntilRearmed)
{
    DmaCard d;
    for (int idx = 0; idx < DMA_RING; ++idx)
        arm_empty(d, 1, idx);
    d.start(1, 40);
    d.pass();
    EXPECT_EQ(d.next_index(1), 40);
    EXPECT_FALSE(d.ready());
    arm_empty(d, 1, 40);
    EXPECT_TRUE(d.ready());
    d.pass();
    EXPECT_EQ(d.next_index(1), 41);
}

TEST(DmaEngine, WaitingEngineResumesWhenItsNextDescriptorIsArmed)
{
    DmaCard d;
    arm_empty(d, 0, 0);
    d.start(0, 0);
    d.pass();
    EXPECT_FALSE(d.ready());
    EXPECT_EQ(d.engine(0).ctl[0], DMA_CTL_RUN);   // still running, not halted
    arm_empty(d, 0, 1);
    EXPECT_TRUE(d.ready());
    d.pass();
    EXPECT_EQ(d.status(0, 1), DMA_STATUS_FINISHED);
    EXPECT_EQ(d.next_index(0), 2);
}

TEST(DmaEngine, AFailingDescriptorDoesNotStopTheEngine)
{
    DmaCard d;
    d.set_desc(PRIV, 0, DESC_ARMED, pdma_word1(8, 1, GX_SPACE_CARD_MEM), 0, 0x100);   // illegal space
    d.set_desc(PRIV, 1, DESC_ARMED, pdma_word1(8, GX_SPACE_CARD_MEM, GX_SPACE_CARD_MEM), 0x0, 0x100);
    d.start(PRIV, 0);
    EXPECT_EQ(d.pass(), EXC_ILSA);
    EXPECT_EQ(d.status(PRIV, 0), 0x1000ull << 48 | DMA_STATUS_FINISHED);
    EXPECT_EQ(d.status(PRIV, 1), DMA_STATUS_FINISHED);
    EXPECT_EQ(d.mem_byte(0x100), MEM_FILL_BYTE);   // the second descriptor ran (copied fill bytes)
    EXPECT_EQ(d.engine(PRIV).ctl[1], DMA_CTL_ERROR | 2);
    // The error flag stays after a good descriptor; a re-armed descriptor
    // keeps the exception status written into it until software clears it.
    arm_empty(d, PRIV, 2);
    d.pass();
    EXPECT_EQ(d.engine(PRIV).ctl[1], DMA_CTL_ERROR | 3);
}

// A chain in which every descriptor arms the next one through the BAR4
// window never leaves the ring idle; a pass still ends after one ring's
// worth, so that the DMA thread can let go of the card between passes.
TEST(DmaEngine, SelfRearmingChainEndsThePass)
{
    DmaCard d;
    const data_t armed = DESC_ARMED;
    d.card->mem->write(0x100, armed, 8, MEM_DIRECT, nullptr, nullptr, nullptr);
    const data_t ring = 0x208000;   // BAR4 offset of the privileged ring
    for (int idx = 0; idx < DMA_RING; ++idx)
        d.set_desc(PRIV, idx, 0, pdma_word1(8, GX_SPACE_CARD_MEM, GX_SPACE_BAR4), 0x100,
                   ring + 32 * ((idx + 1) % DMA_RING));
    d.regs.DMADESP[0][0] = DESC_ARMED;
    d.start(PRIV, 0);
    EXPECT_EQ(d.pass(), EXC_NOML);
    EXPECT_EQ(d.next_index(PRIV), 0);
    EXPECT_EQ(d.status(PRIV, 0), DESC_ARMED);
    EXPECT_EQ(d.status(PRIV, 1), DMA_STATUS_FINISHED);
    EXPECT_TRUE(d.ready());
}

// ---- Order of the engines and the interrupt handlers ---------------------------

std::vector<std::string> g_calls;
Node* g_card = nullptr;

// Whether another thread could take the card mutex right now.
bool card_mutex_free()
{
    return std::async(std::launch::async, [] {
               if (!g_card->mutex.try_lock())
                   return false;
               g_card->mutex.unlock();
               return true;
           }).get();
}

void user_handler(tq_core* core)
{
    g_calls.push_back("core" + std::to_string(core->id) + (card_mutex_free() ? " free" : " held"));
}

void privileged_handler_a(tq_node* node, void* arg)
{
    g_calls.push_back(std::string(static_cast<const char*>(arg)) + (node == g_card && card_mutex_free() ? " free" : " held"));
}

void privileged_handler(tq_node* node)
{
    g_calls.push_back(std::string("plain") + (node == g_card && card_mutex_free() ? " free" : " held"));
}

TEST(DmaEngine, PassRunsUserEnginesCoreByCoreThenThePrivilegedOne)
{
    DmaCard d(2);
    g_calls.clear();
    g_card = d.card.get();
    for (int c = 0; c < 2; ++c)
        d.card->cores[c]->udma_int_handler = user_handler;
    char tag[] = "with arg";
    d.card->set_dma_int_handler_a(privileged_handler_a, tag);
    d.card->dma_int_handler = privileged_handler;
    // Engine 3 (core 1, channel 1) two descriptors, engine 0 one, the
    // privileged engine one; the handlers tell which core finished.
    for (int k : {3, 0, PRIV}) {
        arm_empty(d, k, 5);
        d.start(k, 5);
    }
    arm_empty(d, 3, 6);
    d.pass();
    EXPECT_EQ(g_calls, (std::vector<std::string>{"core0 free", "core1 free", "core1 free", "with arg free"}));

    // Without the handler with argument, the plain one is called.
    d.card->set_dma_int_handler_a(nullptr, nullptr);
    g_calls.clear();
    arm_empty(d, PRIV, 6);
    d.pass();
    EXPECT_EQ(g_calls, (std::vector<std::string>{"plain free"}));
    g_card = nullptr;
}

TEST(DmaEngine, UnusedCoreUpdateCallsStoreNothing)
{
    DmaCard d;
    const data_t words[4] = {1, 8, 0, 0};
    d.card->cores[0]->update_dma_dsc(words, 0, 0);
    d.card->cores[0]->update_dma_dsc(words, 2, 200);
    d.card->cores[0]->update_dma_ctl_reg(words, 0);
    EXPECT_EQ(d.status(0, 0), 0u);
    EXPECT_EQ(d.engine(0).ctl[0], DMA_CTL_HALTED);
}

}  // namespace
