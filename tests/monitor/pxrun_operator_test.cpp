// pxrun under an operator's hands, in a sandbox of emulated cards: misuse
// and missing rights stop the run before any card is touched, two runs
// never share a card, a full disk is reported, and a stop leaves every card
// in a final state.
#include <grp.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "ft_test_root.h"
#include "monitor/ft_kept_logs.h"
#include "monitor/ft_options.h"
#include "monitor/ft_shutdown.h"
#include "pxrun_sandbox.h"
#include "device/device.h"

namespace {

using namespace std::chrono_literals;

class Operator : public Sandbox {
protected:
    // What the processes wrote to standard error since the last call.
    std::string new_errors()
    {
        const std::string all = read_file(err_path_);
        const std::string fresh = all.substr(std::min(errors_seen_, all.size()));
        errors_seen_ = all.size();
        return fresh;
    }

    // Every file a card's run writes, as it is now.
    std::string card_files(int card)
    {
        return read_file(ft_status_file_path(card)) + "|" + read_file(ft_int_file_path(card)) + "|" +
               read_file(ft_card_log_path(card)) + "|" + read_file(ft_monitor_log_path());
    }

    // A command line that pxrun refuses in line (after "pxrun: ") and the
    // usage, with status 1, and writes nothing: no card process started and
    // no card file changed.
    struct Refusal {
        std::vector<std::string> args;
        std::string line;
    };
    void expect_refused_before_any_work(const Refusal& c)
    {
        const std::string before[] = {card_files(0), card_files(1)};
        EXPECT_EQ(finish(start(c.args)), 1) << c.line;
        EXPECT_EQ(new_errors(), "pxrun: " + c.line + "\n" + PXRUN_USAGE_HINT);
        EXPECT_EQ(output(), "") << c.line;
        for (int card : {0, 1})
            EXPECT_EQ(card_files(card), before[card]) << c.line;
    }

    // Writes of pxrun's processes beyond LIMIT bytes of a file fail, as on
    // a full disk.
    static constexpr rlim_t LIMIT = 64 * 1024;
    void limit_file_size()
    {
        in_child_ = [] {
            const rlimit limit{LIMIT, LIMIT};
            setrlimit(RLIMIT_FSIZE, &limit);
        };
    }

    size_t errors_seen_ = 0;
};

// A run without its catalog or FT file is refused in one line with the
// usage after it, before any card process starts or any card file changes.
TEST_F(Operator, MissingCatalogOrFtFileStopsBeforeAnyWork)
{
    sandbox("2", "0x1", "1");
    const Refusal cases[] = {
        {{}, "no catalog or FT file given: use -a CATALOG or -f FILE"},
        {{"-L", "2"}, "no catalog or FT file given: use -a CATALOG or -f FILE"},
        {{"-a", root_ + "/x/y.cata"}, "catalog " + root_ + "/x/y.cata: No such file or directory"},
        {{"-a", root_}, "catalog " + root_ + ": Is a directory"},
        {{"-f", root_ + "/FT00001.yaml"}, "FT file " + root_ + "/FT00001.yaml: No such file or directory"},
        {{"-f", root_ + "/FT00001.orv"}, "FT file " + root_ + "/FT00001.orv: No such file or directory"},
    };
    for (const Refusal& c : cases)
        expect_refused_before_any_work(c);
}

// A command line that names more than it runs, or that cannot mean what it
// says, is refused the same way, before discovery runs a command: an
// argument of no option, a catalog and an FT file at once, an unknown
// report mode, a number after a blank or a sign, a card that is not there
// and a range of no card.
TEST_F(Operator, LeftoversAndMeaninglessValuesStopBeforeAnyWork)
{
    sandbox("2", "0x1", "1");
    const std::string ft = plain_ft();
    const std::string cata = catalog("FT00001_U001\n");
    // Discovery asks udevadm for every card's attributes: its calls are logged.
    const std::string udevadm = root_ + "/bin/udevadm";
    const std::string calls = root_ + "/udevadm.calls";
    ASSERT_EQ(std::rename(udevadm.c_str(), (udevadm + ".real").c_str()), 0);
    write_file(udevadm, "#!/bin/sh\necho \"$*\" >> '" + calls + "'\nexec '" + udevadm + ".real' \"$@\"\n");
    ASSERT_EQ(chmod(udevadm.c_str(), 0755), 0);
    const std::string number = "needs a decimal number up to 18446744073709551615, not \" -1\"";
    const Refusal cases[] = {
        {{"-f", ft, "B"}, "unexpected argument \"B\""},
        {{"-f", ft, "-n", "0", "-L", "2", cata}, "unexpected argument \"" + cata + "\""},
        {{"-a", cata, "-f", ft}, "a catalog and an FT file given: use -a CATALOG or -f FILE, not both"},
        {{"-f", ft, "-I", "XX"}, "option -I needs ES, ED, ET or EN, not \"XX\""},
        {{"-f", ft, "-I", "et"}, "option -I needs ES, ED, ET or EN, not \"et\""},
        {{"-f", ft, "-w", " -1"}, "option -w " + number},
        {{"-f", ft, "-l", " -1"}, "option -l " + number},
        {{"-f", ft, "-W", " -1"}, "option -W " + number},
        {{"-f", ft, "-n", "9"}, "illegal node specified \"9\" (cards here: 0, 1)"},
        {{"-f", ft, "-n", "0-2"}, "illegal node specified \"0-2\" (cards here: 0, 1)"},
        {{"-f", ft, "-n", "1-0"}, "the card range \"1-0\" is empty"},
    };
    for (const Refusal& c : cases) {
        expect_refused_before_any_work(c);
        EXPECT_FALSE(std::filesystem::exists(calls)) << c.line;
    }
    // A card that is there runs, after discovery.
    EXPECT_EQ(finish(start({"-f", ft, "-n", "1"})), 0);
    EXPECT_NE(read_file(calls).find("tqslot1"), std::string::npos);
}

// Without the right to write the status files and logs, the run stops at
// the first such file, before any card process starts.
TEST_F(Operator, NoRightsToTheCardFilesStopsBeforeAnyWork)
{
    sandbox("1", "0x1", "1");
    const std::string status = ft_status_file_path(0);
    if (geteuid() == 0) {
        // As nobody: the sandbox's files are root's and only readable.
        ASSERT_EQ(chmod(root_.c_str(), 0755), 0);
        in_child_ = [] {
            constexpr uid_t NOBODY = 65534;
            if (setgroups(0, nullptr) != 0 || setgid(NOBODY) != 0 || setuid(NOBODY) != 0)
                _exit(125);
        };
    } else {
        ASSERT_EQ(chmod(status.c_str(), 0444), 0);
    }
    const std::string ft = plain_ft();
    const std::string before = card_files(0);
    EXPECT_EQ(finish(start({"-f", ft})), 1);
    EXPECT_EQ(new_errors(), "pxrun: cannot open status file " + status + ": Permission denied\n");
    EXPECT_EQ(output(), "");
    EXPECT_EQ(card_files(0), before);
}

// A second run on a card that a live run uses is refused in one line that
// names the run, and writes nothing; the lock of a run that died does not
// block.
TEST_F(Operator, ACardInUseIsRefusedUntilItsRunEnds)
{
    sandbox("2", "0x1", "1");
    write_ft("FT00001.orv");
    const std::string cata = catalog("FT00001_U001\n");
    // The monitor writes its start keys one by one, the interrupt file's
    // last: the files are compared once they all stand.
    write_file(ft_int_file_path(1), "COMMAND=NOP\nWAIT_TM=stale\n");
    const pid_t first = start({"-a", cata, "-L", "4000000000"});
    const pid_t monitors[] = {wait_for_monitor(0), wait_for_monitor(1)};
    wait_for_start_keys_in_interrupt_file(1);
    const std::string files = read_file(ft_status_file_path(1)) + read_file(ft_int_file_path(1));

    for (const char* card : {"1", "0,1"}) {
        EXPECT_EQ(finish(start({"-a", cata, "-n", card})), 1) << card;
        EXPECT_EQ(new_errors(), "pxrun: card " + std::string(card).substr(0, 1) + " in use by pxrun process " +
                                    std::to_string(first) + "\n");
        EXPECT_EQ(output(), "");
    }
    EXPECT_EQ(read_file(ft_status_file_path(1)) + read_file(ft_int_file_path(1)), files);
    EXPECT_EQ(status_value(1, "PID"), std::to_string(monitors[1]));

    // The first run dies with its lock files still naming it.
    for (pid_t p : {first, monitors[0], monitors[1]})
        kill(p, SIGKILL);
    for (pid_t p : {first, monitors[0], monitors[1]})
        finish(p);
    EXPECT_EQ(read_file(ft_card_lock_path(1)), std::to_string(first) + "\n");
    const std::string ft = plain_ft();
    EXPECT_EQ(finish(start({"-f", ft})), 0);
    EXPECT_NE(output().find("  TQ0: GOOD\n  TQ1: GOOD\n"), std::string::npos) << output();
}

// Two runs on different cards at once: each card-pair pass runs the pair
// tests of its own catalog, and no run leaves its card-pair catalog behind.
TEST_F(Operator, EachRunHasACardPairCatalogOfItsOwn)
{
    sandbox("4", "0x1", "1");
    write_ft("FT00001.orv");
    write_ft("FT60001.orv");
    write_ft("FT60002.orv");
    write_file(ft_catalog_dir() + "first.cata", "FT00001_U001\nFT60001_U001\n");
    write_file(ft_catalog_dir() + "second.cata", "FT60002_U001\n");
    // The first run's card processes wait at their start until the second
    // run has ended: its card-pair catalog stands all the while.
    hold_card_processes(2);
    const pid_t first = start({"-a", ft_catalog_dir() + "first.cata", "-n", "0-1"});
    wait_for_held_card_processes(2);
    ASSERT_TRUE(file_exists(ft_mtq_catalog_path(first)));
    const pid_t second = start({"-a", ft_catalog_dir() + "second.cata", "-n", "2-3"});
    EXPECT_EQ(finish(second), 0);
    EXPECT_NE(output(second).find("  TQ2-3: GOOD\n"), std::string::npos) << output(second);
    release_card_processes();
    EXPECT_EQ(finish(first), 0);
    EXPECT_NE(output(first).find("  TQ0-1: GOOD\n"), std::string::npos) << output(first);
    const std::string log = card_log(0);
    EXPECT_NE(log.find("FT60001_U001"), std::string::npos) << log;
    EXPECT_EQ(log.find("FT60002"), std::string::npos) << log;
    EXPECT_EQ(card_log(2).find("FT60001"), std::string::npos) << card_log(2);
    for (const auto& entry : std::filesystem::directory_iterator(ft_catalog_dir()))
        EXPECT_EQ(entry.path().filename().string().rfind("tmp_MTQ", 0), std::string::npos) << entry.path();
}

// Writes that fail, here beyond a file-size limit as on a full disk, are
// reported once per file with the path and the reason, on standard output
// and in the monitor log while it can be written; the card ends "ERROR"
// although its test passed.
TEST_F(Operator, FailedWritesAreReportedOncePerFileAndFailTheCard)
{
    sandbox("1", "0x1", "1");
    // A program that never stops: the reference run traces it for the whole
    // time-out, far beyond the limit.
    const std::string ft = root_ + "/FT00040.yaml";
    write_file(ft, node_document("FT00040_U000", "SINGLE_CORE_ONCE", core_zero_keeping_sr01(LOOP_FOREVER)));
    // The logs are full already; the status file's keys stand below the
    // limit, a comment of the management tool beyond it.
    write_file(ft_card_log_path(0), std::string(LIMIT, '#'));
    write_file(ft_monitor_log_path(), std::string(LIMIT, '#'));
    const std::string status = ft_status_file_path(0);
    write_file(status, read_file(status) + "#" + std::string(LIMIT, '-') + "\n");
    const std::string traces = root_ + "/traces";
    ASSERT_EQ(mkdir(traces.c_str(), 0755), 0);
    limit_file_size();

    EXPECT_EQ(finish(start({"-A", "-f", ft, "-L", "2", "-w", "1", "-i", "100000"}, traces)), 0);
    const std::string out = output();
    const std::string trace = "FT00040_U000_c0_n0.log";
    for (const std::string& path : {ft_monitor_log_path(), ft_card_log_path(0), status, trace})
        EXPECT_EQ(count(out, "PXR: [Error] cannot write " + path + ": File too large\n"), 1) << path << "\n" << out;
    EXPECT_NE(out.find("  TQ0: ERROR\n"), std::string::npos) << out;
    EXPECT_EQ(status_value(0, "STATE"), "ERROR");
    EXPECT_EQ(read_file(ft_card_log_path(0)).size(), LIMIT);
    EXPECT_EQ(read_file(traces + "/" + trace).size(), LIMIT);
    // The test itself passed: only the lost writes failed the card.
    EXPECT_EQ(out.find("NG"), std::string::npos) << out;
}

// A status file whose keys cannot be written, here beyond a file-size limit
// as on a full disk, keeps an earlier run's state; the summary never reads
// that state as this run's verdict.
TEST_F(Operator, AStatusFileThatCannotBeWrittenNeverReadsPassed)
{
    sandbox("1", "0x1", "1");
    write_ft("FT00001.orv");
    const std::string status = ft_status_file_path(0);
    Util::update_status_file(status, "STATE", "GOOD");
    // A comment of the management tool before the keys puts them beyond the
    // limit.
    write_file(status, "#" + std::string(LIMIT, '-') + "\n" + read_file(status));
    limit_file_size();

    EXPECT_EQ(finish(start({"-a", catalog("FT00001_U001\n")})), 0);
    const std::string out = output();
    EXPECT_EQ(count(out, "PXR: [Error] cannot write " + status + ": File too large\n"), 1) << out;
    EXPECT_NE(out.find("  TQ0: ERROR\n"), std::string::npos) << out;
    EXPECT_EQ(status_value(0, "STATE"), "GOOD");   // the earlier run's, untouched
}

// A test failure recorded once the shutdown sweep has begun still fails the
// card: recorded before the sweep writes the card's final state, or after it
// wrote "GOOD" by the verdict ("EIF_INFO" is "none"), the state ends
// "ERROR", never "RUNB".
TEST_F(Operator, AFailureAfterTheSweepBeganStillFailsTheCard)
{
    sandbox("1", "0x1", "1");
    const std::string status = ft_status_file_path(0);
    const struct {
        const char* when;
        std::function<bool()> reached;
    } cases[] = {
        {"the sweep closed the card",
         [] {
             std::lock_guard<std::recursive_mutex> lock(gFD_mutex);
             return gFD[0] == nullptr;
         }},
        {"the sweep wrote the final state", [&] { return value_of(read_file(status), "STATE") == "GOOD"; }},
    };
    for (const auto& c : cases) {
        Util::update_status_file(status, "STATE", "RUN");
        EXPECT_EXIT(
            {
                gFD[0] = tqdl_open_tq(ft_device_node_path(0).c_str(), 0xffffffff);
                std::thread([] { sig_handler(SIGTERM); }).detach();
                start_sweeper({0});
                while (!c.reached())
                    std::this_thread::sleep_for(10ms);
                record_card_failure(0);
                await_process_end();
            },
            testing::ExitedWithCode(EXIT_STATUS_SIGNALLED), "")
            << c.when;
        EXPECT_EQ(status_value(0, "STATE"), "ERROR") << c.when;
    }
}

// A stop writes what the card logs still hold before the process ends, and
// a write that fails then is reported and fails the card, as any lost
// write: the sweep has written "GOOD" by the verdict already.
TEST_F(Operator, AStopWritesTheCardLogsChecked)
{
    sandbox("1", "0x1", "1");
    const std::string out = root_ + "/monitor.out";
    const std::string full_log = root_ + "/full.log";
    ASSERT_EQ(symlink("/dev/full", full_log.c_str()), 0);
    EXPECT_EXIT(
        {
            std::freopen(out.c_str(), "w", stdout);
            FILE* log = std::fopen(full_log.c_str(), "w");
            std::fputs("a report line still in the buffer\n", log);
            keep_log_open(log, full_log);
            std::thread([] { sig_handler(SIGTERM); }).detach();
            start_sweeper({0});
            await_process_end();
        },
        testing::ExitedWithCode(EXIT_STATUS_SIGNALLED), "");
    const std::string text = read_file(out);
    EXPECT_EQ(count(text, "PXR: [Error] cannot write " + full_log + ": No space left on device\n"), 1) << text;
    EXPECT_EQ(status_value(0, "STATE"), "ERROR");
}

// Once the shutdown sweep has begun (it has closed the card), no host page
// is pinned for DMA any more and no error is printed for one: the driving
// thread waits for the stop to end the process.
TEST_F(Operator, NoPinOnceTheSweepHasBegun)
{
    sandbox("1", "0x1", "1");
    const std::string out = root_ + "/monitor.out";
    EXPECT_EXIT(
        {
            std::freopen(out.c_str(), "w", stdout);
            FT_Monitor monitor;
            Asic card;
            card.monitor = &monitor;
            gFD[0] = tqdl_open_tq(ft_device_node_path(0).c_str(), 0xffffffff);
            std::thread([] { sig_handler(SIGTERM); }).detach();
            start_sweeper({0});
            for (;;) {
                {
                    std::lock_guard<std::recursive_mutex> lock(gFD_mutex);
                    if (gFD[0] == nullptr)
                        break;
                }
                std::this_thread::sleep_for(10ms);
            }
            alignas(4096) static char page[4096];
            card.virt2phys(reinterpret_cast<uintptr_t>(page), gFD[0], 0, 0);
        },
        testing::ExitedWithCode(EXIT_STATUS_SIGNALLED), "");
    const std::string text = read_file(out);
    EXPECT_NE(text.find("sweeping pindown pages"), std::string::npos) << text;
    EXPECT_EQ(text.find("cannot pin"), std::string::npos) << text;
    EXPECT_EQ(monitor_log().find("cannot pin"), std::string::npos) << monitor_log();
}

// A card process stopped before it wrote a final state (its status file
// holds no "EIF_INFO" for the sweeper) is reported "ERROR", never "RUN";
// the signal cut the run short, and pxrun ends with 1.
TEST_F(Operator, AnEndedCardProcessNeverReadsRunInTheSummary)
{
    sandbox("1", "0x1", "1");
    const std::string status = ft_status_file_path(0);
    std::string text = read_file(status);
    text.erase(text.find("EIF_INFO=none\n"));
    write_file(status, text);
    write_ft("FT00001.orv");
    const pid_t parent = start({"-a", catalog("FT00001_U001\n"), "-L", "4000000000"});
    kill(wait_for_monitor(0), SIGTERM);
    EXPECT_EQ(finish(parent), 1);
    EXPECT_NE(output().find(" Single TQ RESULT:\n  TQ0: ERROR\n"), std::string::npos) << output();
    EXPECT_EQ(status_value(0, "STATE"), "RUN");
}

// A lost terminal or connection stops the run in order, exactly as SIGTERM
// to pxrun's process group does: each card process ends after its sweep,
// each card in its final state, the reason in the monitor log, then pxrun
// with 1, leaving no card-pair catalog behind. The terminal sends
// SIGHUP to the whole group, or to pxrun alone (the session's leader),
// which passes it on.
TEST_F(Operator, ALostTerminalStopsTheRunAsSigtermDoes)
{
    // A process group of its own, as a job of a terminal has.
    in_child_ = [] { setpgid(0, 0); };
    const struct {
        int sig;
        const char* name;
        bool group;
    } cases[] = {{SIGTERM, "SIGTERM", true}, {SIGHUP, "SIGHUP", true}, {SIGHUP, "SIGHUP", false}};
    for (const auto& c : cases) {
        const std::string what = std::string(c.name) + (c.group ? " to the group" : " to pxrun");
        sandbox("2", "0x1", "1");
        write_ft("FT00001.orv");
        const pid_t parent = start({"-a", catalog("FT00001_U001\n"), "-L", "4000000000"});
        const pid_t monitors[] = {wait_for_monitor(0), wait_for_monitor(1)};
        kill(c.group ? -parent : parent, c.sig);
        EXPECT_EQ(finish(parent), 1) << what;
        for (pid_t m : monitors)
            EXPECT_TRUE(reaped_by_pxrun(m)) << what;
        for (int card : {0, 1}) {
            EXPECT_EQ(status_value(card, "STATE"), "GOOD") << what;
            EXPECT_EQ(status_value(card, "EN_TIME").size(), 19u) << what;
            const std::string reason = "PXR: [Info] tq" + std::to_string(card) + " stopped by " + c.name + ".\n";
            EXPECT_NE(monitor_log().find(reason), std::string::npos) << what << "\n" << monitor_log();
        }
        EXPECT_NE(output().find("PXR: [Info] pxrun was killed by stop signal."), std::string::npos) << output();
        for (const auto& entry : std::filesystem::directory_iterator(ft_catalog_dir()))
            EXPECT_EQ(entry.path().filename().string().rfind("tmp_MTQ", 0), std::string::npos) << entry.path();
        std::filesystem::remove(ft_monitor_log_path());
    }
}

// A standard output whose reader is gone (pxrun ... | head -1) stops
// nothing: the run goes on to its end without a screen, through the
// card-pair pass, with every verdict in the logs and status files; the
// monitor log notes the lost output once per process at most, and no lost
// write of a file is reported.
TEST_F(Operator, AClosedStandardOutputStopsNothing)
{
    sandbox("2", "0x1", "1");
    write_ft("FT00001.orv");
    write_ft("FT60001.orv");
    in_child_ = [] {
        int ends[2];
        if (pipe(ends) != 0 || close(ends[0]) != 0 || dup2(ends[1], STDOUT_FILENO) < 0)
            _exit(125);
    };
    EXPECT_EQ(finish(start({"-a", catalog("FT00001_U001\nFT60001_U001\n"), "-L", "3"})), 0);
    for (int card : {0, 1}) {
        EXPECT_EQ(status_value(card, "STATE"), "GOOD") << card;
        EXPECT_EQ(status_value(card, "EN_TIME").size(), 19u) << card;
        EXPECT_EQ(count(card_log(card), "FT00001_U001 <RESULT: OK >\n"), 3) << card_log(card);
    }
    // Three times in each card's own pass, three times in the pair's.
    EXPECT_EQ(count(card_log(0), "FT60001_U001 <RESULT: OK >\n"), 6) << card_log(0);
    EXPECT_EQ(count(card_log(1), "FT60001_U001 <RESULT: OK >\n"), 3) << card_log(1);
    // The parent, two card processes and the card-pair process.
    const int notes = count(monitor_log(), "PXR: [Warning] cannot write standard output: Broken pipe; "
                                           "pxrun goes on without it.\n");
    EXPECT_GE(notes, 1) << monitor_log();
    EXPECT_LE(notes, 4) << monitor_log();
    EXPECT_EQ(monitor_log().find("[Error]"), std::string::npos) << monitor_log();
    for (const auto& entry : std::filesystem::directory_iterator(ft_catalog_dir()))
        EXPECT_EQ(entry.path().filename().string().rfind("tmp_MTQ", 0), std::string::npos) << entry.path();
}

// A card process that ends on an error, with no signal and no stop asked
// for, is not said to be killed by a stop signal: here a test that fails
// under -e (a misspelt key), which ends the run.
TEST_F(Operator, AnEndOnAnErrorIsNoStopSignal)
{
    sandbox("1", "0x1", "1");
    const std::string ft = root_ + "/misspelt.yaml";
    write_file(ft, "- FT_NAME: FT00001_U001\n  FT_MODE: 0013_0000_0000_0000\n  SCENARO: {}\n");
    EXPECT_EQ(finish(start({"-e", "-f", ft})), 0);
    const std::string out = output();
    EXPECT_NE(out.find("PXR: pxrun finished abnormally by SIGTERM.\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("killed by stop signal"), std::string::npos) << out;
    EXPECT_EQ(out.find("stopped by"), std::string::npos) << out;
    EXPECT_NE(out.find("  TQ0: ERROR\n"), std::string::npos) << out;
    EXPECT_EQ(status_value(0, "STATE"), "ERROR");
}

// A catalog line that names no FT file fails the card with one error line
// naming the catalog, the line and the name, once however often the
// catalog runs.
TEST_F(Operator, ACatalogLineWithoutFtFileFailsTheCard)
{
    sandbox("1", "0x1", "1");
    write_ft("FT00001.orv");
    const std::string cata = catalog("FT00001_U001\nFT77777_U000\n# FT77777_U001\nFT7777*_U001\n");
    EXPECT_EQ(finish(start({"-a", cata, "-L", "2"})), 0);
    const std::string out = output();
    for (const std::string& line : {"PXR: [Error] catalog " + cata + ", line 2: no FT file for FT77777_U000\n",
                                    "PXR: [Error] catalog " + cata + ", line 4: no FT file for FT7777*_U001\n"}) {
        EXPECT_EQ(count(out, line), 1) << out;
        EXPECT_EQ(count(monitor_log(), line), 1) << monitor_log();
    }
    EXPECT_NE(out.find("  TQ0: ERROR\n"), std::string::npos) << out;
    EXPECT_EQ(status_value(0, "STATE"), "ERROR");
    // The test that exists ran, both times.
    EXPECT_EQ(count(card_log(0), "Node0.FT00001_U001 <RESULT: OK >\n"), 2) << card_log(0);
}

// A catalog line that names an FT file but no test document in it fails
// the card the same way; tests skipped on purpose were named all the same,
// and the lines of an FT file that fails as a whole are that file's error.
TEST_F(Operator, ACatalogLineWithoutTestFailsTheCard)
{
    sandbox("1", "0x1", "1");
    write_ft("FT00001.orv");
    install_ft("FT00003", "- {FT_NAME: FT00003_U000, FT_MODE: 0013_0008_0000_0000, NODE_RUN_MODE: MULTI_NODE_ONCE}\n"
                          "- {FT_NAME: FT00003_U001, FT_MODE: 1000_0000_0000_0000}\n"
                          "- {FT_NAME: FT00003_U002, FT_MODE: 0}\n");
    install_ft("FT00050", "[]\n");
    write_file(root_ + "/one.ex", "FT00003_U002\n");
    const std::string cata = catalog("FT00001_U001\nFT00001_U099\nFT00003_U000\nFT00003_U001\nFT00003_U002\n"
                                     "FT0000*_U099\nFT00050_U000\nFT0000?_U00*\n");
    EXPECT_EQ(finish(start({"-a", cata, "-L", "2", "-E", "one.ex"}, root_)), 0);
    const std::string out = output();
    for (const std::string& line : {"PXR: [Error] catalog " + cata + ", line 2: no test document for FT00001_U099\n",
                                    "PXR: [Error] catalog " + cata + ", line 6: no test document for FT0000*_U099\n"}) {
        EXPECT_EQ(count(out, line), 1) << out;
        EXPECT_EQ(count(monitor_log(), line), 1) << monitor_log();
    }
    EXPECT_EQ(count(out, "no test document for"), 2) << out;
    EXPECT_NE(out.find("FT00050.orv holds no test document\n"), std::string::npos) << out;
    EXPECT_NE(out.find("  TQ0: ERROR\n"), std::string::npos) << out;
    EXPECT_NE(card_log(0).find("Node0.FT00001_U001 <RESULT: OK >\n"), std::string::npos) << card_log(0);
    // A typo alone fails the card.
    EXPECT_EQ(finish(start({"-a", catalog("FT00001_U001\nFT00001_U099\n")})), 0);
    EXPECT_NE(output().find("  TQ0: ERROR\n"), std::string::npos) << output();
    EXPECT_EQ(status_value(0, "STATE"), "ERROR");
}

// A run in which no test runs keeps its GOOD and says in one line that no
// test ran; a card-pair test on a single card never runs.
TEST_F(Operator, ARunOfNoTestSaysSo)
{
    sandbox("1", "0x1", "1");
    // A program that stops at once.
    install_ft("FT00001", node_document("FT00001_U001", "SINGLE_CORE_ONCE", core_zero(STOP_AT_ONCE)));
    install_ft("FT60001", "- FT_NAME: FT60001_U000\n"
                          "  FT_MODE: 0013_0008_0000_0000\n"
                          "  NODE_RUN_MODE: MULTI_NODE_ONCE\n"
                          "  CORE_RUN_MODE: SINGLE_CORE_ONCE\n");
    write_file(root_ + "/all.ex", "FT00001_U001\n");
    const struct {
        std::string catalog;
        std::vector<std::string> options;
    } cases[] = {
        {"# nothing but a comment\nOPT:verbose\n", {}},
        {"FT00001_U001\n", {"-E", "all.ex"}},
        {"FT00001_U001\n", {"-L", "0"}},
        {"FT60001_U000\n", {}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {"-a", catalog(c.catalog)};
        args.insert(args.end(), c.options.begin(), c.options.end());
        EXPECT_EQ(finish(start(args, root_)), 0) << c.catalog;
        const std::string out = output();
        EXPECT_EQ(count(out, "PXR: [Info] no test ran on tq0.\n"), 1) << out;
        EXPECT_NE(out.find("  TQ0: GOOD\n"), std::string::npos) << out;
    }
    // A run of tests does not say it.
    EXPECT_EQ(finish(start({"-a", catalog("FT00001_U001\n")})), 0);
    EXPECT_EQ(output().find("no test ran"), std::string::npos) << output();
    EXPECT_NE(card_log(0).find("Node0.Core0.FT00001_U001 <RESULT: OK>\n"), std::string::npos) << card_log(0);
}

// The card-pair pass runs only the catalog's "FT6" lines: a card-pair test
// that another line names never runs, on a single card or in a pair.
TEST_F(Operator, ACardPairTestThatNoPairPassRunsDoesNotCountAsRun)
{
    sandbox("2", "0x1", "1");
    install_ft("FT00002", "- FT_NAME: FT00002_U000\n"
                          "  FT_MODE: 0013_0008_0000_0000\n"
                          "  NODE_RUN_MODE: MULTI_NODE_ONCE\n"
                          "  CORE_RUN_MODE: SINGLE_CORE_ONCE\n");
    // The card-pair pass comes, for a test that is never run.
    install_ft("FT60001", "- FT_NAME: FT60001_U000\n  FT_MODE: 1000_0000_0000_0000\n");
    EXPECT_EQ(finish(start({"-a", catalog("FT00002_U000\nFT60001_U000\n")})), 0);
    const std::string out = output();
    for (const char* cards : {"0", "1", "0-1"})
        EXPECT_EQ(count(out, "PXR: [Info] no test ran on tq" + std::string(cards) + ".\n"), 1) << cards << out;
    EXPECT_NE(out.find("  TQ0: GOOD\n  TQ1: GOOD\n"), std::string::npos) << out;
}

}  // namespace
