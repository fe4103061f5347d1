// The model that a card is loaded from takes a test's "EXPD" sections as
// marks only: it learns which registers are read back (and the comparison
// masks), and holds every value as it was cleared, so that no expected
// value reaches the card.
#include <cstring>
#include <memory>
#include <vector>

#include "kisim/ki_exception.h"
#include "kisim/ki_node.h"
#include "monitor/ft_yaml.h"
#include "tests/monitor/ft_test_root.h"

namespace {

constexpr int CORES = 4;

class ExpectedMarks : public MonitorTest {
protected:
    void SetUp() override
    {
        MonitorTest::SetUp();
        imp->control = cnt.get();
        mon.imp_node[0] = imp.get();
        mon.cnt_node[0] = cnt.get();
        mon.test_cores[0] = {0, 1};
        mon.FT_NAME = "FT00003_U000";
        // As the preparation of a run clears them.
        for (Node* n : {imp.get(), cleared.get(), cnt.get()})
            n->clear_svr();
        for (Node* n : {imp.get(), cleared.get()})
            n->cores[1]->user_nonpre->EXS = EXS_STOP;
        cnt->cores[1]->clear_svr(1);
    }
    void TearDown() override
    {
        mon.imp_node[0] = nullptr;
        mon.cnt_node[0] = nullptr;
        MonitorTest::TearDown();
    }
    const YamlNode& parse(const std::string& text)
    {
        files.push_back(yaml_parse(text, "doc"));
        return files.back()[0];
    }
    // True when the model's registers of core 1 and of the card are those of
    // a model only cleared.
    bool holds_cleared_values() const
    {
        const Core& a = *imp->cores[1];
        const Core& b = *cleared->cores[1];
        return std::memcmp(a.user_pre, b.user_pre, sizeof *a.user_pre) == 0 &&
               std::memcmp(a.user_nonpre, b.user_nonpre, sizeof *a.user_nonpre) == 0 &&
               std::memcmp(a.system_protect_pre, b.system_protect_pre, sizeof *a.system_protect_pre) == 0 &&
               std::memcmp(a.system_protect_nonpre, b.system_protect_nonpre, sizeof *a.system_protect_nonpre) == 0 &&
               a.exs_preset == b.exs_preset &&
               std::memcmp(imp->system_common_pre, cleared->system_common_pre, sizeof *imp->system_common_pre) == 0 &&
               std::memcmp(imp->system_common_nonpre, cleared->system_common_nonpre,
                           sizeof *imp->system_common_nonpre) == 0 &&
               imp->intvec_mask == cleared->intvec_mask &&
               std::memcmp(imp->dmaatb_jid, cleared->dmaatb_jid, sizeof imp->dmaatb_jid) == 0 &&
               imp->get_cr(5) == cleared->get_cr(5);
    }

    std::unique_ptr<Node> cnt = std::make_unique<Node>(CORES, "Cnt", 0, 0);
    std::unique_ptr<Node> imp = std::make_unique<Node>(CORES, "Imp", 0, 0);
    std::unique_ptr<Node> cleared = std::make_unique<Node>(CORES, "Cleared", 0, 0);
    std::vector<YamlFile> files;
};

// Every kind of entry: registers of each core record, a long value, mask
// elements (of VM0 too), the comparison masks, and of the card a
// communication register, registers of BAR4, the page-size word of the
// PCIATB and DMA entries of both engines.
TEST_F(ExpectedMarks, ExpectedSectionsMarkWithoutStoringAValue)
{
    const YamlNode& core = parse(
        "CORE_SVR:\n"
        "  EXPD:\n"
        "    SR05: 0000000000001234_0000000000005678\n"
        "    PSW: '100'\n"
        "    EXS: ffff_ffff_ffff_ffff\n"
        "    VM00_003: '0'\n"
        "    VM03_017: '1'\n"
        "    CRD01: '8000_0000_0000_0001'\n"
        "    JIDR: '9'\n"
        "    EXSRAR: '0000F90000000007'\n"
        "    PSW_MASK: '0'\n"
        "    EXS_MASK: '3'\n");
    const YamlNode& card = parse(
        "NODE_SVR:\n"
        "  EXPD:\n"
        "    P_CR0005: '1234'\n"
        "    STM: '777'\n"
        "    INTVEC0: '5'\n"
        "    PCIATBA: '0'\n"
        "    P_DMA_DSCR_005: ['e', '1', '2', '3']\n"
        "    P_DMA_CTL: ['1', '0']\n"
        "    DMA_DSCR_H01_006: ['e', '1', '2', '3']\n");
    mon.dma_idle[0] = 1;
    ASSERT_EQ(mon.init_core_svr(imp->cores[1], core, "EXPD", SvrLoad::MarksOnly), 1);
    ASSERT_EQ(mon.init_node_svr(imp.get(), card, "EXPD", SvrLoad::MarksOnly), 1);
    // The PCIATB's page-size word that every load sets: 64 MiB pages.
    cleared->system_common_pre->PCIATBA = 1;
    EXPECT_TRUE(holds_cleared_values());

    // What the comparison needs: the marks of the expected registers ...
    const Core& k = *cnt->cores[1];
    EXPECT_EQ(k.user_pre->SR[5], 1u);
    EXPECT_EQ(k.user_pre->SR[6], 1u);
    EXPECT_EQ(k.user_pre->PSW, 1u);
    EXPECT_EQ(k.user_nonpre->EXS, 1u);
    EXPECT_EQ(k.user_pre->VM[0][0], 1ull << (63 - 3));
    EXPECT_EQ(k.user_pre->VM[3][0], 1ull << (63 - 17));
    EXPECT_EQ(k.system_protect_pre->CRD[1], 1u);
    EXPECT_EQ(k.system_protect_nonpre->JIDR, 1u);
    const system_common_reg_nonpre_t& n = *cnt->system_common_nonpre;
    EXPECT_EQ(n.STM, 1u);
    EXPECT_EQ(n.INTVEC[0], 1u);
    EXPECT_EQ(n.DMADESP[5][0], 1u);
    EXPECT_EQ(n.DMACTLP[0], 1u);
    EXPECT_EQ(n.DMADES.desc[2 * 1 + 0][6][3], 1u);
    EXPECT_EQ(cnt->system_common_pre->CR[0].reg[5], 1u);
    EXPECT_EQ(cnt->system_common_pre->PCIATBA, 3u);     // always written, read back when expected
    EXPECT_EQ(mon.dma_idle[0], 0u);                      // the named descriptors are waited for
    // ... and the comparison masks, which reach no card.
    EXPECT_EQ(imp->cores[1]->psw_compare_mask, 0u);
    EXPECT_EQ(imp->cores[1]->exs_compare_mask, 3u);

    // INIT then gives its values; where it gives a mask, that one counts.
    const YamlNode& init = parse("CORE_SVR:\n  INIT: {SR05: '42', PSW_MASK: 'ff'}\n"
                                 "NODE_SVR:\n  INIT: {P_CR0005: '43'}\n");
    ASSERT_EQ(mon.init_core_svr(imp->cores[1], init, "INIT"), 1);
    ASSERT_EQ(mon.init_node_svr(imp.get(), init, "INIT"), 1);
    EXPECT_EQ(imp->cores[1]->user_pre->SR[5], 0x42u);
    EXPECT_EQ(imp->cores[1]->user_pre->SR[6], 0u);
    EXPECT_EQ(k.user_pre->SR[5], 3u);
    EXPECT_EQ(imp->get_cr(5), 0x43);
    EXPECT_EQ(imp->cores[1]->psw_compare_mask, 0xFFu);
    EXPECT_EQ(imp->cores[1]->exs_compare_mask, 3u);
}

// A bad entry of an expected section is refused as in the load of its
// values.
TEST_F(ExpectedMarks, BadEntriesAreRefusedAlike)
{
    // EXS_INIT, INTVEC_MASK and DMAATB_JID<n> set what nothing reads back.
    for (const char* entry : {"SR64: '1'", "SR05: 'xyz'", "PSW: '1;>=,ufix,8B'", "EXS_INIT: '2'"}) {
        const YamlNode& core = parse(std::string("CORE_SVR:\n  EXPD:\n    ") + entry + "\n");
        EXPECT_EQ(mon.init_core_svr(imp->cores[1], core, "EXPD", SvrLoad::MarksOnly), -1) << entry;
        EXPECT_EQ(mon.init_core_svr(cleared->cores[1], core, "EXPD"), -1) << entry;
    }
    for (const char* entry : {"P_CR1024: '1'", "STM: 'xyz'", "P_DMA_DSCR_005: ['1', '2']", "INTVEC_MASK: '0'",
                              "DMAATB_JID03: '7'"}) {
        const YamlNode& card = parse(std::string("NODE_SVR:\n  EXPD:\n    ") + entry + "\n");
        EXPECT_EQ(mon.init_node_svr(imp.get(), card, "EXPD", SvrLoad::MarksOnly), -1) << entry;
    }
}

}  // namespace
