// The external-simulation backend and the interface's own implementation.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>

#include "device/ies_dummy.h"
#include "device/simulator.h"
#include "kisim/ki_atb.h"
#include "kisim/ki_node.h"
#include "monitor/ft_mon.h"
#include "monitor/ft_util.h"
#include "monitor/ft_yaml.h"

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

// Host memory back from the simulation: the bytes of each "EXPD" area that
// the DMAATB of the card's job places in host memory take what the
// simulation reads there (0 from the system's own interface); bytes of
// card memory and bytes beyond the area stay as they are.
TEST(Simulator, HostMemoryAreasReadBackByteByByte)
{
    alignas(4096) static unsigned char host[4096];
    std::memset(host, 0xAB, sizeof host);
    Node card(1, "Exp", 0, 0);
    constexpr unsigned JOB = 3;
    card.cores[0]->system_protect_nonpre->JIDR = 0x100 | JOB;   // only the low byte counts
    system_common_reg_pre_t& t = *card.system_common_pre;
    // 4 KiB pages of the job's first MiB: logical 0x10000 in host memory,
    // 0x11000 in card memory.
    t.DMAATBD[0] = (JOB << 12) | (ATB_PAGE_4K << 1) | 1;
    t.DMAATB[0][atb_entry_index(0x10000, ATB_PAGE_4K)] =
        reinterpret_cast<unsigned long long>(host) | (unsigned long long)(GX_SPACE_HOST) << 9;
    t.DMAATB[0][atb_entry_index(0x11000, ATB_PAGE_4K)] = 0x200000 | (unsigned long long)(GX_SPACE_CARD_MEM) << 9;
    const YamlFile doc = yaml_parse("L_GXMEM:\n"
                                    "  EXPD:\n"
                                    "    - {addr: \"<10010>\", size: \"8\"}\n"
                                    "    - {addr: \"10ffe\", size: \"4\"}\n",
                                    "gx");
    FT_Monitor mon;
    Simulator sim;
    sim.monitor = &mon;
    EXPECT_EQ(sim.read_gx_mem(&card, doc[0]), 1);
    for (unsigned i = 0; i < sizeof host; ++i) {
        const bool read_back = (i >= 0x10 && i < 0x18) || i >= 0xffe;
        EXPECT_EQ(host[i], read_back ? 0 : 0xAB) << "byte " << i;
    }
    // Without the list there is nothing to do.
    EXPECT_EQ(sim.read_gx_mem(&card, yaml_parse("OTHER: 1\n", "none")[0]), 0);
}

// The simulation knows a communication register as "CR" with its page and
// place: "P_CR0037" is node register CR01_05 (an unknown class would end
// the run). The caller's name is left as it was.
TEST(Simulator, CommunicationRegistersGoByTheSimulationsName)
{
    FT_Monitor mon;
    Simulator sim;
    sim.monitor = &mon;
    char name[] = "P_CR0037";
    unsigned long long v = 0xdead;
    sim.read_bar(2, name, &v, 0, 0, BAR_FLAG_ANY, 0, 8);
    EXPECT_EQ(v, 0u);   // what the interface's own read gives
    sim.write_bar(2, name, 5, 0, 0, BAR_FLAG_ANY, 0, 8);
    EXPECT_STREQ(name, "P_CR0037");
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
