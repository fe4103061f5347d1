// The outside programs that pxrun and its card processes run (the card
// command tool, the BAR-map script) end with the run, and so does every
// process they started, also one that left their process group for a
// session of its own: when pxrun is stopped, when it is killed outright,
// when a card process is stopped or killed. A stop while such a program
// runs ends the cards as at any other moment.
#include <signal.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "ft_test_root.h"
#include "monitor/ft_paths.h"
#include "monitor/ft_stop_signals.h"
#include "pxrun_lifecycle.h"
#include "pxrun_sandbox.h"

namespace {

using namespace std::chrono_literals;

class OwnedPrograms : public Lifecycle {
protected:
    void SetUp() override
    {
        Lifecycle::SetUp();
        sleepers_ = root_ + "/sleepers";
        ASSERT_EQ(mkdir(sleepers_.c_str(), 0755), 0);
        // A program started by a program: it notes its process id in a
        // file of its own, then sleeps, its standard streams those of the
        // program that started it.
        sleeper_ = root_ + "/sleeper.sh";
        write_file(sleeper_, "echo $$ > '" + sleepers_ + "/'$$.new\n"
                             "mv '" + sleepers_ + "/'$$.new '" + sleepers_ + "/'$$.pid\n"
                             "exec sleep 600\n");
    }

    // Waits until n sleepers have started; their process ids.
    std::vector<pid_t> wait_for_sleepers(size_t n)
    {
        std::vector<pid_t> found;
        for (auto until = std::chrono::steady_clock::now() + pxrun_test::STATE_WAIT;
             found.size() < n && std::chrono::steady_clock::now() < until; std::this_thread::sleep_for(20ms)) {
            found.clear();
            for (const auto& entry : std::filesystem::directory_iterator(sleepers_))
                if (entry.path().extension() == ".pid")
                    found.push_back(std::stoi(entry.path().stem().string()));
        }
        EXPECT_EQ(found.size(), n) << "sleepers started";
        return found;
    }

    // A sleeper that fails to end is killed here, also when the test
    // stopped short: one in a session of its own is in no process group
    // that the fixture kills.
    void TearDown() override
    {
        if (std::filesystem::is_directory(sleepers_))
            for (const auto& entry : std::filesystem::directory_iterator(sleepers_))
                if (entry.path().extension() == ".pid") {
                    const std::string id = entry.path().stem().string();
                    if (read_file("/proc/" + id + "/cmdline").find("sleep") != std::string::npos)
                        kill(std::stoi(id), SIGKILL);
                }
        Lifecycle::TearDown();
    }

    void forget_sleepers()
    {
        std::filesystem::remove_all(sleepers_);
        std::filesystem::create_directory(sleepers_);
    }

    std::string sleepers_;
    std::string sleeper_;
};

// pxrun stopped (SIGTERM) or killed outright (SIGKILL) while the card
// command tool runs: the tool ends, and so does the program it started and
// waits for.
TEST_F(OwnedPrograms, TheCardToolEndsWithWhatItStartedWhenPxrunEnds)
{
    const std::string tool_pid = root_ + "/tool.pid";
    const struct {
        int sig;
        int status;     // of pxrun; -1: killed
    } cases[] = {{SIGTERM, 1}, {SIGKILL, -1}};
    for (const auto& c : cases) {
        const std::string what = signal_name(c.sig);
        sandbox("1", "0x1", "1");
        write_ft("FT00001.orv");
        install_card_tool("sh '" + sleeper_ + "' &\n"
                          "echo $$ > '" + tool_pid + ".new'\n"
                          "mv '" + tool_pid + ".new' '" + tool_pid + "'\n"
                          "wait\n");
        start_as_a_job();
        const pid_t parent = start({"-a", catalog("FT00001_U001\n")});
        const pid_t tool = wait_for_hanging(tool_pid);
        const std::vector<pid_t> sleepers = wait_for_sleepers(1);
        ASSERT_GT(tool, 0) << what;
        kill(parent, c.sig);
        EXPECT_EQ(finish(parent), c.status) << what;
        EXPECT_TRUE(ended(tool)) << what;
        for (pid_t s : sleepers)
            EXPECT_TRUE(ended(s)) << what;
        EXPECT_TRUE(no_card_process_ran(1)) << what;
        std::filesystem::remove(tool_pid);
        forget_sleepers();
    }
}

// A stop or a kill while the BAR-map script runs a program that keeps the
// script's output open: the program ends with the script. A stopped card
// process writes its card's final state and names the signal as at any
// other moment; the card of one killed outright is ended by pxrun. pxrun
// ends with 1 in each case: the run was cut short.
TEST_F(OwnedPrograms, AStopWhileTheBarMapScriptRunsEndsItsProgramsAndTheCards)
{
    write_ft("FT00001.orv");
    const struct {
        const char* cards;
        const char* ft_option;      // "-a": the catalog, "-f": a plain FT file
        int sig;
        bool to_pxrun;              // else to card 0's process
        const char* state;
    } cases[] = {
        {"2", "-a", SIGTERM, true, "GOOD"},
        {"1", "-f", SIGTERM, false, "GOOD"},
        {"1", "-a", SIGKILL, false, "ERROR"},
    };
    for (const auto& c : cases) {
        const std::string what = signal_name(c.sig) + (c.to_pxrun ? " to pxrun" : " to the card process");
        sandbox(c.cards, "0x1", "1");
        std::filesystem::remove(ft_monitor_log_path());
        install_bar_map_script("system('sh', '" + sleeper_ + "');\n");
        const int cards = std::stoi(c.cards);
        const std::string input = std::string(c.ft_option) == "-a" ? catalog("FT00001_U001\n") : plain_ft();
        const pid_t parent = start({c.ft_option, input});
        const std::vector<pid_t> sleepers = wait_for_sleepers(static_cast<size_t>(cards));
        std::vector<pid_t> monitors;
        for (int card = 0; card < cards; ++card)
            monitors.push_back(wait_for_monitor(card));
        for (pid_t m : monitors)
            ASSERT_GT(m, 0) << what;
        kill(c.to_pxrun ? parent : monitors[0], c.sig);
        EXPECT_EQ(finish(parent), 1) << what;
        for (pid_t s : sleepers)
            EXPECT_TRUE(ended(s)) << what;
        const std::string log = monitor_log();
        for (int card = 0; card < cards; ++card) {
            EXPECT_EQ(status_value(card, "PID"), std::to_string(monitors[card])) << what;
            EXPECT_EQ(status_value(card, "STATE"), c.state) << what;
            EXPECT_EQ(status_value(card, "EN_TIME").size(), 19u) << what;
            const int stop_lines = c.sig == SIGKILL ? 0 : 1;
            EXPECT_EQ(count(log, "PXR: [Info] tq" + std::to_string(card) + " stopped by SIGTERM.\n"), stop_lines)
                << what << "\n" << log;
        }
        forget_sleepers();
    }
}

// A process that a program starts in a session of its own (setsid, as a
// daemon starts) is in no process group of the run, but it ends with the
// run all the same: started by the card tool and still its child when
// pxrun is stopped or killed outright, or started by the BAR-map script
// and left at once without a parent, when the script ends on the stop or
// ignores it until its card process ends.
TEST_F(OwnedPrograms, AProcessInASessionOfItsOwnEndsWithTheRun)
{
    const std::string tool_pid = root_ + "/tool.pid";
    const std::string escape = "setsid sh '" + sleeper_ + "' </dev/null >/dev/null 2>&1 &";
    const struct {
        const char* what;
        bool card_tool;     // else the BAR-map script
        bool ignores_stop;  // the BAR-map script ignores SIGTERM
        int sig;            // to pxrun
        int status;         // of pxrun; -1: killed
    } cases[] = {
        {"card tool, SIGTERM", true, false, SIGTERM, 1},
        {"card tool, SIGKILL", true, false, SIGKILL, -1},
        {"BAR-map script, SIGTERM", false, false, SIGTERM, 1},
        {"BAR-map script ignoring SIGTERM, SIGTERM", false, true, SIGTERM, 1},
    };
    write_ft("FT00001.orv");
    for (const auto& c : cases) {
        sandbox("1", "0x1", "1");
        if (c.card_tool)
            install_card_tool(escape + "\n" + hanging(tool_pid));
        else
            install_bar_map_script(std::string(c.ignores_stop ? "$SIG{TERM} = 'IGNORE';\n" : "") + "system(q{" +
                                   escape + "});\nsleep 600;\n");
        start_as_a_job();
        const pid_t parent = start({"-a", catalog("FT00001_U001\n")});
        const std::vector<pid_t> sleepers = wait_for_sleepers(1);
        ASSERT_EQ(sleepers.size(), 1u) << c.what;
        pid_t tool = 0;
        if (c.card_tool)
            tool = wait_for_hanging(tool_pid);
        else
            wait_for_monitor(0);
        kill(parent, c.sig);
        EXPECT_EQ(finish(parent), c.status) << c.what;
        EXPECT_TRUE(ended(sleepers[0])) << c.what;
        if (c.card_tool) {
            EXPECT_TRUE(ended(tool)) << c.what;
            EXPECT_TRUE(no_card_process_ran(1)) << c.what;
        } else {
            EXPECT_EQ(status_value(0, "STATE"), "GOOD") << c.what;
        }
        std::filesystem::remove(tool_pid);
        forget_sleepers();
    }
}

}  // namespace
