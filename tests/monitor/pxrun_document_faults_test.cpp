// Faulty test documents run end to end: each faulty test fails with a line
// naming the test, and the rest of the FT file still runs.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "pxrun_sandbox.h"

namespace {

using namespace pxrun_test;

class PxrunFaults : public Sandbox {
protected:
    // Core 0 sets SR01 to 5 and stops; the expected state says so.
    static std::string stopping_core(const std::string& extra = "")
    {
        return core_zero_keeping_sr01(STOP_AT_ONCE) + extra;
    }
    // A document of core 0 with its scenario's "HOST" section.
    static std::string with_host(const std::string& name, const std::string& host)
    {
        return node_document(name, "SINGLE_CORE_ONCE", stopping_core()) + "    HOST:\n" + host;
    }
};

TEST_F(PxrunFaults, FaultyHostPioListsFailTheirTests)
{
    sandbox("1", "0x1", "1");
    const std::string yaml =
        // An "expd" element with fewer units than its data element.
        with_host("FT00050_U000", "      UIO_EXT: [{addr: '200000', operation: fad,\n"
                                  "                 data: ['0000000000000001_0000000000000002'], expd: ['5']}]\n") +
        // A loop far longer than the test's wait.
        with_host("FT00050_U001", "      UIO: ['LOOP 4294967295', 'w 01 8 200000 8 1', 'LOOP END']\n") +
        with_host("FT00050_U002", "      UIO: 'w 01 8 200000 8 1'\n") +
        node_document("FT00050_U003", "SINGLE_CORE_ONCE", stopping_core());
    install_ft("FT00050", yaml);
    ASSERT_EQ(finish(start({"-a", catalog("FT00050_U000\nFT00050_U001\nFT00050_U002\nFT00050_U003\n"), "-w", "1"})),
              0);
    const std::string out = output();
    EXPECT_NE(out.find("  TQ0: ERROR\n"), std::string::npos) << out;
    // Each with the line of what it refuses.
    const auto at = [&](const std::string& test, const std::string& text) {
        return "PXR: [Error] " + test + ": " + ft_ft_dir() + "FT00050.orv:" +
               std::to_string(line_of(yaml, text, yaml.find("FT_NAME: " + test))) + ": ";
    };
    EXPECT_NE(out.find(at("FT00050_U000", "data: ['0000000000000001") + "HOST UIO_EXT entry 0: element 0 of \"expd\""),
              std::string::npos)
        << out;
    EXPECT_NE(out.find(at("FT00050_U001", "UIO: ['LOOP") + "HOST UIO stopped before line"), std::string::npos) << out;
    EXPECT_NE(out.find(at("FT00050_U002", "UIO: 'w") + "HOST UIO holds a scalar where a list belongs\n"),
              std::string::npos)
        << out;
    const std::string log = card_log(0);
    for (const char* line : {"Node0.Core0.FT00050_U000 <RESULT: NG>\n", "Node0.Core0.FT00050_U001 <RESULT: NG>\n",
                             "Node0.Core0.FT00050_U002 <RESULT: NG>\n", "Node0.Core0.FT00050_U003 <RESULT: OK>\n"})
        EXPECT_NE(log.find(line), std::string::npos) << line << log;
}

// Malformed lines inside a long host PIO loop are reported once each,
// naming the test and the line; the rounds after do not repeat them, and
// the test fails.
TEST_F(PxrunFaults, MalformedLinesOfAPioLoopAreReportedOnce)
{
    sandbox("1", "0x1", "1");
    const std::string yaml = with_host("FT00055_U000", "      UIO: ['LOOP 4294967295', 'LOOP x', 'r 01 8 8700108 8 0', "
                                                       "'LOOP END']\n") +
                             node_document("FT00055_U001", "SINGLE_CORE_ONCE", stopping_core());
    install_ft("FT00055", yaml);
    ASSERT_EQ(finish(start({"-a", catalog("FT00055_U000\nFT00055_U001\n"), "-w", "2"})), 0);
    const std::string log = card_log(0);
    const std::string place = ft_ft_dir() + "FT00055.orv:" + std::to_string(line_of(yaml, "UIO: ['LOOP")) + ": ";
    for (const std::string what : {"bad LOOP count: \"LOOP x\"\n",
                                   "8 bytes at 8700108 lie outside the card-memory window (bar01), whose offsets run "
                                   "below 0x8000000: \"r 01 8 8700108 8 0\"\n"}) {
        const std::string line = "PXR: [Error] FT00055_U000: " + place + "HOST UIO " + what;
        EXPECT_EQ(count(output(), line), 1) << line << output().substr(0, 4000);
        EXPECT_EQ(count(monitor_log(), line), 1) << line << monitor_log().substr(0, 4000);
        EXPECT_EQ(count(log, "UIO_ERROR : " + what), 1) << what << log.substr(0, 4000);
    }
    for (const char* verdict : {"Node0.Core0.FT00055_U000 <RESULT: NG>\n", "Node0.Core0.FT00055_U001 <RESULT: OK>\n"})
        EXPECT_NE(log.find(verdict), std::string::npos) << verdict << log.substr(0, 4000);
}

// A run-mode text that names no mode runs what the modes already set say,
// and says why on standard output, in the monitor log and under the test in
// the card log; a test that then runs on no core fails.
TEST_F(PxrunFaults, UnknownRunModesAreNamed)
{
    sandbox("1", "0x1", "1");
    std::string carried = node_document("FT00054_U001", "SINGLE_CORE_ONCE", stopping_core());
    carried.replace(carried.find("SINGLE_NODE_PARA"), 16, "SINGLE_NODE_PAR");
    install_ft("FT00054", node_document("FT00054_U000", "SINGLE_CORE_PAR", stopping_core()) + carried);
    ASSERT_EQ(finish(start({"-a", catalog("FT00054_U000\nFT00054_U001\n")})), 0);
    const std::string core_warning =
        "PXR: [Warning] FT00054_U000: CORE_RUN_MODE \"SINGLE_CORE_PAR\" is no run mode: no core runs the test\n";
    const std::string node_warning =
        "PXR: [Warning] FT00054_U001: NODE_RUN_MODE \"SINGLE_NODE_PAR\" is no run mode: it sets no card mode\n";
    const std::string log = card_log(0);
    for (const std::string& warning : {core_warning, node_warning}) {
        EXPECT_EQ(count(output(), warning), 1) << output();
        EXPECT_EQ(count(monitor_log(), warning), 1) << monitor_log();
        EXPECT_EQ(count(log, warning), 1) << log;
    }
    const std::string error = "PXR: [Error] FT00054_U000: " + ft_ft_dir() +
                              "FT00054.orv:4: runs on no core: CORE_RUN_MODE \"SINGLE_CORE_PAR\" is no run mode\n";
    EXPECT_EQ(count(output(), error), 1) << output();
    EXPECT_EQ(count(monitor_log(), error), 1) << monitor_log();
    EXPECT_NE(log.find("<TEST_NAME> FT00054_U000 \n" + core_warning + error + "Node0.FT00054_U000 <RESULT: NG >\n" +
                       "\n<TEST_NAME> FT00054_U001 \n"),
              std::string::npos) << log;
    EXPECT_NE(output().find("  TQ0: ERROR\n"), std::string::npos) << output();
    // The card mode of the document before still holds.
    EXPECT_NE(log.find("Node0.Core0.FT00054_U001 <RESULT: OK>\n"), std::string::npos) << log;
}

// A core's data image that cannot be written fails the test in the serial
// and in the parallel run.
TEST_F(PxrunFaults, MalformedCoreImageFailsTheTest)
{
    sandbox("1", "0x3", "1");
    const std::string image = "        L_TQMEM:\n"
                              "          INIT: [{addr: '<00300100>', size: 'C', byte: '8', "
                              "data: ['1111_1111_1111_1111']}]\n";
    install_ft("FT00051", node_document("FT00051_U000", "SINGLE_CORE_ONCE", stopping_core(image)) +
                              node_document("FT00051_U002", "SINGLE_CORE_PARA", stopping_core(image)) +
                              node_document("FT00051_U003", "SINGLE_CORE_PARA", stopping_core()));
    ASSERT_EQ(finish(start({"-a", catalog("FT00051_U000\nFT00051_U002\nFT00051_U003\n")})), 0);
    EXPECT_NE(output().find("  TQ0: ERROR\n"), std::string::npos) << output();
    const std::string log = card_log(0);
    EXPECT_EQ(count(log, "Node0.Core0.FT00051_U000 <RESULT: NG>\n"), 1) << log;
    EXPECT_EQ(count(log, "FT00051_U002 <RESULT: NG>\n"), 2) << log;
    EXPECT_EQ(count(log, "FT00051_U003 <RESULT: OK>\n"), 2) << log;
}

// A register that does not exist, in the initial or the expected state of
// a core or of the card, fails the test on every core it ran on, in the
// parallel and in the serial run.
TEST_F(PxrunFaults, RegistersThatDoNotExistFailTheTest)
{
    sandbox("1", "0x3", "1");
    auto with = [](std::string core, const std::string& entry, const std::string& into) {
        core.insert(core.find(into) + into.size(), entry);
        return core;
    };
    const std::string init = with(stopping_core(), ", SR64: '1'", "INIT: {IC: '1000'");
    const std::string expd = with(stopping_core(), ", SR64: '1'", "EXPD: {SR01: '5'");
    const std::string card_init = "      NODE_SVR: {INIT: {CPMC256: '1'}}\n" + stopping_core();
    const std::string card_expd = "      NODE_SVR: {EXPD: {CPMC256: '1'}}\n" + stopping_core();
    std::string documents, lines;
    int unit = 0;
    for (const char* mode : {"SINGLE_CORE_PARA", "SINGLE_CORE_SERI"})
        for (const std::string& node : {init, expd, card_init, card_expd, stopping_core()}) {
            const std::string name = "FT00053_U00" + std::to_string(unit++);
            documents += node_document(name, mode, node);
            lines += name + "\n";
        }
    install_ft("FT00053", documents);
    ASSERT_EQ(finish(start({"-a", catalog(lines)})), 0);
    const std::string out = output();
    EXPECT_NE(out.find("  TQ0: ERROR\n"), std::string::npos) << out;
    // The name's place: the line of the name in the test's document.
    const auto error = [&](const std::string& test, const std::string& name, const std::string& what) {
        const int line = line_of(documents, name, documents.find("FT_NAME: " + test));
        return "PXR: [Error] " + test + ": " + ft_ft_dir() + "FT00053.orv:" + std::to_string(line) + ": " + what +
               " " + name + " names no register of the " + (what[0] == 'C' ? "core" : "card") + "\n";
    };
    for (const std::string& e : {error("FT00053_U000", "SR64", "CORE_SVR INIT"),
                                 error("FT00053_U001", "SR64", "CORE_SVR EXPD"),
                                 error("FT00053_U002", "CPMC256", "NODE_SVR INIT"),
                                 error("FT00053_U008", "CPMC256", "NODE_SVR EXPD")})
        EXPECT_EQ(count(out, e), 1) << e << "\n" << out;
    const std::string log = card_log(0);
    for (int u = 0; u < unit; ++u) {
        const std::string name = "FT00053_U00" + std::to_string(u);
        const bool clean = u == 4 || u == 9;
        EXPECT_EQ(count(log, name + " <RESULT: NG>"), clean ? 0 : 2) << name << "\n" << log;
        EXPECT_EQ(count(log, name + " <RESULT: OK>"), clean ? 2 : 0) << name << "\n" << log;
    }
}

// In the single-core parallel run each core's card memory lies 256 MiB
// above the one before: on a card of 1 GiB the fifth core's copy of a card
// image lies beyond the memory. The copy is refused and the test fails.
TEST_F(PxrunFaults, CardImageThatCannotBeWrittenFailsTheTest)
{
    sandbox("1", "0x1f", "1");
    const std::string image = "      P_TQMEM:\n"
                              "        INIT: [{addr: '100000', size: '8', byte: '8', data: ['0000000000000064']}]\n";
    const std::string yaml = node_document("FT00054_U000", "SINGLE_CORE_PARA", image + stopping_core());
    install_ft("FT00054", yaml);
    ASSERT_EQ(finish(start({"-a", catalog("FT00054_U000\n")})), 0);
    const std::string out = output();
    EXPECT_EQ(count(out, "PXR: [Error] FT00054_U000: " + ft_ft_dir() + "FT00054.orv:" +
                             std::to_string(line_of(yaml, "INIT: [")) +
                             ": P_TQMEM entry 0 addr \"100000\": the image runs past the end of the card memory at "
                             "0x40000000 (in the single-core parallel run each core's copy lies 256 MiB x its number "
                             "higher)\n"),
              1)
        << out;
    EXPECT_NE(out.find("  TQ0: ERROR\n"), std::string::npos) << out;
    EXPECT_EQ(count(card_log(0), "FT00054_U000 <RESULT: NG>\n"), 5) << card_log(0);
}

// Register sections and core sections of the wrong kind fail the test with a
// line naming it, the place and the key, once, in the serial and in the
// parallel run.
TEST_F(PxrunFaults, SectionsOfTheWrongKindFailTheTest)
{
    sandbox("1", "0x1", "1");
    std::string expected_as_list = stopping_core();
    const std::string expd = "EXPD: {SR01: '5'}";
    expected_as_list.replace(expected_as_list.find(expd), expd.size(), "EXPD: [{SR01: '6'}]");
    const std::string core_as_list = "      L_CORE0: [{CORE_SVR: {INIT: {IC: '1000'}}}]\n";
    std::string node_as_list = node_document("FT00052_U006", "MULTI_CORE_ONCE", "");
    node_as_list.replace(node_as_list.find("L_NODE0:\n"), 9, "L_NODE0: [1]\n");
    const std::string yaml = node_document("FT00052_U000", "SINGLE_CORE_ONCE", expected_as_list) +
                             node_document("FT00052_U002", "SINGLE_CORE_ONCE",
                                           "      NODE_SVR: {INIT: [{STM: '1'}]}\n" + stopping_core()) +
                             node_document("FT00052_U003", "SINGLE_CORE_ONCE", core_as_list) +
                             node_document("FT00052_U004", "SINGLE_CORE_PARA", core_as_list) +
                             node_document("FT00052_U005", "SINGLE_CORE_ONCE", stopping_core()) + node_as_list;
    install_ft("FT00052", yaml);
    ASSERT_EQ(finish(start({"-a", catalog("FT00052_U000\nFT00052_U002\nFT00052_U003\nFT00052_U004\nFT00052_U005\n"
                                          "FT00052_U006\n")})),
              0);
    const std::string out = output();
    EXPECT_NE(out.find("  TQ0: ERROR\n"), std::string::npos) << out;
    const auto error = [&](const std::string& test, const std::string& at, const std::string& what) {
        return "PXR: [Error] " + test + ": " + ft_ft_dir() + "FT00052.orv:" +
               std::to_string(line_of(yaml, at, yaml.find("FT_NAME: " + test))) + ": " + what + "\n";
    };
    for (const std::string& e : {error("FT00052_U000", "EXPD: [", "CORE_SVR EXPD holds a list where a map belongs"),
                                 error("FT00052_U002", "INIT: [", "NODE_SVR INIT holds a list where a map belongs"),
                                 error("FT00052_U003", "L_CORE0: [", "L_NODE0 L_CORE0 holds a list where a map belongs"),
                                 error("FT00052_U004", "L_CORE0: [", "L_NODE0 L_CORE0 holds a list where a map belongs")}) {
        EXPECT_EQ(count(out, e), 1) << e << out;
        EXPECT_EQ(count(monitor_log(), e), 1) << e << monitor_log();
        EXPECT_EQ(count(card_log(0), e), 1) << e << card_log(0);
    }
    EXPECT_NE(out.find("L_NODE0 holds a list where a map belongs"), std::string::npos) << out;
    const std::string log = card_log(0);
    for (const char* line : {"Node0.Core0.FT00052_U000 <RESULT: NG>\n", "Node0.Core0.FT00052_U002 <RESULT: NG>\n",
                             "Node0.Core0.FT00052_U003 <RESULT: NG>\n", "Node0.Core0.FT00052_U004 <RESULT: NG>\n",
                             "Node0.Core0.FT00052_U005 <RESULT: OK>\n"})
        EXPECT_NE(log.find(line), std::string::npos) << line << log;
    // The multi-core test fails as a document, not passed over as a test a
    // card of one core cannot run.
    EXPECT_NE(log.find("Node0.FT00052_U006 <RESULT: NG >\n"), std::string::npos) << log;
    EXPECT_EQ(log.find("FT00052_U006 <RESULT: OK"), std::string::npos) << log;
}

// A test that runs on no core, or whose core section no core of its run
// uses, compares nothing of what it expects: it fails under its name, with
// the place in the FT file that says why, and the next test still runs.
// Each case runs in a card process of its own, where no earlier test has
// set a run mode.
TEST_F(PxrunFaults, TestsThatRunOnNoCoreFail)
{
    sandbox("1", "0xf", "1");
    const std::string head = "- FT_NAME: FT00060_U000\n  FT_MODE: 0013_0000_0000_0000\n";
    auto with_core = [](std::string core, const std::string& key) {
        core.replace(core.find("L_CORE0"), 7, key);
        return core;
    };
    const struct {
        const char* what;
        std::string yaml;
        std::string error;      // after "PXR: [Error] FT00060_U000: <FT file>:"
    } cases[] = {
        {"a document cut short after its mode", head,
         "1: runs on no core: it has no NODE_RUN_MODE, and no earlier test of this card process gave one"},
        {"no core run mode", head + "  NODE_RUN_MODE: SINGLE_NODE_PARA\n  SCENARIO:\n    L_NODE0:\n" + stopping_core(),
         "1: runs on no core: it has no CORE_RUN_MODE, and no earlier test of this card process gave one"},
        {"a card run mode that runs no card",
         head + "  NODE_RUN_MODE: SINGLE_NODE_ONCE\n  CORE_RUN_MODE: SINGLE_CORE_ONCE\n",
         "1: runs on no core: the card run modes in force (SINGLE_NODE_ONCE) run it on no card"},
        {"a multi-core mode without core sections",
         node_document("FT00060_U000", "MULTI_CORE_ONCE",
                       "      P_TQMEM: {EXPD: [{addr: '100000', size: '8', byte: '8', data: ['5']}]}\n"),
         "1: runs on no core: CORE_RUN_MODE \"MULTI_CORE_ONCE\" chose none"},
        {"a logical core the run never plays",
         node_document("FT00060_U000", "SINGLE_CORE_ONCE", with_core(stopping_core(), "L_CORE9")),
         "8: L_NODE0 L_CORE9 is used by no core: CORE_RUN_MODE \"SINGLE_CORE_ONCE\" runs L_NODE0 L_CORE0"},
        {"a physical core the run never takes",
         node_document("FT00060_U000", "SINGLE_CORE_ONCE", with_core(stopping_core(), "P_CORE2")),
         "8: L_NODE0 P_CORE2 is used by no core: CORE_RUN_MODE \"SINGLE_CORE_ONCE\" runs L_NODE0 P_CORE0"},
        {"a logical core beyond the master run's two",
         node_document("FT00060_U000", "MASTER_CORE_ONCE", stopping_core() + with_core(stopping_core(), "L_CORE2")),
         "13: L_NODE0 L_CORE2 is used by no core: CORE_RUN_MODE \"MASTER_CORE_ONCE\" runs L_NODE0 L_CORE0, "
         "L_NODE0 L_CORE1"},
    };
    install_ft("FT00061", node_document("FT00061_U000", "SINGLE_CORE_ONCE", stopping_core()));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        install_ft("FT00060", c.yaml);
        ASSERT_EQ(finish(start({"-a", catalog("FT00060_U000\nFT00061_U000\n")})), 0);
        const std::string error = "PXR: [Error] FT00060_U000: " + ft_ft_dir() + "FT00060.orv:" + c.error + "\n";
        EXPECT_EQ(count(output(), error), 1) << output();
        EXPECT_EQ(count(monitor_log(), error), 1) << monitor_log();
        EXPECT_NE(output().find("  TQ0: ERROR\n"), std::string::npos) << output();
        const std::string log = card_log(0);
        EXPECT_NE(log.find("<TEST_NAME> FT00060_U000 \n" + error + "Node0.FT00060_U000 <RESULT: NG >\n"),
                  std::string::npos)
            << log;
        EXPECT_EQ(log.find("Core0.FT00060_U000"), std::string::npos) << log;
        EXPECT_NE(log.find("Node0.Core0.FT00061_U000 <RESULT: OK>\n"), std::string::npos) << log;
        std::remove(ft_card_log_path(0).c_str());
        std::remove(ft_monitor_log_path().c_str());
    }
}

// What runs nowhere on purpose stays passed: a test passed over by its
// "FT_MODE" or its card-pair need, a core mode the card has too few cores
// for, a run mode taken over from the test before, and a pool of logical
// cores of which the card uses as many as it has.
TEST_F(PxrunFaults, IntendedSkipsAndCarriedModesStayPassed)
{
    sandbox("1", "0x1", "1");
    std::string carried = node_document("FT00063_U005", "SINGLE_CORE_PARA", stopping_core());
    carried.erase(carried.find("  NODE_RUN_MODE"), carried.find("  SCENARIO") - carried.find("  NODE_RUN_MODE"));
    std::string pool = stopping_core() + stopping_core();
    pool.replace(pool.rfind("L_CORE0"), 7, "L_CORE1");
    install_ft("FT00063", "- {FT_NAME: FT00063_U000, FT_MODE: 0}\n"
                          "- {FT_NAME: FT00063_U001, FT_MODE: 1013_0000_0000_0000}\n"
                          "- {FT_NAME: FT00063_U002, FT_MODE: 0013_0008_0000_0000, NODE_RUN_MODE: MULTI_NODE_ONCE}\n" +
                              node_document("FT00063_U003", "MASTER_CORE_ONCE", stopping_core()) +
                              node_document("FT00063_U004", "SINGLE_CORE_PARA", stopping_core()) + carried +
                              node_document("FT00063_U006", "MULTI_CORE_VARIABLE", pool));
    ASSERT_EQ(finish(start({"-a", catalog("FT00063_U*\n")})), 0);
    EXPECT_NE(output().find("  TQ0: GOOD\n"), std::string::npos) << output();
    EXPECT_EQ(output().find("[Error]"), std::string::npos) << output();
    const std::string log = card_log(0);
    for (const char* line : {"Node0.FT00063_U000 <RESULT: OK >\n", "Node0.FT00063_U003 <RESULT: OK >\n",
                             "Node0.Core0.FT00063_U004 <RESULT: OK>\n", "Node0.Core0.FT00063_U005 <RESULT: OK>\n",
                             "Node0.Core0.FT00063_U006 <RESULT: OK>\n"})
        EXPECT_EQ(count(log, line), 1) << line << log;
    for (const char* silent : {"FT00063_U001", "FT00063_U002"})
        EXPECT_EQ(log.find(silent), std::string::npos) << silent << log;
}

// Nothing in one test document ends the run: a document without its name
// or its mode, and a card-pair document naming more cards than there are,
// each fail alone, and the next test runs.
TEST_F(PxrunFaults, DocumentsThatCannotBeJudgedFailAlone)
{
    sandbox("1", "0x1", "1");
    std::string pair = node_document("FT00062_U002", "SINGLE_CORE_ONCE", stopping_core()) + "    L_NODE1:\n" +
                       stopping_core();
    pair.replace(pair.find("SINGLE_NODE_PARA"), 16, "MULTI_NODE_ONCE");
    install_ft("FT00062", "- {FT_MODE: 0013_0000_0000_0000}\n"
                          "- {FT_NAME: FT00062_U001}\n" +
                              pair + node_document("FT00062_U003", "SINGLE_CORE_ONCE", stopping_core()));
    ASSERT_EQ(finish(start({"-a", catalog("FT00062_U*\n")})), 0);
    const std::string out = output();
    EXPECT_EQ(out.find("finished abnormally"), std::string::npos) << out;
    EXPECT_NE(out.find("  TQ0: ERROR\n"), std::string::npos) << out;
    const std::string file = ft_ft_dir() + "FT00062.orv";
    const std::string errors[] = {
        "PXR: [Error] test document 0 of " + file + ": " + file + ":1: cannot find keyword \"FT_NAME\"\n",
        "PXR: [Error] test document 1 of " + file + " (FT00062_U001): " + file +
            ":2: cannot find keyword \"FT_MODE\"\n",
        "PXR: [Error] FT00062_U002: " + file + ":3: invalid tq num specification for multi-tq FT: 2 logical nodes, "
        "1 card(s)\n",
    };
    for (const std::string& error : errors) {
        EXPECT_EQ(count(out, error), 1) << error << out;
        EXPECT_EQ(count(monitor_log(), error), 1) << error << monitor_log();
    }
    const std::string log = card_log(0);
    EXPECT_NE(log.find("<TEST_NAME> FT00062_U002 \n" + errors[2] + "Node0.FT00062_U002 <RESULT: NG >\n"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("Node0.Core0.FT00062_U003 <RESULT: OK>\n"), std::string::npos) << log;
}

}  // namespace
