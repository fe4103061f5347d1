// The register name map and the register lists, checked against the
// simulator's register records: a value written at a name's offset of a
// card placed over our own window buffers must come back through the typed
// accessor of that register.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "device/device.h"
#include "device/device_svr_map.h"
#include "kisim/ki_core.h"
#include "kisim/ki_node.h"
#include "kisim/ki_regs.h"
#include "kisim/kisim.h"
#include "monitor/ft_mon.h"
#include "monitor/ft_util.h"
#include "tests/device/placed_card.h"
#include "tests/device/sandbox_fixture.h"

namespace {

struct OffsetCase {
    const char* name;
    int core;
    unsigned offset;
};

// The card's own placement of registers, and the names whose rule order
// decides where they go.
const OffsetCase EDGES[] = {
    {"EXS", 3, 0x30000},
    {"EXSRAR", 3, 0x31000},
    {"JIDR07", 3, 0x34020},         // the number is not used
    {"DIDR99", 2, 0x24028},
    {"HCR", 1, 0x11100},
    {"SR05", 2, 0x201428},
    {"VR63_255", 0, 0x5FFF8},
    {"VM15_3", 0, 0x19F8},
    {"DMACTL35_1", 0, 0x261018},
    {"DMAJIDR35", 0, 0x261028},
    {"DMADES35_127_3", 0, 0x233FF8},
    {"DMADESP_127_3", 0, 0x208FF8},  // not a user descriptor
    {"DMADESP_000_0", 5, 0x208000},
    {"DMACTLP_0", 0, 0x20A000},      // not a user DMA control
    {"DMACTLP_1", 0, 0x20A008},
    {"P_CR1023", 0, 0x211F0F8},
    {"P_CR0032", 0, 0x2101000},
    {"P_CR01_02", 0, 0x2100008},     // the single-number rule takes it
    {"PCIATB2047", 0, 0x2003FF8},
    {"PCIATB0000", 7, 0x2000000},
    {"PCIATBA", 0, 0x2010000},       // no number: not a PCIATB entry
    {"DMAATB255_255", 0, 0x20BFFF8},
    {"DMAATBD255", 0, 0x20C07F8},
    {"DMAATB_JID07", 0, 0x222020},
    {"PMCR0", 1, 0x101040},          // not PMC
    {"PMCR3", 0, 0x1058},
    {"PMC20", 0, 0xA8},
    {"ATBD05", 1, 0x190028},         // not an ATB entry
    {"ATB31_255", 17, 0x118FFF8},
    {"CRD03", 1, 0x190118},
    {"TMP_ICE", 2, 0x2000B0},
    {"USRCC", 17, 0x1100000},
    {"PVL16", 0, 0x1068},
    {"ICE", 0, 0x1018},
    {"IC", 0, 0x1010},
    {"STM", 9, 0x200000},
    {"SYNC", 0, 0x200008},
    {"PCIRCVSYC", 0, 0x200400},
    {"CPMMR31", 0, 0x2010F8},
    {"PCISYMR3", 0, 0x270098},
    {"PCIEXC1", 0, 0x202408},
    // Numbers are read as scanf reads them: blanks before a number and a sign.
    {"SR 5", 2, 0x201428},
    {"PMCR+3", 0, 0x1058},
};

// Below a root of its own: the map's messages reach the monitor log.
class SvrMapTest : public SandboxTest {
protected:
    SvrMapTest() { dev.monitor = &mon; }
    FT_Monitor mon;
    Device dev;
};

TEST_F(SvrMapTest, EdgeOffsets)
{
    for (const OffsetCase& c : EDGES)
        EXPECT_EQ(dev.get_svr_base_addr(c.name, c.core), c.offset) << c.name << " core " << c.core;
}

TEST_F(SvrMapTest, UnknownNamesAreReportedAndKnownToBeUnknown)
{
    for (const char* name : {"SR", "FOO", "", "EXS0", "ICX", "VR05", "PCIATB", "DMADES01_002"}) {
        testing::internal::CaptureStdout();
        EXPECT_EQ(dev.get_svr_base_addr(name, 0), 0u) << name;
        EXPECT_EQ(testing::internal::GetCapturedStdout(),
                  std::string("PXR: [Error] cannot translate ") + name + " to GS addr.\n");
        unsigned offset = 1;
        EXPECT_FALSE(svr_lookup(name, 0, &offset, nullptr)) << name;
    }
}

TEST_F(SvrMapTest, ListCountsAndOrder)
{
    struct ListCase {
        bool node;
        unsigned kind;
        size_t count;
        const char* first;
        const char* last;
    };
    const ListCase cases[] = {
        {false, 2, 16552, "USRCC", "CRD03"},
        {false, 4, 4, "HCR", "DIDR05"},
        {true, 2, 1025, "PCIATBA", "P_CR1023"},
        {true, 4, 19302, "STM", "DMADESP_127_3"},
    };
    for (const ListCase& c : cases) {
        std::vector<std::string> list;
        if (c.node)
            Device::make_nodesvr_list(list, 0, c.kind);
        else
            Device::make_svr_list(list, 5, c.kind);
        ASSERT_EQ(list.size(), c.count) << c.kind;
        EXPECT_EQ(list.front(), c.first);
        EXPECT_EQ(list.back(), c.last);
    }
    // Fixed names go in front of what the list holds, generated ones after.
    std::vector<std::string> list = {"HELD"};
    Device::make_svr_list(list, 0, 4);
    EXPECT_EQ(list, (std::vector<std::string>{"HCR", "EXSRAR", "HELD", "JIDR00", "DIDR00"}));
    for (unsigned kind : {0u, 1u, 3u, 5u}) {
        std::vector<std::string> untouched = {"HELD"};
        Device::make_svr_list(untouched, 0, kind);
        Device::make_nodesvr_list(untouched, 0, kind);
        EXPECT_EQ(untouched.size(), 1u);
    }
}

// The register of a name read through the simulator's typed accessors and
// record fields, by a reading of the names of its own.
data_t typed_read(Node& n, int c, const std::string& name)
{
    Core* core = kisim_get_core(&n, unsigned(c));
    const user_reg_pre_t& u = *core->user_pre;
    const system_protect_reg_nonpre_t& pn = *core->system_protect_nonpre;
    const system_common_reg_nonpre_t& cn = *n.system_common_nonpre;
    const char* s = name.c_str();
    int a, b, d;
    static const std::map<std::string, tq_s_regs> SREGS = {
        {"USRCC", TQ_USRCC}, {"PSW", TQ_PSW}, {"IC", TQ_IC},   {"ICE", TQ_ICE},   {"VIXR", TQ_VIXR},
        {"VL", TQ_VL},       {"SAR", TQ_SAR}, {"PMMR", TQ_PMMR}, {"PMCR0", TQ_PMCR0},
    };
    if (auto it = SREGS.find(name); it != SREGS.end())
        return kisim_core_sreg_get(core, it->second);
    if (name == "TMP_ICE") return u.TMP_ICE;
    if (name == "PVL32") return u.PVL32;
    if (name == "PVL16") return u.PVL16;
    if (name == "HCR") return pn.HCR;
    if (name == "EXSRAR") return pn.EXSRAR;
    if (name.rfind("JIDR", 0) == 0) return pn.JIDR;
    if (name.rfind("DIDR", 0) == 0) return pn.DIDR;
    if (name == "PCIATBA") return n.system_common_pre->PCIATBA;
    if (name == "STM") return cn.STM;
    if (name == "SYNC") return cn.SYNC;
    if (name == "TPHBP") return cn.TPHBP;
    if (name == "PCIRCVSYC") return cn.PCIRCVSYC;
    if (std::sscanf(s, "PMCR%d", &a) == 1) return kisim_core_sreg_get(core, tq_s_regs(TQ_PMCR0 + a));
    if (std::sscanf(s, "PMC%d", &a) == 1) return kisim_core_sreg_get(core, tq_s_regs(TQ_PMC00 + a));
    if (std::sscanf(s, "SR%d", &a) == 1) return kisim_core_sreg_get(core, tq_s_regs(TQ_SR00 + a));
    if (std::sscanf(s, "VR%d_%d", &a, &b) == 2) return kisim_core_vreg_get(core, TQ_VR, a, b);
    if (std::sscanf(s, "VM%d_%d", &a, &b) == 2) return kisim_core_vreg_get(core, TQ_VMR, a, b);
    if (std::sscanf(s, "CRD%d", &a) == 1) return kisim_core_sysreg_get(core, tq_sys_regs(TQ_CRD00 + a));
    if (std::sscanf(s, "P_CR%d", &a) == 1) return data_t(n.get_cr(a));
    if (std::sscanf(s, "DMAJIDR%d", &a) == 1) return cn.UDMA[a / 2].DMAJIDR[a % 2];
    if (std::sscanf(s, "DMADESP_%d_%d", &a, &b) == 2) return cn.DMADESP[a][b];
    if (std::sscanf(s, "DMADES%d_%d_%d", &a, &b, &d) == 3) return cn.DMADES.desc[a][b][d];
    if (std::sscanf(s, "TPHT%d", &a) == 1) return cn.TPHT[a];
    if (std::sscanf(s, "CPMC%d", &a) == 1) return cn.CPMC[a];
    if (std::sscanf(s, "CPMMR%d", &a) == 1) return cn.CPMMR[a];
    if (std::sscanf(s, "PCISYAR%d", &a) == 1) return cn.PCISYAR[a];
    if (std::sscanf(s, "PCISYMR%d", &a) == 1) return cn.PCISYMR[a];
    if (std::sscanf(s, "INTVEC%d", &a) == 1) return cn.INTVEC[a];
    if (std::sscanf(s, "PCIEXC%d", &a) == 1) return cn.PCIEXC[a];
    ADD_FAILURE() << "no typed reading of " << name;
    return 0;
}

// Every name of a list: its offset lies in the list's window, no two names
// share one, and a value placed there is the register's value.
void check_list(PlacedCard& card, int core, unsigned kind, const std::vector<std::string>& list)
{
    unsigned char* base = kind == 2 ? card.bar2 : card.bar4;
    const unsigned long long length = kind == 2 ? BAR2_SIZE : BAR4_SIZE;
    std::set<unsigned> seen;
    data_t value = 0x0123456789ABCDEFull;
    for (const std::string& name : list) {
        unsigned offset = 0, bar = 0;
        ASSERT_TRUE(svr_lookup(name.c_str(), core, &offset, &bar)) << name;
        EXPECT_EQ(bar, kind) << name;
        ASSERT_LE(offset + 8ull, length) << name;
        EXPECT_TRUE(seen.insert(offset).second) << name << " shares its offset";
        value = value * 6364136223846793005ull + 1442695040888963407ull;
        data_t& word = *reinterpret_cast<data_t*>(base + offset);
        word = value;
        EXPECT_EQ(typed_read(*card.node, core, name), value) << name;
        word = 0;
    }
}

TEST(SvrMapCard, EveryListedNameIsItsRegister)
{
    PlacedCard card;
    for (int core : {3, 17}) {
        for (unsigned kind : {2u, 4u}) {
            std::vector<std::string> list;
            Device::make_svr_list(list, core, kind);
            check_list(card, core, kind, list);
        }
    }
    for (unsigned kind : {2u, 4u}) {
        std::vector<std::string> list;
        Device::make_nodesvr_list(list, 0, kind);
        check_list(card, 0, kind, list);
    }
}

}  // namespace
