// The edges of the life of pxrun's processes, in a sandbox of emulated
// cards: a start with standard descriptors closed, a stop while an outside
// program runs, the signal set-up and input those programs start with, a
// card process killed outright, the driver's wait for its card processes,
// the process a refusal names, a driver killed outright, and a run that
// outlives its terminal.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ft_test_root.h"
#include "monitor/ft_shutdown.h"
#include "monitor/ft_stop_signals.h"
#include "pxrun_lifecycle.h"
#include "pxrun_sandbox.h"

namespace {

using namespace std::chrono_literals;

// Started with standard descriptors closed, pxrun opens /dev/null on them
// first: no file of the run takes descriptor 0, 1 or 2, and each lock file
// holds the process id of the run, not what it printed.
TEST_F(Lifecycle, ClosedStandardDescriptorsNeverTakeAFileOfTheRun)
{
    sandbox("2", "0x1", "1");
    write_ft("FT00001.orv");
    const std::string cata = catalog("FT00001_U001\n");
    const struct {
        const char* what;
        std::vector<int> closed;
    } cases[] = {{">&-", {1}}, {"<&- >&- 2>&-", {0, 1, 2}}};
    for (const auto& c : cases) {
        in_child_ = [&c] {
            for (int fd : c.closed)
                close(fd);
        };
        const pid_t run = start({"-a", cata});
        EXPECT_EQ(finish(run), 0) << c.what;
        for (int card : {0, 1}) {
            EXPECT_EQ(read_file(ft_card_lock_path(card)), std::to_string(run) + "\n") << c.what;
            EXPECT_EQ(status_value(card, "STATE"), "GOOD") << c.what;
        }
    }
}

// A stop signal while the driver runs the card command tool stops the run
// as at any other moment: the tool ends with it, no card process starts,
// pxrun says so on the screen and in the monitor log, ends with 1 and
// leaves no card-pair catalog. Ctrl-C reaches the whole job; a SIGTERM to
// pxrun alone reaches the tool through pxrun.
TEST_F(Lifecycle, AStopWhileTheCardToolRunsStopsTheRun)
{
    const std::string tool_pid = root_ + "/tool.pid";
    const struct {
        const char* what;
        int sig;
        bool group;
    } cases[] = {{"Ctrl-C", SIGINT, true}, {"SIGTERM to pxrun", SIGTERM, false}};
    for (const auto& c : cases) {
        sandbox("1", "0x1", "1");
        write_ft("FT00001.orv");
        write_ft("FT60001.orv");
        install_card_tool(hanging(tool_pid));
        start_as_a_job();
        const pid_t parent = start({"-a", catalog("FT00001_U001\nFT60001_U001\n")});
        const pid_t tool = wait_for_hanging(tool_pid);
        kill(c.group ? -parent : parent, c.sig);
        EXPECT_EQ(finish(parent), 1) << c.what;
        EXPECT_TRUE(ended(tool)) << c.what;
        EXPECT_TRUE(no_card_process_ran(1)) << c.what;
        EXPECT_TRUE(no_card_pair_catalog_left()) << c.what;
        const std::string stop = "PXR: [Info] pxrun stopped by " + signal_name(c.sig) +
                                 " before its card processes started.\n";
        EXPECT_EQ(count(output(), stop), 1) << c.what << "\n" << output();
        EXPECT_EQ(count(monitor_log(), stop), 1) << c.what << "\n" << monitor_log();
        std::filesystem::remove(tool_pid);
        std::filesystem::remove(ft_monitor_log_path());
    }
}

// Ctrl-C while discovery runs its commands ends pxrun with 1, as at any
// other moment, before any card process starts, and says so.
TEST_F(Lifecycle, CtrlCDuringDiscoveryEndsWithStatusOne)
{
    sandbox("1", "0x1", "1");
    const std::string udevadm_pid = root_ + "/udevadm.pid";
    install_udevadm(hanging(udevadm_pid));
    start_as_a_job();
    const pid_t parent = start({"-f", plain_ft()});
    const pid_t udevadm = wait_for_hanging(udevadm_pid);
    kill(-parent, SIGINT);
    EXPECT_EQ(finish(parent), 1);
    EXPECT_TRUE(ended(udevadm));
    EXPECT_TRUE(no_card_process_ran(1));
    const std::string stop = "PXR: [Info] pxrun stopped by SIGINT before its card processes started.\n";
    EXPECT_EQ(count(output(), stop), 1) << output();
    EXPECT_EQ(count(monitor_log(), stop), 1) << monitor_log();
}

// The programs that pxrun and its card processes run start with no signal
// blocked and every signal at its default action, whatever pxrun set for
// itself; a stop signal other than SIGTERM and SIGINT that was ignored when
// pxrun started (SIGHUP under nohup) stays ignored for them. Their
// standard input is /dev/null, whatever pxrun's is: run from a terminal,
// a program that read it would be stopped for good, its process group not
// being the terminal's foreground group. Each program here records its own
// signal state and standard input: the card command tool of the driver,
// the BAR-map script of each card process.
TEST_F(Lifecycle, OutsideProgramsStartWithDefaultSignalsAndNoInput)
{
    const std::string record = root_ + "/signals";
    const std::string inputs = root_ + "/inputs";
    const std::string pxrun_input = root_ + "/pxrun.in";
    write_file(pxrun_input, "an answer\n");
    // The signals that pxrun or the C library's system() set for
    // themselves. (Perl ignores SIGFPE for itself, the C library's process
    // start its internal signals 32 and 33.)
    const auto bit = [](int sig) { return 1ull << (sig - 1); };
    const unsigned long long watched = bit(SIGHUP) | bit(SIGINT) | bit(SIGQUIT) | bit(SIGPIPE) | bit(SIGTERM) |
                                       bit(SIGCHLD) | bit(SIGXFSZ) | bit(SIGUSR1) | bit(SIGUSR2);
    const std::vector<int> ignorable = {SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2};
    for (const auto& ignored : {std::vector<int>{}, ignorable}) {
        unsigned long long ignored_bits = 0;
        for (int sig : ignored)
            ignored_bits |= bit(sig);
        sandbox("1", "0x1", "1");
        write_ft("FT00001.orv");
        install_card_tool("readlink /proc/self/fd/0 >> '" + inputs + "'\n"
                          "exec grep '^Sig[BI]' /proc/self/status >> '" + record + "'\n");
        install_bar_map_script("open(my $in, '<', '/proc/self/status') or die;\n"
                               "open(my $out, '>>', '" + record + "') or die;\n"
                               "print $out grep { /^Sig[BI]/ } <$in>;\n"
                               "open(my $inputs, '>>', '" + inputs + "') or die;\n"
                               "print $inputs readlink('/proc/self/fd/0'), \"\\n\";\n");
        start_as_a_job(ignored);
        const auto as_a_job = in_child_;
        in_child_ = [as_a_job, pxrun_input] {
            as_a_job();
            const int fd = open(pxrun_input.c_str(), O_RDONLY);
            if (fd < 0 || dup2(fd, STDIN_FILENO) < 0)
                _exit(126);
        };
        EXPECT_EQ(finish(start({"-a", catalog("FT00001_U001\n")})), 0);
        // The card tool's lines, then the BAR-map script's.
        std::istringstream lines(read_file(record));
        int programs = 0;
        for (std::string blocked, ignored_mask; lines >> blocked >> blocked >> ignored_mask >> ignored_mask;
             ++programs) {
            EXPECT_EQ(std::stoull(blocked, nullptr, 16), 0u) << programs;
            EXPECT_EQ(std::stoull(ignored_mask, nullptr, 16) & watched, ignored_bits) << programs;
        }
        EXPECT_EQ(programs, 2) << read_file(record);
        EXPECT_EQ(read_file(inputs), "/dev/null\n/dev/null\n");
        std::filesystem::remove(record);
        std::filesystem::remove(inputs);
    }
}

// A card process killed outright (SIGKILL, the kernel's out-of-memory
// killer) fails the run: pxrun writes its cards' final state "ERROR" with
// the end time, says which card's process died and by which signal, on the
// screen and in the monitor log, and ends with 1.
TEST_F(Lifecycle, AKilledCardProcessFailsTheRun)
{
    write_ft("FT00001.orv");
    write_ft("FT60001.orv");
    const struct {
        const char* cards;
        std::vector<int> killed;
        // The catalog runs once in the single-card pass and then, as its
        // card-pair catalog has no "OPT:loop", -L times in the pair's.
        const char* catalog;
        const char* summary;
    } cases[] = {
        {"1", {0}, "FT00001_U001\n", "  TQ0: ERROR\n"},
        {"2", {0, 1}, "OPT:loop=1\nFT00001_U001\nFT60001_U001\n", "  TQ0-1: ERROR\n"},
    };
    for (const auto& c : cases) {
        sandbox(c.cards, "0x1", "1");
        std::filesystem::remove(ft_monitor_log_path());
        const pid_t parent = start({"-a", catalog(c.catalog), "-L", "4000000000"});
        pid_t monitor = 0;
        if (c.killed.size() == 1) {
            monitor = wait_for_monitor(0);
        } else {
            // The pair's process writes both status files.
            const pid_t singles[] = {wait_for_monitor(0), wait_for_monitor(1)};
            for (auto until = std::chrono::steady_clock::now() + pxrun_test::STATE_WAIT;
                 monitor == 0 && std::chrono::steady_clock::now() < until; std::this_thread::sleep_for(20ms)) {
                const pid_t p = wait_for_monitor(0);
                if (p != singles[0] && p != singles[1] && status_value(1, "PID") == std::to_string(p))
                    monitor = p;
            }
            ASSERT_NE(monitor, 0) << "the card pair never ran";
        }
        kill(monitor, SIGKILL);
        EXPECT_EQ(finish(parent), 1) << c.cards;
        const std::string line = "PXR: [Error] the card process of tq" + std::string(c.killed.size() == 1 ? "0" : "0-1") +
                                 " (pid " + std::to_string(monitor) + ") was killed by SIGKILL.\n";
        EXPECT_EQ(count(output(), line), 1) << output();
        EXPECT_EQ(count(monitor_log(), line), 1) << monitor_log();
        EXPECT_NE(output().find(c.summary), std::string::npos) << output();
        for (int card : c.killed) {
            EXPECT_EQ(status_value(card, "STATE"), "ERROR") << card;
            EXPECT_EQ(status_value(card, "EN_TIME").size(), 19u) << card;
        }
    }
}

// After a stop signal pxrun waits for its card processes before it ends:
// none is left running, holding its card, and a run started at once is not
// refused. The monitor log names the signal that pxrun received, and the
// one each card process received from it.
TEST_F(Lifecycle, PxrunEndsAfterItsCardProcesses)
{
    sandbox("2", "0x1", "1");
    write_ft("FT00001.orv");
    const pid_t parent = start({"-a", catalog("FT00001_U001\n"), "-L", "4000000000"});
    const pid_t monitors[] = {wait_for_monitor(0), wait_for_monitor(1)};
    kill(parent, SIGINT);
    EXPECT_EQ(finish(parent), 1);
    for (pid_t m : monitors)
        EXPECT_TRUE(reaped_by_pxrun(m)) << m;
    const std::string log = monitor_log();
    EXPECT_EQ(count(log, "PXR: [Info] pxrun stopped by SIGINT.\n"), 1) << log;
    for (int card : {0, 1}) {
        EXPECT_EQ(status_value(card, "STATE"), "GOOD") << card;
        EXPECT_EQ(count(log, "PXR: [Info] tq" + std::to_string(card) + " stopped by SIGTERM.\n"), 1) << log;
    }
    EXPECT_EQ(finish(start({"-f", plain_ft()})), 0);
    EXPECT_NE(output().find("  TQ0: GOOD\n  TQ1: GOOD\n"), std::string::npos) << output();
}

// A card process that does not stop in time (here one stopped by SIGSTOP)
// is killed once the bound has passed, and its card ends "ERROR" as after
// any kill; the other card stops in order.
TEST_F(Lifecycle, ACardProcessThatDoesNotStopIsKilled)
{
    sandbox("2", "0x1", "1");
    write_ft("FT00001.orv");
    const pid_t parent = start({"-a", catalog("FT00001_U001\n"), "-L", "4000000000"});
    const pid_t monitors[] = {wait_for_monitor(0), wait_for_monitor(1)};
    kill(monitors[0], SIGSTOP);
    kill(parent, SIGTERM);
    EXPECT_EQ(finish(parent), 1);
    const std::string out = output();
    const std::string process = "the card process of tq0 (pid " + std::to_string(monitors[0]) + ")";
    EXPECT_NE(out.find("PXR: [Warning] " + process + " did not stop within 10 seconds.\n"), std::string::npos) << out;
    EXPECT_NE(out.find("PXR: [Error] " + process + " was killed by SIGKILL.\n"), std::string::npos) << out;
    EXPECT_EQ(status_value(0, "STATE"), "ERROR");
    EXPECT_EQ(status_value(0, "EN_TIME").size(), 19u);
    EXPECT_EQ(status_value(1, "STATE"), "GOOD");
}

// A card lock held by a live process names it in the refusal; a lock file
// that names a process that has ended never sends the operator after it.
TEST_F(Lifecycle, ARefusalNamesOnlyALiveProcess)
{
    sandbox("1", "0x1", "1");
    const std::string ready = root_ + "/holder.ready";
    const pid_t gone = fork();
    if (gone == 0)
        _exit(0);
    waitpid(gone, nullptr, 0);
    const struct {
        bool names_itself;
        const char* holder;     // the refusal's words after "in use by ", "" for the holder itself
    } cases[] = {{true, ""}, {false, "another pxrun process"}};
    for (const auto& c : cases) {
        const pid_t holder = fork();
        if (holder == 0) {
            const int fd = open(ft_card_lock_path(0).c_str(), O_RDWR | O_CREAT, 0660);
            const std::string id = std::to_string(c.names_itself ? getpid() : gone) + "\n";
            if (fd < 0 || flock(fd, LOCK_EX) != 0 || ftruncate(fd, 0) != 0 ||
                write(fd, id.data(), id.size()) != ssize_t(id.size()))
                _exit(1);
            const int note = open(ready.c_str(), O_WRONLY | O_CREAT, 0644);
            if (note < 0 || write(note, "ready\n", 6) != 6)
                _exit(1);
            pause();
            _exit(0);
        }
        ASSERT_TRUE(wait_for_text(ready, "ready\n"));
        const std::string errors_before = read_file(err_path_);
        EXPECT_EQ(finish(start({"-f", plain_ft()})), 1);
        const std::string holder_words = *c.holder ? c.holder : "pxrun process " + std::to_string(holder);
        EXPECT_EQ(read_file(err_path_).substr(errors_before.size()), "pxrun: card 0 in use by " + holder_words + "\n");
        kill(holder, SIGKILL);
        waitpid(holder, nullptr, 0);
        std::filesystem::remove(ready);
    }
}

// pxrun killed outright (SIGKILL): its card processes stop in order as
// after SIGTERM, each card in its final state and the reason in the monitor
// log; meanwhile each names itself in its card's lock file. The card-pair
// catalog it left is removed by a later run, and only that of a process
// that no longer exists.
TEST_F(Lifecycle, AKilledPxrunLeavesNoCardProcessAndNoCatalogForGood)
{
    sandbox("2", "0x1", "1");
    write_ft("FT00001.orv");
    write_ft("FT60001.orv");
    const pid_t parent = start({"-a", catalog("FT00001_U001\nFT60001_U001\n"), "-L", "4000000000"});
    const pid_t monitors[] = {wait_for_monitor(0), wait_for_monitor(1)};
    kill(parent, SIGKILL);
    EXPECT_EQ(finish(parent), -1);
    for (int card : {0, 1}) {
        // Reaped here as their subreaper.
        EXPECT_EQ(finish(monitors[card]), EXIT_STATUS_SIGNALLED) << card;
        EXPECT_EQ(status_value(card, "STATE"), "GOOD") << card;
        EXPECT_EQ(status_value(card, "EN_TIME").size(), 19u) << card;
        const std::string reason = "PXR: [Info] tq" + std::to_string(card) + " stopped by SIGTERM: pxrun process " +
                                   std::to_string(parent) + ", which ran it, has ended.\n";
        EXPECT_EQ(count(monitor_log(), reason), 1) << monitor_log();
        EXPECT_EQ(read_file(ft_card_lock_path(card)), std::to_string(monitors[card]) + "\n") << card;
    }
    const std::string left = ft_mtq_catalog_path(parent);
    const std::string live = ft_mtq_catalog_path(getpid());
    EXPECT_TRUE(file_exists(left));
    write_file(live, "FT60001_U001\n");
    EXPECT_EQ(finish(start({"-f", plain_ft()})), 0);
    EXPECT_FALSE(file_exists(left));
    EXPECT_TRUE(file_exists(live));
}

// A run started under nohup outlives its terminal: the SIGHUP that reaches
// the whole job stops neither pxrun nor its card processes, and every
// verdict comes. The card processes are held at their start until the
// hang-up has come.
TEST_F(Lifecycle, ARunStartedUnderNohupOutlivesItsTerminal)
{
    sandbox("2", "0x1", "1");
    write_ft("FT00001.orv");
    write_ft("FT60001.orv");
    hold_card_processes(2);
    start_as_a_job({SIGHUP});
    const pid_t parent = start({"-a", catalog("FT00001_U001\nFT60001_U001\n")});
    wait_for_held_card_processes(2);
    kill(-parent, SIGHUP);
    release_card_processes();
    EXPECT_EQ(finish(parent), 0);
    const std::string out = output();
    EXPECT_NE(out.find("  TQ0: GOOD\n  TQ1: GOOD\n"), std::string::npos) << out;
    EXPECT_NE(out.find("  TQ0-1: GOOD\n"), std::string::npos) << out;
    EXPECT_EQ(count(card_log(0), "FT60001_U001 <RESULT: OK >\n"), 2) << card_log(0);
    EXPECT_EQ(monitor_log().find("stopped by"), std::string::npos) << monitor_log();
}

}  // namespace
