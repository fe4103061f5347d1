// A card that cannot be opened: the test fails on it, nothing is compared
// against models that were never loaded from a card, and nothing is left
// open.
#include <gtest/gtest.h>

#include <memory>

#include "ft_test_root.h"
#include "kisim/ki_node.h"
#include "monitor/ft_shutdown.h"
#include "monitor/ft_yaml.h"

namespace {

class UnopenableCard : public MonitorTest {
protected:
    void SetUp() override
    {
        MonitorTest::SetUp();
        for (auto* m : {&ref, &imp, &cnt}) {
            m->reset(new Node(MAX_CARD_CORES, "Exp", 0, 0));
            (*m)->mem->allocate_fixed_mem(0, 1ull << 30);
        }
        ref->control = imp->control = cnt.get();
        mon.ref_node[0] = ref.get();
        mon.imp_node[0] = imp.get();
        mon.cnt_node[0] = cnt.get();
        mon.mem_size[0] = 1ull << 30;
        mon.test_cores = {{0, {0}}};
        mon.pio_ok = 1;
        // No device node exists below the test's root.
        write_file(ft_status_file_path(0), "STATE=RUN\n");
        FtStatus = 1;
    }
    void TearDown() override
    {
        mon.ref_node[0] = mon.imp_node[0] = mon.cnt_node[0] = nullptr;
        FtStatus = 1;
        MonitorTest::TearDown();
    }

    std::unique_ptr<Node> ref, imp, cnt;
    const std::string scenario = "SCENARIO:\n"
                                 "  L_NODE0:\n"
                                 "    L_CORE0:\n"
                                 "      CORE_SVR: {INIT: {IC: '1000'}}\n"
                                 "      L_TQMEM_INST: ['3f00000000000000']\n";
    YamlFile doc = yaml_parse(scenario, "doc");
};

TEST_F(UnopenableCard, ParallelRunFailsTheCard)
{
    EXPECT_EQ(mon.do_test(doc[0]), 0);
    EXPECT_EQ(FtStatus, 0);
    EXPECT_NE(read_file(ft_status_file_path(0)).find("STATE=RUNB"), std::string::npos);
}

TEST_F(UnopenableCard, SerialRunFailsTheCard)
{
    mon.mode |= mode_bit(MODE_BIT_SINGLE_CORE_ONCE);
    EXPECT_EQ(mon.do_seri_test(doc[0]), -1);
    EXPECT_EQ(FtStatus, 0);
    EXPECT_NE(read_file(ft_status_file_path(0)).find("STATE=RUNB"), std::string::npos);
    EXPECT_EQ(mon.reserve_node[0][0], nullptr);
}

// The document's result is a failure (0), never the serial run's -1, which
// a catalog run would take for a stop request.
TEST_F(UnopenableCard, DocumentOfASerialRunFails)
{
    mon.active_cores = {{0, {0}}};
    for (const std::string core_mode : {"SINGLE_CORE_SERI", "SINGLE_CORE_ONCE"}) {
        const YamlFile serial = yaml_parse("CORE_RUN_MODE: " + core_mode + "\n" + scenario, "doc");
        mon.test_cores = {{0, {0}}};
        FtStatus = 1;
        EXPECT_EQ(mon.do_core_test(serial[0], {0}), 0) << core_mode;
        EXPECT_EQ(FtStatus, 0) << core_mode;
    }
}

}  // namespace
