// The external-simulation backend and the interface's own implementation.
#include <gtest/gtest.h>

#include <chrono>

#include "device/ies_dummy.h"
#include "device/simulator.h"
#include "monitor/ft_mon.h"
#include "monitor/ft_util.h"

namespace {

TEST(Simulator, RegisterClassesByStem)
{
    const struct {
        const char* name;
        int type;
    } cases[] = {
        {"ATB05_123", 1}, {"EXS", 1},       {"PMCR0", 1},  {"TMP_ICE", 1}, {"DMADES03_010_0", 2}, {"JIDR", 2},
        {"JIDR07", 2},    {"DMACTLP_1", 2}, {"CR01_05", 3}, {"SYNC", 3},   {"P_CR0037", -1},       {"DIDR", 4},
        {"INTVEC2", 4},   {"FOO", -1},      {"", -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Simulator::get_svr_type(c.name), c.type) << c.name;
}

TEST(SimulationInterface, OutputsReadZeroAndTheClockAdvances)
{
    ies_u64 v = 0xdead;
    read_svr_DMU(const_cast<char*>("STM"), &v);
    EXPECT_EQ(v, 0u);
    v = 0xdead;
    tqmem_read1B(0x1000, &v);
    EXPECT_EQ(v, 0u);
    int ok = 7;
    wave_on(100, &ok);
    EXPECT_EQ(ok, 0);
    EXPECT_EQ(is_sram_clear(), 0);
    ies_u64 array[4] = {};
    EXPECT_EQ(ius_set_array_value(array, 2, 9), 9u);
    EXPECT_EQ(ius_get_array_value(array, 2), 9u);

    const auto before = std::chrono::steady_clock::now();
    advance_clock(20);
    EXPECT_GE(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(20));
}

// Reading and writing alike.
TEST(SimulatorDeath, AnUnknownRegisterEndsTheRunAsAFailure)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto write_direct = [](Simulator& sim) { sim.write_bar(4, "DIRECT", 1, 0, 0, 1, 0x100, 8); };
    const auto read_direct = [](Simulator& sim) {
        unsigned long long v = 0;
        sim.read_bar(4, "DIRECT", &v, 0, 0, BAR_FLAG_OFFSET | BAR_FLAG_ANY, 0x100, 8);
    };
    for (void (*access)(Simulator&) : {+write_direct, +read_direct})
        EXPECT_EXIT(
            {
                FT_Monitor mon;
                Simulator sim;
                sim.monitor = &mon;
                access(sim);
            },
            ::testing::ExitedWithCode(1), "");
}

}  // namespace
