// ft_exec on parsed FT files: verdict lines in the card logs, per-document
// failures, the NUMA state of each card and the progress count.
#include <memory>

#include "kisim/ki_node.h"
#include "monitor/ft_shutdown.h"
#include "monitor/ft_yaml.h"
#include "tests/monitor/ft_test_root.h"

namespace {

class Dispatch : public MonitorTest {
protected:
    void SetUp() override
    {
        MonitorTest::SetUp();
        for (int d = 0; d < 2; ++d) {
            models[d] = std::make_unique<Node>(2, "Ref", 0, 0);
            mon.ref_node[d] = models[d].get();
        }
        FtStatus = 1;
    }
    void TearDown() override
    {
        for (int d = 0; d < 2; ++d) {
            if (models[d]->log_file != nullptr)
                std::fclose(models[d]->log_file);
            models[d]->log_file = nullptr;
            mon.ref_node[d] = nullptr;
        }
        FtStatus = 1;
        MonitorTest::TearDown();
    }
    int run(const std::string& yaml)
    {
        mon.parse_doc[0] = yaml_parse(yaml, "ft.yaml");
        mon.parse_slot = -1;
        std::list<std::string> none;
        std::list<std::string> excludes;
        return mon.ft_exec("ft.yaml", none, excludes, 0);
    }
    std::string card_log(int d)
    {
        std::fflush(models[d]->log_file);
        return read_file(ft_card_log_path(d));
    }
    std::unique_ptr<Node> models[2];
};

TEST_F(Dispatch, VerdictLinesAndFailedDocuments)
{
    if (!group_)
        GTEST_SKIP() << "the monitor's file group is not available";
    mon.active_cores = {{0, {0}}};
    const int result = run(
        "- FT_NAME: FT00001_U001\n  FT_MODE: 0\n"
        // MULTI_CORE_ROUND needs SCENARIO/L_NODE0: the document fails alone.
        "- FT_NAME: FT00001_U002\n  FT_MODE: 0003_0000_0000_0000\n  NODE_RUN_MODE: SINGLE_NODE_PARA\n"
        "  CORE_RUN_MODE: MULTI_CORE_ROUND\n"
        // One active core is too few for a master run: OK line, nothing runs.
        "- FT_NAME: FT00001_U003\n  FT_MODE: 0003_0000_0000_0000\n  CORE_RUN_MODE: MASTER_CORE_ROUND\n");
    EXPECT_EQ(result, 1);
    EXPECT_EQ(FtStatus.load(), 0);
    const std::string log = card_log(0);
    EXPECT_NE(log.find("Node0.FT00001_U001 <RESULT: OK >\n"), std::string::npos) << log;
    // The malformed document's failure stands under its name.
    EXPECT_NE(log.find("<TEST_NAME> FT00001_U002 \nPXR: [Error] FT00001_U002: ft.yaml:"), std::string::npos) << log;
    EXPECT_NE(log.find("Node0.FT00001_U002 <RESULT: NG >\n"), std::string::npos) << log;
    EXPECT_NE(log.find(" pxrun Rev 3.71: Sim started at "), std::string::npos) << log;
    EXPECT_NE(log.find("Node0.FT00001_U003 <RESULT: OK >\n"), std::string::npos) << log;
    EXPECT_NE(monitor_log().find("test document 1 of ft.yaml"), std::string::npos) << monitor_log();
    // The last document ran in the single-card parallel mode of the one before.
    EXPECT_TRUE(mon.mode & (1ull << 1));
    // Every test is done: passed over as passed, failed alone, or run.
    EXPECT_EQ(mon.ft_count, 3);
}

TEST_F(Dispatch, EachCardIsJudgedByItsOwnNumaState)
{
    if (!group_)
        GTEST_SKIP() << "the monitor's file group is not available";
    mon.active_cores = {{0, {0}}, {1, {0}}};
    mon.numa[0] = 1;
    // A NUMA-only test: card 0 may run it, card 1 is not in NUMA mode.
    EXPECT_EQ(run("- FT_NAME: FT00002_U001\n  FT_MODE: 0001_0000_0000_0000\n"), 1);
    EXPECT_NE(card_log(0).find("<TEST_NAME> FT00002_U001 \n"), std::string::npos);
    EXPECT_NE(card_log(1).find("Node1.FT00002_U001 <RESULT: OK >\n"), std::string::npos);
    EXPECT_EQ(mon.ft_count, 1);     // one test, for both cards
}

TEST_F(Dispatch, ProgressCountsTheTestsOfTheFile)
{
    if (!group_)
        GTEST_SKIP() << "the monitor's file group is not available";
    mon.active_cores = {{0, {0}}};
    // A master-core mode on a card of one core: each test passes with its
    // OK line and runs nothing.
    std::string yaml;
    for (int i = 1; i <= 5; ++i)
        yaml += "- FT_NAME: FT00003_U00" + std::to_string(i) +
                "\n  FT_MODE: 0003_0000_0000_0000\n  NODE_RUN_MODE: SINGLE_NODE_PARA\n"
                "  CORE_RUN_MODE: MASTER_CORE_ONCE\n";
    testing::internal::CaptureStdout();
    EXPECT_EQ(run(yaml), 1);
    const std::string out = testing::internal::GetCapturedStdout();
    // Five tests: a line for each, the last at 100%.
    EXPECT_EQ(out, "PXR:Function Test running at tq0 : 20% done 1/5.\n"
                   "PXR:Function Test running at tq0 : 40% done 2/5.\n"
                   "PXR:Function Test running at tq0 : 60% done 3/5.\n"
                   "PXR:Function Test running at tq0 : 80% done 4/5.\n"
                   "PXR:Function Test running at tq0 : 100% done 5/5.\n");
    EXPECT_EQ(mon.ft_count, 5);

    // Twenty-two tests: a line about every tenth of them.
    yaml.clear();
    for (int i = 10; i < 32; ++i)
        yaml += "- FT_NAME: FT00003_U0" + std::to_string(i) +
                "\n  FT_MODE: 0003_0000_0000_0000\n  CORE_RUN_MODE: MASTER_CORE_ONCE\n";
    mon.total_ft = mon.ft_count = mon.ft_count2 = 0;
    testing::internal::CaptureStdout();
    EXPECT_EQ(run(yaml), 1);
    const std::string more = testing::internal::GetCapturedStdout();
    EXPECT_EQ(more.substr(0, more.find('\n') + 1), "PXR:Function Test running at tq0 : 9% done 2/22.\n");
    EXPECT_EQ(more.substr(more.find("90%")), "90% done 20/22.\n"
                                             "PXR:Function Test running at tq0 : 100% done 22/22.\n");
}

// The caller checks the interrupt files of test_cores after the file: a
// document that chose no card (it fails: it runs on no core) leaves the
// process's cards there.
TEST_F(Dispatch, ADocumentThatChoseNoCardLeavesTheCardsForTheInterruptCheck)
{
    if (!group_)
        GTEST_SKIP() << "the monitor's file group is not available";
    mon.active_cores = {{0, {0, 1}}};
    EXPECT_EQ(run("- FT_NAME: FT00004_U001\n  FT_MODE: 0003_0000_0000_0000\n"), 0);
    EXPECT_EQ(mon.test_cores, mon.active_cores);
}

// A file that yields no test document fails: a cut or mangled file never
// reads as passed.
TEST_F(Dispatch, AFileWithoutATestDocumentFails)
{
    for (const char* yaml : {"[]\n", "---\n", "~\n", "# nothing\n"}) {
        FtStatus = 1;
        EXPECT_EQ(run(yaml), 0) << yaml;
        EXPECT_EQ(FtStatus.load(), 0) << yaml;
        EXPECT_EQ(mon.ft_count, 0) << yaml;
    }
    if (group_) {
        const std::string log = monitor_log();
        EXPECT_EQ(count(log, "PXR: [Error] ft.yaml holds no test document\n"), 4) << log;
    }
}

// A document without its name or its mode cannot be judged: it fails on
// its own, named by its place in the file, and the file goes on.
TEST_F(Dispatch, DocumentWithoutNameOrModeFailsAlone)
{
    if (!group_)
        GTEST_SKIP() << "the monitor's file group is not available";
    mon.active_cores = {{0, {0}}};
    EXPECT_EQ(run("- FT_MODE: 0003_0000_0000_0000\n"
                  "- FT_NAME: FT00005_U001\n"
                  "- FT_NAME: FT00005_U002\n  FT_MODE: 0\n"),
              1);
    EXPECT_EQ(FtStatus.load(), 0);
    const std::string log = monitor_log();
    EXPECT_NE(log.find("PXR: [Error] test document 0 of ft.yaml: ft.yaml:1: cannot find keyword \"FT_NAME\"\n"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("PXR: [Error] test document 1 of ft.yaml (FT00005_U001): ft.yaml:2: cannot find keyword "
                       "\"FT_MODE\"\n"),
              std::string::npos)
        << log;
    EXPECT_NE(card_log(0).find("Node0.FT00005_U002 <RESULT: OK >\n"), std::string::npos) << card_log(0);
}

}  // namespace
