// The signals that would end a process at once, sent to the whole job as a
// terminal sends them (Ctrl-\ gives SIGQUIT) or by kill: pxrun and its card
// processes stop in order on each of them, as on Ctrl-C, unless the signal
// was ignored when pxrun started.
#include <signal.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "ft_test_root.h"
#include "monitor/ft_stop_signals.h"
#include "pxrun_lifecycle.h"
#include "pxrun_sandbox.h"

namespace {

// Each card ends in its final state with the end time, the monitor log
// names the signal for pxrun and for each card, pxrun ends with 1 and
// leaves no card-pair catalog.
TEST_F(Lifecycle, QuitAndUserSignalsToTheJobStopTheRunInOrder)
{
    write_ft("FT00001.orv");
    write_ft("FT60001.orv");
    const struct {
        int sig;
        const char* cards;
    } cases[] = {{SIGQUIT, "2"}, {SIGUSR1, "1"}, {SIGUSR2, "1"}};
    for (const auto& c : cases) {
        const std::string what = signal_name(c.sig);
        sandbox(c.cards, "0x1", "1");
        std::filesystem::remove(ft_monitor_log_path());
        const int cards = std::stoi(c.cards);
        start_as_a_job();
        const pid_t parent = start({"-a", catalog("FT00001_U001\nFT60001_U001\n"), "-L", "4000000000"});
        for (int card = 0; card < cards; ++card)
            ASSERT_GT(wait_for_monitor(card), 0) << what;
        kill(-parent, c.sig);
        EXPECT_EQ(finish(parent), 1) << what;
        const std::string log = monitor_log();
        EXPECT_EQ(count(log, "PXR: [Info] pxrun stopped by " + what + ".\n"), 1) << what << "\n" << log;
        for (int card = 0; card < cards; ++card) {
            EXPECT_EQ(status_value(card, "STATE"), "GOOD") << what;
            EXPECT_EQ(status_value(card, "EN_TIME").size(), 19u) << what;
            EXPECT_EQ(count(log, "PXR: [Info] tq" + std::to_string(card) + " stopped by " + what + ".\n"), 1)
                << what << "\n" << log;
        }
        EXPECT_TRUE(no_card_pair_catalog_left()) << what;
    }
}

// Ignored when pxrun starts (a background job of a script leaves SIGQUIT
// so), such a signal stops nothing: the run goes on to every verdict. The
// card process is held at its start until the signals have come.
TEST_F(Lifecycle, AQuitOrUserSignalIgnoredAtStartStaysIgnored)
{
    sandbox("1", "0x1", "1");
    write_ft("FT00001.orv");
    const std::vector<int> ignored = {SIGQUIT, SIGUSR1, SIGUSR2};
    hold_card_processes(1);
    start_as_a_job(ignored);
    const pid_t parent = start({"-a", catalog("FT00001_U001\n")});
    wait_for_held_card_processes(1);
    for (int sig : ignored)
        kill(-parent, sig);
    release_card_processes();
    EXPECT_EQ(finish(parent), 0);
    EXPECT_NE(output().find("  TQ0: GOOD\n"), std::string::npos) << output();
    EXPECT_EQ(status_value(0, "STATE"), "GOOD");
    EXPECT_EQ(monitor_log().find("stopped by"), std::string::npos) << monitor_log();
}

}  // namespace
