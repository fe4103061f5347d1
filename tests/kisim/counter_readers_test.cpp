// Every reader of the performance counters sees the count of every step
// completed before it, whichever way the steps ran: one by one (exec, as the
// debugger runs them) or in the batches of a core thread.
#include <gtest/gtest.h>

#include <pthread.h>

#include <fstream>
#include <sstream>
#include <string>

#include "core_fixture.h"
#include "kisim/ki_atb.h"
#include "kisim/ki_debug.h"
#include "kisim/ki_snapshot.h"
#include "kisim/kisim.h"
#include "tests/support/in_temporary_directory.h"
#include "tests/support/inst_encoder.h"

namespace {

using namespace isa;

constexpr data_t CODE = 0x1000;
// DMAATB page of core 0's BAR2 register record, and PMC00 in it.
constexpr data_t VA_REGS = 0x600000;
constexpr data_t VA_PMC00 = VA_REGS + offsetof(user_reg_pre_t, PMC);
constexpr int ADDS = 10;

// The value of the first "PMC00: " line of a dump or a debugger print.
data_t pmc00_in(std::istream& in)
{
    const std::string key = "PMC00: ";
    for (std::string line; std::getline(in, line);)
        if (const auto at = line.find(key); at != std::string::npos)
            return std::stoull(line.substr(at + key.size()), nullptr, 16);
    ADD_FAILURE() << "no PMC00 line";
    return ~0ull;
}

data_t pmc00_in_file(const std::string& path)
{
    std::ifstream in(path);
    return pmc00_in(in);
}

// Core 0's registers reachable through the DMAATB, with the counters at 0
// in their default modes.
void prepare(Node& card)
{
    system_common_reg_pre_t& t = *card.system_common_pre;
    t.DMAATBD[0] = data_t(ATB_PAGE_2M) << 1 | 1;
    // Frame 0 of the BAR2 window: core 0's user record.
    t.DMAATB[0][VA_REGS >> DENT_BITS] = data_t(GX_SPACE_BAR2) << 9;
    user_reg_pre_t& r = *card.cores[0]->user_pre;
    r.PMMR = 0;
    for (data_t& c : r.PMC)
        c = 0;
    r.SR[2] = 1;
    r.SR[4] = VA_PMC00;
}

// Ten ADDs, then three readers of PMC00 in turn: the snapshot of NOP z=127,
// LHM of PMC00's BAR2 address, SMIR.
std::vector<data_t> readers_program()
{
    std::vector<data_t> p(ADDS, word(OPC_ADD, X(1), S(1), S(2)));
    p.push_back(word(OPC_NOP, 0, I(0), field{127}));
    p.push_back(word(OPC_LHM, X(3), I(3), S(4)));
    p.push_back(word(OPC_SMIR, X(5), field{16}, I(0)));
    p.push_back(monc());
    return p;
}

struct Readings {
    data_t snapshot, window, smir;
};

Readings read_back(const Core& core, uint32_t snapshot)
{
    return {pmc00_in_file(snapshot_name(snapshot) + ".yaml"), core.user_pre->SR[3],
            core.user_pre->SR[5]};
}

TEST(CounterReaders, InsideAProgramTheySeeEveryCompletedStep)
{
    InTemporaryDirectory cwd;
    testing::internal::CaptureStdout();   // the snapshot names

    StepCard stepped;
    prepare(*stepped.card);
    stepped.load(CODE, readers_program());
    uint32_t snapshot = peek_snapshot_number();
    ASSERT_EQ(stepped.run(), EXC_MONC);
    const Readings one_by_one = read_back(stepped.core, snapshot);

    RunningCard running(1);
    prepare(*running.card);
    load_program(*running.card, CODE, readers_program());
    snapshot = peek_snapshot_number();
    running.run(0, CODE, [](Core&) {});
    const auto lock = running.core(0).lock_from_outside();
    const Readings batched = read_back(running.core(0), snapshot);
    testing::internal::GetCapturedStdout();

    EXPECT_EQ(one_by_one.snapshot, data_t(ADDS));
    EXPECT_EQ(one_by_one.window, data_t(ADDS + 1));
    EXPECT_EQ(one_by_one.smir, data_t(ADDS + 2));
    EXPECT_EQ(batched.snapshot, one_by_one.snapshot);
    EXPECT_EQ(batched.window, one_by_one.window);
    EXPECT_EQ(batched.smir, one_by_one.smir);
}

// A host that takes the core mutex through the C interface while the core
// runs sees, in a dump and in the debugger's print, the count the steps
// run so far give one by one: in the loop of LEA S1 = S1 + 1 and a branch
// back, two steps per LEA, less the branch of the pass not yet taken.
TEST(CounterReaders, HostReadersOfARunningCoreSeeEveryCompletedStep)
{
    InTemporaryDirectory cwd;
    RunningCard card(1);
    Core& core = card.core(0);
    card.start_counting_loop(0, CODE);
    testing::internal::CaptureStdout();
    for (int look = 0; look < 20; ++look) {
        pthread_mutex_lock(get_core_mutex(&core));
        const data_t one_by_one = RunningCard::counting_loop_steps(core, CODE);
        dump_yaml(card.card, "look");
        std::ostringstream printed;
        dbg_print_svr(card.card, "PMC", 0, -1, printed);
        std::istringstream print(printed.str());
        const data_t in_dump = pmc00_in_file("look.yaml");
        const data_t in_print = pmc00_in(print);
        pthread_mutex_unlock(get_core_mutex(&core));
        ASSERT_EQ(in_dump, one_by_one) << "look " << look;
        ASSERT_EQ(in_print, one_by_one) << "look " << look;
    }
    testing::internal::GetCapturedStdout();
}

}  // namespace
