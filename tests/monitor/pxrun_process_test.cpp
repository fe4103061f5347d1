// pxrun as a user runs it, in a sandbox of emulated cards: discovery, the
// process tree with its summary and exit status, the status files after a
// normal end, after a stop signal to a monitor process and to the parent,
// and the shutdown sweeper's reading of "EIF_INFO".
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "ft_test_root.h"
#include "pxrun_sandbox.h"
#include "device/device.h"
#include "monitor/ft_shutdown.h"
#include "monitor/ft_stop_signals.h"
#include "platform/orvsig/orvsig_container.h"

namespace {

using namespace std::chrono_literals;

TEST_F(Sandbox, DiscoveryOfCoresAndMemory)
{
    const struct {
        const char* cards;
        const char* cores;
        const char* gib;
        std::vector<int> expected_cores;
        std::vector<unsigned> logical;
    } cases[] = {
        {"1", "0x3", "48", {0, 1}, {0, 1}},
        {"2", "0x6", "1", {1, 2}, {0, 1}},
        {"3", "0x20001", "1024", {0, 17}, {0, 1}},
        {"1", "18", "8", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17}, {}},
    };
    for (const auto& c : cases) {
        sandbox(c.cards, c.cores, c.gib);
        FT_Monitor m;
        ASSERT_EQ(m.read_tq_config_file(), 1);
        const int cards = std::stoi(c.cards);
        ASSERT_EQ(m.active_cores.size(), static_cast<size_t>(cards)) << c.cores;
        for (int n = 0; n < cards; ++n) {
            EXPECT_EQ(m.active_cores.at(n), c.expected_cores) << c.cores;
            EXPECT_EQ(m.mem_size[n], std::stoull(c.gib) << 30);
            EXPECT_EQ(m.numa[n], 0);
            EXPECT_EQ(m.chip_id[n].back(), '\n');
            EXPECT_FALSE(m.serial[n].empty());
        }
        for (size_t i = 0; i < c.logical.size(); ++i)
            EXPECT_EQ(m.logical_core[c.expected_cores[i]], c.logical[i]) << c.cores;
    }
}

TEST_F(Sandbox, DiscoveryIgnoresWhatIsNoCard)
{
    sandbox("3", "0x3", "8");
    // Slots beyond 7 and a card without an enabled core are not used; a
    // NUMA card is marked.
    write_file(root_ + "/dev/tqslot8", "");
    write_file(root_ + "/dev/tqslot12", "");
    write_file(root_ + "/sys/devices/virtual/tq/tqslot1/cores_enable", "0xC0000\n");
    write_file(root_ + "/sys/devices/virtual/tq/tqslot2/partitioning_mode", "1\n");
    FT_Monitor m;
    ASSERT_EQ(m.read_tq_config_file(), 1);
    EXPECT_EQ(m.active_cores, (std::map<int, std::vector<int>>{{0, {0, 1}}, {2, {0, 1}}}));
    EXPECT_EQ(m.numa[2], 1);

    m.node = "2";
    EXPECT_TRUE(m.detect_active_node_core());
    EXPECT_EQ(m.active_cores, (std::map<int, std::vector<int>>{{2, {0, 1}}}));
    m.node = "7";
    EXPECT_FALSE(m.detect_active_node_core());
    EXPECT_NE(monitor_log().find("illegal node specified \"7\""), std::string::npos);
}

TEST_F(Sandbox, HelpAndCommandLineErrors)
{
    EXPECT_EQ(finish(start({"-h"})), 0);
    EXPECT_EQ(output().rfind("pxrun Usage:\n", 0), 0u);
    EXPECT_EQ(finish(start({"--interval_time", "0"})), 1);
    // No card at all.
    const std::string ft = plain_ft("x.yaml");
    EXPECT_EQ(finish(start({"-f", ft})), 1);
    EXPECT_NE(read_file(err_path_).find("no card with an enabled core found"), std::string::npos);
    sandbox("1", "1", "1");
    EXPECT_EQ(finish(start({"-n", "5", "-f", ft})), 1);
    EXPECT_NE(read_file(err_path_).find("pxrun: illegal node specified \"5\" (cards here: 0)\n"), std::string::npos);
    EXPECT_EQ(monitor_log(), "");
}

TEST_F(Sandbox, CatalogRunOfTwoCards)
{
    sandbox("2", "0x3", "1");
    write_ft("FT00001.orv");
    write_ft("FT60001.orv");
    const std::string cata = catalog("FT00001_U001\nFT60001_U001\n");
    ASSERT_EQ(finish(start({"-a", cata})), 0);
    // The two cards' progress lines stand between the first two lines in
    // the order their processes wrote them.
    std::string out = output();
    for (const char* line : {"PXR:Function Test running at tq0 : 50% done 1/2.\n",
                             "PXR:Function Test running at tq0 : 100% done 2/2.\n",
                             "PXR:Function Test running at tq1 : 50% done 1/2.\n",
                             "PXR:Function Test running at tq1 : 100% done 2/2.\n"}) {
        ASSERT_NE(out.find(line), std::string::npos) << out;
        out.erase(out.find(line), std::string(line).size());
    }
    EXPECT_EQ(out, "PXR:[Info]  single-TQ processing\n"
                   "PXR:[Info]  multi-TQ processing\n"
                   "PXR:Function Test running at tq0 : 100% done 1/1.\n"
                   "PXR:Function Test running at tq1 : 100% done 1/1.\n"
                   "**********************\n"
                   " Single TQ RESULT:\n"
                   "  TQ0: GOOD\n"
                   "  TQ1: GOOD\n"
                   "**********************\n"
                   "**********************\n"
                   " Multi TQ RESULT:\n"
                   "  TQ0-1: GOOD\n"
                   "**********************\n");
    for (int card : {0, 1}) {
        EXPECT_EQ(status_value(card, "STATE"), "GOOD");
        EXPECT_EQ(status_value(card, "TYPE"), "FT");
        EXPECT_NE(status_value(card, "PID"), "0");
        EXPECT_EQ(status_value(card, "INT_FILE"), ft_int_file_path(card));
        EXPECT_EQ(status_value(card, "RST_FILE"), ft_result_dir());
        EXPECT_EQ(status_value(card, "EN_TIME").size(), 19u);
        const std::string interrupt = read_file(ft_int_file_path(card));
        EXPECT_NE(interrupt.find("COMMAND=NOP\n"), std::string::npos);
        EXPECT_NE(interrupt.find("WAIT_TM=20\n"), std::string::npos);
    }
    // The pair's monitor ran after the single ones: both cards carry its id.
    EXPECT_EQ(status_value(0, "PID"), status_value(1, "PID"));
}

TEST_F(Sandbox, FtFileRunOfOneCard)
{
    sandbox("1", "0x1", "1");
    const std::string ft = plain_ft();
    ASSERT_EQ(finish(start({"-f", ft, "-t", "*U001"})), 0);
    EXPECT_EQ(output(), "PXR:[Info]  single-TQ processing\n"
                        "PXR:Function Test running at tq0 : 100% done 1/1.\n"
                        "**********************\n"
                        " Single TQ RESULT:\n"
                        "  TQ0: GOOD\n"
                        "**********************\n");
}

// The progress lines count the tests the catalog selects, a wildcard line
// for every test it selects and a test left to the card-pair pass as done,
// and end at 100%; a summary closes each pass with one line of stars.
TEST_F(Sandbox, ProgressCountsTheTestsTheCatalogSelects)
{
    sandbox("2", "0x1", "1");
    const auto test = [](const std::string& name) {
        return node_document(name, "SINGLE_CORE_ONCE", core_zero(STOP_AT_ONCE));
    };
    for (const char* ft : {"FT00001", "FT00002", "FT00003"})
        install_ft(ft, test(std::string(ft) + "_U001"));
    install_ft("FT00011", test("FT00011_U001") + test("FT00011_U002") + test("FT00011_U003"));
    install_ft("FT60001", "- FT_NAME: FT60001_U001\n"
                          "  FT_MODE: 0013_0008_0000_0000\n"
                          "  NODE_RUN_MODE: MULTI_NODE_ONCE\n"
                          "  CORE_RUN_MODE: SINGLE_CORE_ONCE\n"
                          "  SCENARIO:\n"
                          "    L_NODE0:\n" + core_zero(STOP_AT_ONCE) +
                          "    L_NODE1:\n" + core_zero(STOP_AT_ONCE));
    // Three FT files of one test each, one line of an FT file of three tests
    // (counted as one until the pass reaches the file), a card-pair test.
    const std::string cata = catalog("FT0000?_U001\nFT00011_U*\nFT60001_U001\n");

    // One card: no card-pair pass.
    ASSERT_EQ(finish(start({"-a", cata, "-n", "0"})), 0);
    EXPECT_EQ(output(), "PXR:[Info]  single-TQ processing\n"
                        "PXR:Function Test running at tq0 : 20% done 1/5.\n"
                        "PXR:Function Test running at tq0 : 40% done 2/5.\n"
                        "PXR:Function Test running at tq0 : 60% done 3/5.\n"
                        "PXR:Function Test running at tq0 : 57% done 4/7.\n"
                        "PXR:Function Test running at tq0 : 71% done 5/7.\n"
                        "PXR:Function Test running at tq0 : 85% done 6/7.\n"
                        "PXR:Function Test running at tq0 : 100% done 7/7.\n"
                        "**********************\n"
                        " Single TQ RESULT:\n"
                        "  TQ0: GOOD\n"
                        "**********************\n");

    // Two cards: each card's pass ends at 7/7, the pair's at 1/1 for both.
    ASSERT_EQ(finish(start({"-a", cata})), 0);
    const std::string out = output();
    for (const char* card : {"tq0", "tq1"}) {
        const std::string line = std::string("PXR:Function Test running at ") + card + " : ";
        EXPECT_EQ(count(out, line), 8) << out;
        EXPECT_EQ(count(out, line + "100% done 7/7.\n"), 1) << out;
        EXPECT_EQ(count(out, line + "100% done 1/1.\n"), 1) << out;
    }
    EXPECT_EQ(out.substr(out.find("**")), "**********************\n"
                                          " Single TQ RESULT:\n"
                                          "  TQ0: GOOD\n"
                                          "  TQ1: GOOD\n"
                                          "**********************\n"
                                          "**********************\n"
                                          " Multi TQ RESULT:\n"
                                          "  TQ0-1: GOOD\n"
                                          "**********************\n");
}

// A stop signal to a card's monitor alone: it ends with 128 after the
// sweeper has written the end time and, from "EIF_INFO" none, the state by
// the verdict, and names the signal in the monitor log. The run was cut
// short: the parent says which card process was stopped, on the screen and
// in the monitor log, ends with 1, and skips the pair pass of a catalog (an
// FT-file run has none to skip).
TEST_F(Sandbox, StopSignalToAMonitorProcess)
{
    write_ft("FT00001.orv");
    const struct {
        int sig;
        bool catalog_run;
    } cases[] = {{SIGTERM, true}, {SIGHUP, false}};
    for (const auto& c : cases) {
        const std::string what = signal_name(c.sig);
        sandbox("1", "0x1", "1");
        std::filesystem::remove(ft_monitor_log_path());
        const pid_t parent = c.catalog_run ? start({"-a", catalog("FT00001_U001\n"), "-L", "4000000000"})
                                           : start({"-f", plain_ft(), "-L", "4000000000"});
        const pid_t monitor = wait_for_monitor(0);
        ASSERT_GT(monitor, 0);
        kill(monitor, c.sig);
        EXPECT_EQ(finish(parent), 1) << what;
        const std::string out = output();
        EXPECT_NE(out.find("PXR: [Info] tq[0] sweeping pindown pages... \n"), std::string::npos) << out;
        EXPECT_NE(out.find("PXR: [Info] pxrun was killed by stop signal."), std::string::npos) << out;
        const std::string stopped =
            "PXR: [Error] the card process of tq0 (pid " + std::to_string(monitor) + ") was stopped by a signal.\n";
        EXPECT_EQ(count(out, stopped), 1) << out;
        EXPECT_EQ(count(monitor_log(), stopped), 1) << monitor_log();
        EXPECT_EQ(count(monitor_log(), "PXR: [Info] tq0 stopped by " + what + ".\n"), 1) << monitor_log();
        const std::string skip = "PXR:[Info] Skip MultiTQ-FT because SingleTQ-FT interrupted. \n";
        EXPECT_NE(out.find("  TQ0: GOOD\n**********************\n" + std::string(c.catalog_run ? skip : "")),
                  std::string::npos)
            << out;
        EXPECT_EQ(count(out, skip), c.catalog_run ? 1 : 0) << out;
        EXPECT_EQ(status_value(0, "STATE"), "GOOD") << what;
        EXPECT_EQ(status_value(0, "PID"), std::to_string(monitor)) << what;
        EXPECT_EQ(status_value(0, "EN_TIME").size(), 19u) << what;
    }
}

// A "STOP" in the interrupt file ends the monitor after the FT file it is
// running, as a failure; the parent skips the pair pass.
TEST_F(Sandbox, StopCommandInTheInterruptFile)
{
    sandbox("1", "0x1", "1");
    write_ft("FT00001.orv");
    // A stop left from an earlier run is set back to "NOP" at the monitor's
    // start ("WAIT_TM" is its last start key); only a stop written after that,
    // by a tool that rewrites the file while the catalog runs, ends the run.
    write_file(ft_int_file_path(0), "COMMAND=STOP\nWAIT_TM=stale\n");
    const std::string cata = catalog("FT00001_U001\n");
    const pid_t parent = start({"-a", cata, "-L", "4000000000"});
    wait_for_monitor(0);
    EXPECT_EQ(wait_for_start_keys_in_interrupt_file(0), "NOP");
    write_file(ft_int_file_path(0), "COMMAND=STOP\nWAIT_TM=20\n");
    EXPECT_EQ(finish(parent), 0);
    const std::string out = output();
    EXPECT_NE(out.find("PXR: pxrun finished abnormally by SIGTERM.\n"), std::string::npos) << out;
    EXPECT_NE(out.find("PXR: [Info] pxrun was killed by stop signal.\n"), std::string::npos) << out;
    EXPECT_NE(out.find("Skip MultiTQ-FT because SingleTQ-FT interrupted."), std::string::npos) << out;
    EXPECT_EQ(out.find("Multi TQ RESULT"), std::string::npos) << out;
    // The stop was asked for: the verdict of the tests run so far stands.
    EXPECT_EQ(status_value(0, "STATE"), "GOOD");
}

// A "STOP" written while a test of an FT file runs: the monitor finishes
// that FT file (the running test, here a program stopped by its time-out,
// and the file's next test), then ends as a failure; the next FT file never
// runs.
TEST_F(Sandbox, StopCommandWhileATestRuns)
{
    sandbox("1", "0x1", "1");
    const auto document = [](const std::string& name, const std::string& program) {
        return node_document(name, "SINGLE_CORE_ONCE", core_zero_keeping_sr01(program));
    };
    install_ft("FT00030", document("FT00030_U000", LOOP_FOREVER) + document("FT00030_U001", STOP_AT_ONCE));
    install_ft("FT00031", document("FT00031_U000", STOP_AT_ONCE));
    write_file(ft_int_file_path(0), "COMMAND=STOP\nWAIT_TM=stale\n");
    // Twenty polls 100 ms apart: the program runs for at least 2 seconds.
    const pid_t parent =
        start({"-a", catalog("FT00030_U000\nFT00030_U001\nFT00031_U000\n"), "-w", "2", "-i", "100000"});
    wait_for_monitor(0);
    EXPECT_EQ(wait_for_start_keys_in_interrupt_file(0), "NOP");
    ASSERT_TRUE(wait_for_text(ft_card_log_path(0), "<TEST_NAME> FT00030_U000 \n")) << card_log(0);
    write_file(ft_int_file_path(0), "COMMAND=STOP\nWAIT_TM=20\n");
    // Read after the stop was written: the test had no verdict yet, so the
    // stop came while it ran.
    ASSERT_EQ(card_log(0).find("FT00030_U000 <RESULT"), std::string::npos) << card_log(0);
    EXPECT_EQ(finish(parent), 0);
    const std::string out = output();
    EXPECT_NE(out.find("PXR: pxrun finished abnormally by SIGTERM.\n"), std::string::npos) << out;
    EXPECT_NE(out.find("  TQ0: GOOD\n**********************\n"
                       "PXR:[Info] Skip MultiTQ-FT because SingleTQ-FT interrupted. \n"),
              std::string::npos)
        << out;
    EXPECT_EQ(out.find("Multi TQ RESULT"), std::string::npos) << out;
    EXPECT_EQ(status_value(0, "STATE"), "GOOD");
    EXPECT_EQ(status_value(0, "EN_TIME").size(), 19u);
    const std::string log = card_log(0);
    EXPECT_NE(log.find("Node0.Core0.FT00030_U000 <RESULT: OK>\n"), std::string::npos) << log;
    EXPECT_NE(log.find("Node0.Core0.FT00030_U001 <RESULT: OK>\n"), std::string::npos) << log;
    EXPECT_EQ(log.find("FT00031"), std::string::npos) << log;
}

// A stop signal to the parent: every monitor is told to stop, and the
// parent ends with 1 once it has reaped them.
TEST_F(Sandbox, StopSignalToTheParent)
{
    sandbox("2", "0x1", "1");
    write_ft("FT00001.orv");
    // Card 1's management tool reports a core error.
    write_file(ft_status_file_path(1), read_file(ft_status_file_path(1)) + "EIF_INFO=ERROR_CORE(3)\n");
    const std::string cata = catalog("FT00001_U001\n");
    const pid_t parent = start({"-a", cata, "-L", "4000000000"});
    const pid_t monitors[] = {wait_for_monitor(0), wait_for_monitor(1)};
    kill(parent, SIGTERM);
    EXPECT_EQ(finish(parent), 1);
    for (pid_t m : monitors)
        EXPECT_TRUE(reaped_by_pxrun(m)) << m;
    const std::string out = output();
    for (int card : {0, 1})
        EXPECT_NE(out.find("killing child as tq[" + std::to_string(card) + "].... pid:" +
                           std::to_string(monitors[card]) + "\n"),
                  std::string::npos)
            << out;
    EXPECT_EQ(status_value(0, "STATE"), "GOOD");
    EXPECT_EQ(status_value(1, "STATE"), "ERROR");
}

// What the sweeper makes of the status file, card by card. No stop was
// asked for here: "none" sets the state by the verdict without calling the
// end a kill (the stop tests above see that line).
TEST_F(Sandbox, SweeperReadsEifInfo)
{
    sandbox("1", "0x1", "1");
    const struct {
        const char* eif;        // null: no EIF_INFO line
        int verdict;
        const char* state;
        const char* message;
    } cases[] = {
        {nullptr, 1, "RUN", ""},
        {"none", 1, "GOOD", ""},
        {"none", 0, "ERROR", ""},
        {"ERROR_CORE(3)", 1, "ERROR", "\nPXR: [Error] Core error 03 detected at TQ0\n"},
        {"ERROR_CORE_CMN", 1, "ERROR", "\nPXR: [Error] Core common error detected at TQ0\n"},
        {"ERROR_CHIP_CMN", 1, "ERROR", "\nPXR: [Error] Chip common error detected at TQ0\n"},
        {"ERROR_ENV", 1, "ERROR", "\nPXR: [Error] Environmental error detected at TQ0\n"},
        {"ERROR_LINK", 1, "ERROR", "\nPXR: [Error] Linkdown error detected at TQ0\n"},
        {"ERROR_HEARTBEAT", 1, "ERROR", "\nPXR: [Error] HeartBeat error detected at TQ0\n"},
        {"SOMETHING", 1, "ERROR", ""},
        {"", 1, "RUN", ""},
    };
    for (const auto& c : cases) {
        std::string file = "PID=1\nSTATE=RUN\nEN_TIME=none\n";
        if (c.eif != nullptr)
            file += std::string("EIF_INFO=") + c.eif + "\n";
        write_file(ft_status_file_path(0), file);
        FtStatus = c.verdict;
        testing::internal::CaptureStdout();
        sweep_card(0);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(out, std::string("PXR: [Info] tq[0] sweeping pindown pages... \n") + c.message)
            << (c.eif ? c.eif : "(none)");
        EXPECT_EQ(status_value(0, "STATE"), c.state) << (c.eif ? c.eif : "(none)");
        EXPECT_EQ(status_value(0, "EN_TIME").size(), status_time_text().size());
    }
    FtStatus = 1;
}

// The sweeper releases every pin of an open card, closes it and forgets it.
TEST_F(Sandbox, SweeperReleasesPinsAndClosesTheCard)
{
    sandbox("1", "0x1", "1");
    tqdl_handle_struct* handle = tqdl_open_tq(ft_device_node_path(0).c_str(), 0xffffffff);
    ASSERT_NE(handle, nullptr);
    alignas(4096) static char page[4096];
    int status = 1;
    const unsigned long long pinned =
        tqdl_get_dma_address2(handle, reinterpret_cast<uintptr_t>(page), getpid(), 1, 0, &status);
    ASSERT_EQ(status, 0);
    gFD[0] = handle;
    paddr_list4trans[0] = {pinned};
    paddr_list[0] = {0x1000};      // never pinned
    testing::internal::CaptureStdout();
    sweep_card(0);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("PXR: [Error] fail to release FD0 page.  at 0000000000001000\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("fail to release"), out.rfind("fail to release")) << "only the page never pinned";
    EXPECT_EQ(gFD[0], nullptr);
    EXPECT_TRUE(paddr_list[0].empty());
    EXPECT_TRUE(paddr_list4trans[0].empty());
    // The page was released: a second release of it fails.
    tqdl_handle_struct* again = tqdl_open_tq(ft_device_node_path(0).c_str(), 0xffffffff);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(tqdl_release_pindown_page2(again, pinned), -1);
    tqdl_close_tq(again);
}

// In place of the sandbox's card command tool (a link to its stand-in): one
// that appends its arguments to record and prints a line on each stream.
void install_recording_card_tool(const std::string& record)
{
    const std::string tool = ft_card_tool_path();
    ASSERT_EQ(unlink(tool.c_str()), 0);
    write_file(tool, "#!/bin/sh\n"
                     "echo \"$@\" >> '" + record + "'\n"
                     "echo card tool output\n"
                     "echo card tool error >&2\n");
    ASSERT_EQ(chmod(tool.c_str(), 0755), 0);
}

// The card command runs once per card, with the card number and the
// pre-processing file, and what it prints is thrown away.
TEST_F(Sandbox, CardCommandRunsOncePerCard)
{
    sandbox("2", "0x1", "1");
    const std::string record = root_ + "/card-command.args";
    install_recording_card_tool(record);
    const std::string ft = plain_ft();
    ASSERT_EQ(finish(start({"-f", ft})), 0);
    const std::string prepro = ft_card_prepro_path();
    EXPECT_EQ(read_file(record), "-N 0 run " + prepro + "\n-N 1 run " + prepro + "\n");
    EXPECT_EQ(output().find("card tool output"), std::string::npos) << output();
    EXPECT_EQ(read_file(err_path_).find("card tool error"), std::string::npos);
}

// Text of the root reaches the shell commands of discovery, and the card
// command, as one word, whatever it holds.
TEST_F(Sandbox, RootWithShellCharacters)
{
    const std::string root = root_ + "/it's a root; $(touch gotcha) `x`";
    setenv("PXRUN_ROOT", root.c_str(), 1);
    setenv("PATH", (root + "/bin:" + saved_path_).c_str(), 1);
    sandbox("2", "0x5", "2");
    FT_Monitor m;
    ASSERT_EQ(m.read_tq_config_file(), 1);
    EXPECT_EQ(m.active_cores, (std::map<int, std::vector<int>>{{0, {0, 2}}, {1, {0, 2}}}));
    EXPECT_EQ(m.mem_size[1], 2ull << 30);

    // The card command is found at its place below the root and runs.
    const std::string record = root_ + "/card-command.args";
    install_recording_card_tool(record);

    const std::string ft = root + "/plain.yaml";
    write_file(ft, "- FT_NAME: FT00001_U001\n  FT_MODE: 0\n");
    ASSERT_EQ(finish(start({"-f", ft, "-n", "1"})), 0);
    EXPECT_NE(output().find("  TQ1: GOOD\n"), std::string::npos) << output();
    EXPECT_EQ(read_file(record), "-N 1 run " + ft_card_prepro_path() + "\n");
    EXPECT_FALSE(file_exists("gotcha"));
    EXPECT_FALSE(file_exists(root_ + "/gotcha"));
    setenv("PXRUN_ROOT", root_.c_str(), 1);
}

// Shutdown requests: the first one wins and is never lost, even when it
// comes before the sweeper waits.
TEST_F(Sandbox, FirstShutdownRequestWinsAndIsNeverLost)
{
    sandbox("1", "0x1", "1");
    const std::string status = ft_status_file_path(0);
    EXPECT_EXIT(
        {
            std::thread first([] { exit_pxrun(3); });
            std::this_thread::sleep_for(200ms);
            // Later requests wait for the process to end.
            std::thread second([] { exit_pxrun(0); });
            std::thread third([] { sig_handler(SIGTERM); });
            std::this_thread::sleep_for(200ms);
            start_sweeper({0});     // after the request
            first.join();
        },
        testing::ExitedWithCode(3), "");
    EXPECT_EQ(value_of(read_file(status), "EN_TIME").size(), 19u);
    // "EIF_INFO=none": the state by the verdict, which the fatal error made a failure.
    EXPECT_EQ(value_of(read_file(status), "STATE"), "ERROR");
}

}  // namespace
