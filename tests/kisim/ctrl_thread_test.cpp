// Control instructions on running cores: communication-register updates and
// snapshot numbers taken by several cores at once lose nothing.
#include <gtest/gtest.h>

#include <thread>

#include "card_fixture.h"
#include "core_fixture.h"
#include "tests/support/inst_encoder.h"
#include "kisim/ki_snapshot.h"
#include "kisim/ki_util.h"

namespace {

using namespace isa;

constexpr data_t CODE = 0x1000;
constexpr int CORES = 4;
constexpr int PAGE = 2;
constexpr int CR = PAGE * 32;   // register 0 of the page CRD0 maps
constexpr data_t B63 = 1ull << 63;

// S0 := n; loop: <body>; S0 -= 1; while S0 > 0; MONC.
std::vector<data_t> loop_program(long n, data_t body)
{
    return {
        lea(0, I(0), I(0), int32_t(n)),
        body,
        lea(0, I(-1), S(0)),
        bc(OPC_BC, GT, S(0), I(0), CODE + 8),
        monc(),
    };
}

void run_all(RunningCard& rc, const std::vector<data_t>& program)
{
    load_program(*rc.card, CODE, program);
    for (int c = 0; c < CORES; ++c)
        rc.core(c).system_protect_pre->CRD[0] = B63 | PAGE;
    for (int c = 0; c < CORES; ++c)
        rc.start(c, CODE);
}

TEST(CtrlThreads, FetchAndIncrementLosesNoUpdate)
{
    const long n = test_count("KISIM_FIDCR_COUNT", 2000);
    RunningCard rc(CORES);
    rc.card->set_cr(CR, 0);
    run_all(rc, loop_program(n, word(OPC_FIDCR, X(1), I(0), I(0))));
    // The host counts through the function window at the same time and
    // watches the register through the BAR2 byte view: never torn, never back.
    const unsigned long long increment = CR_WINDOW_BEGIN + PAGE * 0x2000 + 4 * 0x100;
    const unsigned long long bar2 = 0x2100000 + PAGE * 0x1000;
    unsigned long long last = 0;
    for (long i = 0; i < n; ++i) {
        unsigned long long old = 0;
        ASSERT_EQ(rc.card->read_cr_data(increment, &old), EXC_NOML);
        unsigned long long seen = 0;
        ASSERT_EQ(rc.card->read_gs_data(bar2, &seen, 8, 0, 2), EXC_NOML);
        seen = reverse_endian(seen, 8);   // the view puts the top byte first
        ASSERT_GT(seen, old);
        ASSERT_GE(seen, last);
        last = seen;
    }
    for (int c = 0; c < CORES; ++c)
        rc.wait_stops(c, 1);
    for (int c = 0; c < CORES; ++c)
        EXPECT_EQ(rc.exs(c) & ~0xFFull, EXC_MONC) << c;
    EXPECT_EQ(data_t(rc.card->get_cr(CR)), data_t(n) * (CORES + 1));
}

TEST(CtrlThreads, OneTestAndSetWins)
{
    RunningCard rc(CORES);
    rc.card->set_cr(CR, 0);
    for (int c = 0; c < CORES; ++c)
        rc.core(c).user_pre->SR[1] = data_t(c);
    run_all(rc, {word(OPC_TSCR, X(1), I(0), I(0)), monc()});
    int winners = 0;
    for (int c = 0; c < CORES; ++c) {
        rc.wait_stops(c, 1);
        std::lock_guard<std::mutex> lock(rc.core(c).mutex);
        winners += (rc.core(c).user_pre->SR[1] & B63) == 0;
    }
    EXPECT_EQ(winners, 1);
    EXPECT_EQ(data_t(rc.card->get_cr(CR)) & B63, B63);
}

TEST(CtrlThreads, EveryNopTakesItsOwnNumber)
{
    const long n = test_count("KISIM_NOP_COUNT", 2000);
    RunningCard rc(CORES);
    const uint32_t first = peek_snapshot_number();
    run_all(rc, loop_program(n, word(OPC_NOP, 0, I(0), I(0))));
    for (int c = 0; c < CORES; ++c)
        rc.wait_stops(c, 1);
    EXPECT_EQ(peek_snapshot_number() - first, uint32_t(n * CORES));
}

}  // namespace
