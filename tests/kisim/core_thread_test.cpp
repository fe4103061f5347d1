// Core threads and the card lifecycle: programs on running cores, the stop
// protocol, the EXS store and the exception handlers.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>

#include "card_fixture.h"
#include "core_fixture.h"
#include "tests/support/inst_encoder.h"
#include "kisim/ki_host_mem.h"

namespace {

using namespace isa;

constexpr data_t CODE = 0x1000;
constexpr data_t COUNTER = 0x100000;

TEST(CardLifecycle, PassiveCardHasNoThreads)
{
    Node* n = kisim_tq_init(4, "Exp", 0, 0);
    for (int c = 0; c < 4; ++c) {
        EXPECT_EQ(n->cores[c]->user_nonpre->EXS, 0u);
        EXPECT_FALSE(n->core_threads[c].joinable());
    }
    EXPECT_FALSE(n->dma_thread.joinable());
    sw_tq_fini(n);
}

TEST(CardLifecycle, RunningCardStartsStoppedWithEveryThread)
{
    Node* n = kisim_tq_init(4, "Ref", 0, 0);
    for (int c = 0; c < 4; ++c) {
        const auto lock = n->cores[c]->lock_from_outside();
        EXPECT_EQ(n->cores[c]->user_nonpre->EXS, 0xE1u);
        EXPECT_TRUE(n->core_threads[c].joinable());
        EXPECT_EQ(n->launched[c], 1);
    }
    EXPECT_TRUE(n->dma_thread.joinable());
    // A second launch starts nothing; a core number out of range is refused.
    const std::thread::id first = n->core_threads[1].get_id();
    EXPECT_EQ(n->launch_core(1), 0);
    EXPECT_EQ(n->core_threads[1].get_id(), first);
    EXPECT_EQ(n->launch_core(4), 0);
    EXPECT_EQ(n->launch_core(-1), 0);
    sw_tq_fini(n);
}

TEST(CoreThread, OtherThreadsGetTheCoreMutexWhileItRunsALongProgram)
{
    // The core thread holds its mutex over batches of instructions; a thread
    // that asks with lock_from_outside is let in between two instructions.
    Node* n = kisim_tq_init(1, "Ref", 0, 0);
    Core& core = *n->cores[0];
    map_identity(core);
    load_program(*n, CODE, {lea(1, I(1), S(1)), bc(OPC_BC, ALWAYS, I(0), I(0), CODE)});
    {
        const auto lock = core.lock_from_outside();
        core.user_pre->IC = CODE;
        core.user_nonpre->EXS = EXS_RUNNING;
    }
    core.wake();
    // A tight outside loop: each hold sees the core still running, and the
    // core keeps advancing between holds (neither side starves the other).
    data_t last = 0;
    for (int advanced = 0; advanced < 1000;) {
        const auto lock = core.lock_from_outside();
        ASSERT_EQ(core.user_nonpre->EXS & 3, EXS_RUNNING);
        const data_t count = core.user_pre->SR[1];
        ASSERT_GE(count, last);
        advanced += count > last;
        last = count;
    }
    sw_tq_fini(n);
}

// Another thread that takes the mutex between two batches sees every
// instruction run so far in PMC00: in the loop of LEA S1 = S1 + 1 and a
// branch back, S1 counts the LEAs, and IC tells whether the branch of the
// last pass has run.
TEST(CoreThread, CountersAreCompleteWheneverAnotherThreadLooks)
{
    RunningCard card(1);
    Core& core = card.core(0);
    card.start_counting_loop(0, CODE);
    for (int looks = 0; looks < 2000; ++looks) {
        const auto lock = core.lock_from_outside();
        const user_reg_pre_t& r = *core.user_pre;
        ASSERT_EQ(r.PMC[0], RunningCard::counting_loop_steps(core, CODE)) << "look " << looks;
        ASSERT_EQ(r.PMC[2], 0u);
    }
}

// A running core fetches from the page it remembers while the translation is
// unchanged; a change of its ATB made from outside takes effect at once:
// the endless loop in the first 2 MiB is left for the MONC at the same
// address in the second as soon as the code page is mapped there.
TEST(CoreThread, AtbChangedFromOutsideRedirectsFetchesAtOnce)
{
    RunningCard card(1);
    Core& core = card.core(0);
    load_program(*card.card, CODE, {lea(1, I(1), S(1)), bc(OPC_BC, ALWAYS, I(0), I(0), CODE)});
    load_program(*card.card, (1ull << DENT_BITS) + CODE, {monc(), monc()});
    card.start(0, CODE);
    // Let it loop for a while.
    for (data_t passes = 0; passes < 5000;) {
        const auto lock = core.lock_from_outside();
        passes = core.user_pre->SR[1];
    }
    {
        const auto lock = core.lock_from_outside();
        core.system_protect_pre->ATB[0][0] = 1ull << DENT_BITS;
    }
    card.wait_stops(0, 1);
    EXPECT_EQ(card.exs(0) & EXC_MONC, EXC_MONC);
}

TEST(CardLifecycle, DeletingARunningCardStopsItsThreads)
{
    // The destructor runs the stop protocol itself, also for a core that is
    // executing an endless loop.
    Node* n = kisim_tq_init(2, "Ref", 0, 0);
    map_identity(*n->cores[0]);
    load_program(*n, CODE, {bc(OPC_BC, ALWAYS, I(0), I(0), CODE)});
    {
        const auto lock = n->cores[0]->lock_from_outside();
        n->cores[0]->user_pre->IC = CODE;
        n->cores[0]->user_nonpre->EXS = EXS_RUNNING;
    }
    n->cores[0]->wake();
    delete n;
}

TEST(CardLifecycle, ThousandStartStopCyclesNeverHang)
{
    const long cycles = test_count("KISIM_START_STOP_CYCLES", 1000);
    for (long i = 0; i < cycles; ++i) {
        RunningCard rc(2);
        load_program(*rc.card, CODE, {lea(1, I(1), S(1)), monc()});
        rc.start(i % 2, CODE);
        if (i % 3 == 0)
            rc.wait_stops(i % 2, 1);   // else stop it wherever it is
    }
}

TEST(CoreThread, ProgramRunsUntilItStops)
{
    RunningCard rc(1);
    load_program(*rc.card, CODE, {
        lea(1, I(0), I(0)),
        lea(0, I(50), I(0)),
        lea(1, I(2), S(1)),                       // loop
        lea(0, I(-1), S(0)),
        bc(OPC_BC, GT, S(0), I(0), CODE + 0x10),
        monc(),
    });
    rc.start(0, CODE);
    rc.wait_stops(0, 1);
    // State 2 with an exception goes through state 3 to state 1; the
    // exception bits stay in EXS above the state.
    EXPECT_EQ(rc.exs(0), EXC_MONC | 4 | EXS_STOP);
    EXPECT_EQ(rc.core(0).user_pre->SR[1], 100u);
    EXPECT_EQ(rc.core(0).user_pre->IC, CODE + 0x30);

    // Started again, it clears the old exception bits before it executes.
    load_program(*rc.card, 0x2000, {word(0, 0, I(0), I(0))});
    rc.start(0, 0x2000);
    rc.wait_stops(0, 2);
    EXPECT_EQ(rc.exs(0), EXC_ILOP | 4 | EXS_STOP);
    EXPECT_EQ(rc.core(0).user_pre->IC, 0x2000u);
}

// Runs the loaded counting program from CODE on every core of the card, each
// with S0 = passes; returns the counter once all have stopped.
data_t run_counting(RunningCard& rc, int cores, long passes)
{
    for (int c = 0; c < cores; ++c)
        rc.core(c).user_pre->SR[0] = data_t(passes);
    for (int c = 0; c < cores; ++c)
        rc.start(c, CODE);
    for (int c = 0; c < cores; ++c)
        rc.wait_stops(c, 1);
    return peek(*rc.card, COUNTER);
}

// Several cores add 1 to one word, many times each, with ATMAM: no update is
// lost.
TEST(CoreThread, AtomicIncrementsFromSeveralCoresLoseNothing)
{
    constexpr int CORES = 4;
    const long per_core = test_count("KISIM_ATOMIC_ADDS", 2000);
    RunningCard rc(CORES);
    poke(*rc.card, COUNTER, 0);
    load_program(*rc.card, CODE, {
        lea(2, I(1), I(0)),                              // S2 := 1, the addend
        lea(3, I(0), I(0), int32_t(COUNTER)),            // S3 := the counter's address
        word(OPC_ATMAM, X(2), I(2), S(3)),               // loop: [S3] += S2; S2 := old
        lea(2, I(1), I(0)),
        lea(0, I(-1), S(0)),
        bc(OPC_BC, GT, S(0), I(0), CODE + 0x10),
        monc(),
    });
    EXPECT_EQ(run_counting(rc, CORES, per_core), data_t(CORES * per_core));
}

// The same with a compare-and-swap loop: read, add, CAS, retry on failure.
TEST(CoreThread, CompareAndSwapLoopsLoseNothing)
{
    constexpr int CORES = 3;
    const long per_core = test_count("KISIM_ATOMIC_ADDS", 2000);
    RunningCard rc(CORES);
    poke(*rc.card, COUNTER, 0);
    load_program(*rc.card, CODE, {
        lea(3, I(0), I(0), int32_t(COUNTER)),
        word(OPC_LDS, X(4), I(0), S(3)),                 // 0x1008 retry: S4 := [S3]
        lea(5, I(1), S(4)),                              // S5 := S4 + 1
        word(OPC_CAS, X(5), S(4), S(3)),                 // if [S3] == S4: [S3] := S5; S5 := old
        word(OPC_BCR, X(NE), S(5), S(4), uint32_t(-24)), // lost the race: retry
        lea(0, I(-1), S(0)),
        bc(OPC_BC, GT, S(0), I(0), CODE + 8),
        monc(),
    });
    EXPECT_EQ(run_counting(rc, CORES, per_core), data_t(CORES * per_core));
}

struct HandlerLog {
    std::mutex mutex;
    std::condition_variable cond;
    int card_calls = 0;
    int plain_calls = 0;
};
HandlerLog* g_log = nullptr;

void card_handler(tq_node*)
{
    std::lock_guard<std::mutex> lock(g_log->mutex);
    ++g_log->card_calls;
    g_log->cond.notify_all();
}

void plain_handler(tq_core*)
{
    std::lock_guard<std::mutex> lock(g_log->mutex);
    ++g_log->plain_calls;
    g_log->cond.notify_all();
}

TEST(CoreThread, StopStoresExsWhereExsrarPointsAndCallsOneHandler)
{
    HandlerLog log;
    g_log = &log;
    alignas(8) static data_t host_word;
    host_word = 0;
    ASSERT_EQ(host_mem_register(&host_word, sizeof host_word), 0);

    Node* n = kisim_tq_init(1, "Ref", 0, 0);
    Core& core = *n->cores[0];
    map_identity(core);
    load_program(*n, CODE, {monc()});
    n->exception_handler = card_handler;   // takes precedence over the core's
    core.exception_handler = plain_handler;
    {
        const auto lock = core.lock_from_outside();
        core.system_protect_nonpre->EXSRAR = reinterpret_cast<data_t>(&host_word) | 1;
        core.user_pre->IC = CODE;
        core.user_nonpre->EXS = EXS_RUNNING | 8;
    }
    core.wake();
    {
        std::unique_lock<std::mutex> lock(log.mutex);
        log.cond.wait(lock, [&] { return log.card_calls == 1; });
    }
    EXPECT_EQ(host_word, EXC_MONC | 8 | EXS_STOP);
    EXPECT_EQ(log.plain_calls, 0);

    // Without the card handler the plain core handler is called. An EXSRAR
    // that names unregistered host memory skips the store.
    n->exception_handler = nullptr;
    {
        const auto lock = core.lock_from_outside();
        core.system_protect_nonpre->EXSRAR = (reinterpret_cast<data_t>(&host_word) + 64) | 1;
        core.user_pre->IC = CODE;
        core.user_nonpre->EXS = EXS_RUNNING | 4;
    }
    core.wake();
    {
        std::unique_lock<std::mutex> lock(log.mutex);
        log.cond.wait(lock, [&] { return log.plain_calls == 1; });
    }
    EXPECT_EQ(host_word, EXC_MONC | 8 | EXS_STOP);
    EXPECT_EQ(log.card_calls, 1);
    sw_tq_fini(n);
    host_mem_unregister(&host_word);
    g_log = nullptr;
}

TEST(CoreThread, StateZeroStopsDirectlyWithoutStoreOrHandler)
{
    HandlerLog log;
    g_log = &log;
    Node* n = kisim_tq_init(1, "Ref", 0, 0);
    Core& core = *n->cores[0];
    map_identity(core);
    load_program(*n, CODE, {lea(1, I(1), I(0)), word(0, 0, I(0), I(0))});
    core.exception_handler = plain_handler;
    {
        const auto lock = core.lock_from_outside();
        core.user_pre->IC = CODE;
        core.user_nonpre->EXS = 0x0C;   // state 0, handler bits set
    }
    core.wake();
    for (;;) {
        const auto lock = core.lock_from_outside();
        if (core.is_stopped())
            break;
    }
    {
        const auto lock = core.lock_from_outside();
        EXPECT_EQ(core.user_nonpre->EXS, EXC_ILOP | 0x0C | EXS_STOP);
        EXPECT_EQ(core.user_pre->SR[1], 1u);
    }
    sw_tq_fini(n);
    EXPECT_EQ(log.plain_calls, 0);
    g_log = nullptr;
}

}  // namespace
