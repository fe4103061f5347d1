// Register images to the card and back, by PIO and by the privileged DMA
// engine, on every backend: each way of storing followed by each way of
// loading gives back the image that was stored.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "device/device_model.h"
#include "device_rig.h"
#include "kisim/ki_util.h"
#include "monitor/ft_yaml.h"
#include "tests/support/card_memory.h"

namespace {

// Fills the registers of a model node with distinct values, stores them to a card, checks them
// there, then loads them into a second node and compares again. The monitor's pio_trans selects
// PIO or DMA separately for each direction. Further tests cover a card-memory window changed by a
// stored image, host pages that address translation refuses, and DMA engines that fail or never
// start, which are simulated by overriding the device's register access.
const YamlNode& empty_document()
{
    // Static, because the function returns a reference into the parsed file, which must outlive
    // the call.
    static const YamlFile file = yaml_parse("{}", "empty");
    return file[0];
}

// The multiplier is odd, so different indexes give different 64-bit values even when the product
// wraps. A register that ends up in another one's place therefore shows as a mismatch.
unsigned long long pattern(unsigned long long i)
{
    return 0x0123456789ABCDEFull ^ (i * 0x9E3779B97F4A7C15ull);
}

// The name alone does not fix a place: the core shifts the offset of a per-core register, and bar
// tells which window the offset counts in. Node-wide registers use core 0.
struct Reg {
    unsigned bar;
    std::string name;
    int core;
};

// A format with a single conversion ignores b. Names are cut at 31 characters, well above the
// length of those built here.
std::string format(const char* f, int a, int b = 0)
{
    char t[32];
    std::snprintf(t, sizeof t, f, a, b);
    return t;
}

// The registers that every combination of store and load carries.
std::vector<Reg> carried_registers(const std::vector<int>& cores)
{
    std::vector<Reg> regs;
    for (int c : cores) {
        for (int i = 0; i < 64; ++i)
            regs.push_back({2, format("SR%02d", i), c});
        // Steps of 17 give 16 elements from 0 to 255, both ends included. The register number
        // depends on the core, so core 0 uses VR05 and core 1 uses VR06.
        for (int e = 0; e < 256; e += 17)
            regs.push_back({2, format("VR%02d_%03d", 5 + c, e), c});
        for (const char* n : {"PSW", "VL", "VIXR", "SAR", "PMMR", "PMCR0", "PMCR1", "PMCR2", "PMCR3", "PVL32", "PVL16"})
            regs.push_back({2, n, c});
        // Each core has two engines, numbered across the card: core 3 owns DMACTL06_1 and
        // DMACTL07_1.
        for (int engine = 0; engine < 2; ++engine)
            regs.push_back({4, format("DMACTL%02d_1", 2 * c + engine), c});
        for (int e = 0; e < 256; e += 31)
            regs.push_back({2, format("ATB%02d_%03d", 1, e), c});
        for (const char* n : {"HCR", "EXSRAR", "DIDR"})
            regs.push_back({4, n, c});
        regs.push_back({4, format("JIDR%02d", c), c});
    }
    for (int n = 0; n < 1024; n += 7)
        regs.push_back({2, format("P_CR%04d", n), 0});
    for (int n = 0; n < 16; ++n)
        regs.push_back({4, format("TPHT%02d", n), 0});
    for (const char* n : {"TPHBP", "PCIRCVSYC", "SYNC"})
        regs.push_back({4, n, 0});
    regs.push_back({2, "PCIATBA", 0});
    return regs;
}

// The place is looked up by name through the same map for each node, so comparing two results
// compares the same register of both.
unsigned long long word_of(Device& dev, Node* m, const Reg& r)
{
    return model_word(m, r.bar, dev.get_svr_base_addr(r.name.c_str(), r.core));
}

void fill(Device& dev, Node* m, const std::vector<Reg>& regs)
{
    unsigned long long i = 0;
    // Values follow the position in the list, starting at pattern(1), so each entry gets its own.
    for (const Reg& r : regs)
        model_store(m, r.bar, dev.get_svr_base_addr(r.name.c_str(), r.core), pattern(++i));
}

// "pio" selects PIO and any other text DMA; both words also become part of the test's name.
struct Way {
    const char* store;
    const char* load;
};

class RegisterTransfer : public ::testing::TestWithParam<std::tuple<Backend, Way>> {};

TEST_P(RegisterTransfer, TheStoreAndTheLoadCarryTheImage)
{
    const Way way = std::get<1>(GetParam());
    {
        DeviceRig rig(std::get<0>(GetParam()));
        ASSERT_TRUE(rig.opened);
        rig.mark_every_register();
        const std::vector<Reg> regs = carried_registers(rig.mon.test_cores[RIG_SLOT]);
        fill(*rig.dev, rig.imp, regs);
        rig.dev->clear(RIG_SLOT, -1);

        rig.mon.pio_trans = std::string(way.store) == "pio";
        ASSERT_EQ(rig.dev->store_svr_to_device(rig.imp, empty_document()), 1);
        // Checking the card before the load separates a faulty store from a faulty load.
        for (const Reg& r : regs)
            ASSERT_EQ(word_of(*rig.dev, &rig.card(), r), word_of(*rig.dev, rig.imp, r)) << "on the card: " << r.name << " core " << r.core;

        // The load goes into a separate node, so a match with rig.imp can't come from values that
        // were there all along.
        Node back(MAX_CARD_CORES, "Exp", 0, 0);
        back.node_num = RIG_SLOT;
        back.control = rig.cnt;
        // Set again between store and load, since the two directions may differ, as in the pair
        // dma and pio.
        rig.mon.pio_trans = std::string(way.load) == "pio";
        ASSERT_EQ(rig.dev->load_svr_from_device(&back, empty_document()), 1);
        for (const Reg& r : regs) {
            if (r.name.rfind("ATB", 0) == 0)
                continue;   // neither load reads the translation tables back
            ASSERT_EQ(word_of(*rig.dev, &back, r), word_of(*rig.dev, rig.imp, r)) << "read back: " << r.name << " core " << r.core;
        }
        // A failed DMA transfer sets this flag to 0, so 1 means that neither direction recorded a
        // failure.
        EXPECT_EQ(rig.mon.pio_ok, 1u);
        // The stores leave the cores stopped.
        for (int c : rig.mon.test_cores[RIG_SLOT])
            EXPECT_EQ(back.cores[c]->user_nonpre->EXS & 3, 1u);
    }
}

// Two backends times four pairs of store and load give eight tests, each named after its backend,
// store and load.
INSTANTIATE_TEST_SUITE_P(Backends, RegisterTransfer,
                         ::testing::Combine(::testing::Values(Backend::ASIC, Backend::KISIM),
                                            ::testing::Values(Way{"pio", "pio"}, Way{"pio", "dma"}, Way{"dma", "pio"},
                                                              Way{"dma", "dma"})),
                         [](const auto& info) {
                             const Way way = std::get<1>(info.param);
                             return backend_name({std::get<0>(info.param), info.index}) + "_" + way.store + "_" +
                                    way.load;
                         });

// The card image that the DMA store carries holds the card's PCIATB: the
// next card-memory access places the window again instead of trusting the
// entry the layer wrote before the store.
TEST(RegisterStore, ADmaImageMakesTheWindowBePlacedAnew)
{
    DeviceRig rig(Backend::ASIC);
    ASSERT_TRUE(rig.opened);
    rig.dev->write_bar01(0x200000, 0x11, RIG_SLOT, 8, 0);     // entry 1 shows card page 0x200000
    rig.imp->system_common_pre->PCIATB[1] = 0x8200010;         // the image shows card page 0x8200000 there
    rig.mon.pio_trans = 0;
    ASSERT_EQ(rig.dev->store_svr_to_device(rig.imp, empty_document()), 1);
    // Makes sure that the image really replaced entry 1 on the card; without that the checks below
    // would prove nothing.
    ASSERT_EQ(rig.card().system_common_pre->PCIATB[1], 0x8200010u);
    // Same card page as the first write, so a layer that still trusted its own record would reuse
    // entry 1 and put the data at 0x8200008.
    rig.dev->write_bar01(0x200008, 0x22, RIG_SLOT, 8, 0);
    EXPECT_EQ(peek(rig.card(), 0x200008), 0x22u);
    EXPECT_NE(peek(rig.card(), 0x8200008), 0x22u);
}

// DMAATB words: a valid host-memory entry in a 64 MiB directory.
void host_entry_in_64m_directory(Node* model)
{
    model->system_common_pre->DMAATBD[3] = (2ull << 1) | 1;           // 64 MiB pages
    model->system_common_pre->DMAATB[3][0] = (2ull << 9) | 0x7000000;   // host memory, valid
}

TEST(RegisterTransferDeath, HostPagesOf64MiBAreRefusedByDmaAsByPio)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The whole table is translated here, in a copy; the second case passes the same entry singly
    // by its name. Both must end the process with exit code 1.
    EXPECT_EXIT(
        {
            DeviceRig rig(Backend::KISIM);
            host_entry_in_64m_directory(rig.imp);
            system_common_reg_pre_t copy = *rig.imp->system_common_pre;
            rig.dev->translate_dmaatb_virt2phys(&copy, rig.imp);
        },
        ::testing::ExitedWithCode(1), "");
    EXPECT_EXIT(
        {
            DeviceRig rig(Backend::KISIM);
            host_entry_in_64m_directory(rig.imp);
            rig.dev->virt2phys_dmaatb(rig.imp, "DMAATB003_000", rig.imp->system_common_pre->DMAATB[3][0]);
        },
        ::testing::ExitedWithCode(1), "");
}

// A card whose engine never starts: the start write is lost.
class EngineNeverStarts : public DevKisim {
public:
    // Drops only the write of 1 to DMACTLP_0. Other writes, including other values to that
    // register, reach the simulated card.
    void write_bar(unsigned bar, const char* name, unsigned long long data, int core, int slot, int flag,
                   unsigned long long offset, unsigned size) override
    {
        if (std::string(name) == "DMACTLP_0" && data == 1)
            return;
        DevKisim::write_bar(bar, name, data, core, slot, flag, offset, size);
    }
};

// A card whose privileged engine flags an error in its control word while
// the descriptor itself reads as cleanly finished.
class EngineFlagsAnError : public DevKisim {
public:
    void read_bar(unsigned bar, const char* name, unsigned long long* out, int core, int slot, int flag,
                  unsigned long long offset, unsigned size) override
    {
        // The real read comes first because it fills *out; a bit set before it would be
        // overwritten.
        DevKisim::read_bar(bar, name, out, core, slot, flag, offset, size);
        if (std::string(name) == "DMACTLP_1")
            *out |= 1ull << 63;
    }
};

TEST(PrivilegedDma, AnEngineErrorFailsTheTransferAndTheTest)
{
    // The unmodified device is the control case: the same transfer has to succeed there, so the
    // failure in the second case comes from the error bit alone.
    const struct {
        Device* (*make)(Backend);
        bool ok;
    } cases[] = {
        {[](Backend) -> Device* { return new DevKisim; }, true},
        {[](Backend) -> Device* { return new EngineFlagsAnError; }, false},
    };
    for (const auto& c : cases) {
        DeviceRig rig(Backend::KISIM, {0, 1}, c.make);
        ASSERT_TRUE(rig.opened);
        // 16 bytes of card memory into a host page.
        rig.dev->program_pdma(RIG_SLOT, 0, 0x62000000010ull, 0, (unsigned long long)rig.mon.node_page,
                              "reading back 16 bytes of card memory");
        EXPECT_EQ(rig.dev->run_pdma(rig.imp, 1, RIG_SLOT), c.ok);
        // The error has to show twice, in the return value and in the monitor's flag that fails
        // the test.
        EXPECT_EQ(rig.mon.pio_ok, c.ok ? 1u : 0u);
    }
}

TEST(RegisterTransferDeath, ADmaTimeOutEndsTheRunAsAFailure)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The rig supplies the card, monitor and host page, but the transfer runs through a second
    // device whose override loses the start. The wait for completion can then end only by its
    // time-out.
    EXPECT_EXIT(
        {
            DeviceRig rig(Backend::KISIM);
            EngineNeverStarts dev;
            dev.monitor = &rig.mon;
            dev.initialize(RIG_SLOT);
            dev.program_pdma(RIG_SLOT, 0, 0x62000000010ull, 0, (unsigned long long)rig.mon.node_page,
                             "reading back 16 bytes of card memory");
            dev.run_pdma(rig.imp, 1, RIG_SLOT);
        },
        ::testing::ExitedWithCode(1), "");
}

}  // namespace
