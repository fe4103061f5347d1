// pxrun in a sandbox of emulated cards made by tools/sandbox, started and
// finished as a user would: the fixture of the process tests.
#pragma once

#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ft_test_root.h"
#include "monitor/ft_paths.h"
#include "platform/orvsig/orvsig_container.h"

namespace pxrun_test {

using namespace std::chrono_literals;

// The longest a run, or a state the tests wait for, may take: long enough
// for a run under ThreadSanitizer on two loaded cores; only a process that
// hangs meets it.
constexpr auto STATE_WAIT = 120s;

// A test document of logical node 0; node holds the maps below "L_NODE0".
inline std::string node_document(const std::string& name, const std::string& core_mode, const std::string& node)
{
    return "- FT_NAME: " + name + "\n" +
           "  FT_MODE: 0013_0000_0000_0000\n"
           "  NODE_RUN_MODE: SINGLE_NODE_PARA\n"
           "  CORE_RUN_MODE: " + core_mode + "\n" +
           "  SCENARIO:\n"
           "    L_NODE0:\n" + node;
}

// Programs of one word: a monitor call that stops the core at once, and a
// branch to itself that runs until the wait runs out.
inline const std::string STOP_AT_ONCE = "3f00000000000000";
inline const std::string LOOP_FOREVER = "190f000000001000";

// Core 0 of node 0, started at 0x1000 on a program of one word.
inline std::string core_zero(const std::string& program)
{
    return "      L_CORE0:\n"
           "        CORE_SVR:\n"
           "          INIT: {IC: '1000'}\n"
           "        L_TQMEM_INST: ['" + program + "']\n";
}

// A test of the name given whose core 0 stops at once and which takes the
// table file under its key: an ATB_FILE belongs to the core, the other
// tables to the card.
inline std::string table_file_document(const std::string& name, const std::string& key, const std::string& file)
{
    const std::string list = key + ": ['" + file + "']\n";
    const std::string node = key == "ATB_FILE" ? "      L_CORE0:\n        " + list +
                                                     "        CORE_SVR: {INIT: {IC: '1000'}}\n"
                                                     "        L_TQMEM_INST: ['" + STOP_AT_ONCE + "']\n"
                                               : "      " + list + core_zero(STOP_AT_ONCE);
    return node_document(name, "SINGLE_CORE_ONCE", node);
}

// The text of one test in a card log: from its name to the next test.
inline std::string test_report(const std::string& log, const std::string& test)
{
    const size_t from = log.find("<TEST_NAME> " + test + " ");
    if (from == std::string::npos)
        return "";
    const size_t to = log.find("<TEST_NAME> ", from + 1);
    return log.substr(from, to == std::string::npos ? std::string::npos : to - from);
}

// The same with SR01 set to 5 and expected to stay 5: the comparison of
// registers passes once they come back from the card.
inline std::string core_zero_keeping_sr01(const std::string& program)
{
    return "      L_CORE0:\n"
           "        CORE_SVR:\n"
           "          INIT: {IC: '1000', SR01: '5'}\n"
           "          EXPD: {SR01: '5'}\n"
           "        L_TQMEM_INST: ['" + program + "']\n";
}

// The line (1-based) of the first text at or after from, as an independent
// oracle of the line an error names.
inline int line_of(const std::string& yaml, const std::string& text, size_t from = 0)
{
    const size_t at = yaml.find(text, from);
    EXPECT_NE(at, std::string::npos) << text;
    return 1 + static_cast<int>(std::count(yaml.begin(), yaml.begin() + static_cast<long>(at), '\n'));
}

// A sandbox of cards below a root of its own, with pxrun's tools on PATH.
class Sandbox : public MonitorTest {
protected:
    void SetUp() override
    {
        MonitorTest::SetUp();
        saved_path_ = getenv("PATH");
        setenv("PATH", (root_ + "/bin:" + saved_path_).c_str(), 1);
        // Orphaned monitor processes come back to this process.
        prctl(PR_SET_CHILD_SUBREAPER, 1);
    }

    void TearDown() override
    {
        // Only what still is a pxrun process: an id may have been reused.
        for (pid_t p : started_)
            if (read_file("/proc/" + std::to_string(p) + "/cmdline").find("pxrun") != std::string::npos)
                kill(p, SIGKILL);
        while (waitpid(-1, nullptr, WNOHANG) > 0) {
        }
        check_error_output();
        setenv("PATH", saved_path_.c_str(), 1);
        MonitorTest::TearDown();
    }

    void sandbox(const std::string& cards, const std::string& cores, const std::string& gib)
    {
        ASSERT_EQ(run_program({SANDBOX_SCRIPT, cards, cores, gib}), 0);
    }

    // An FT file of one test document, sealed like the catalog's files.
    void write_ft(const std::string& name)
    {
        const std::string yaml = "- FT_NAME: " + name.substr(0, 7) + "_U001\n  FT_MODE: 0\n";
        write_file(ft_ft_dir() + name, orvsig::pack({{"TQ_CONFIG", yaml}}, 2847316059u));
    }

    // A plain (unsealed) FT file of one document below the root, for -f; its
    // path.
    std::string plain_ft(const std::string& file = "plain.yaml")
    {
        const std::string path = root_ + "/" + file;
        write_file(path, "- FT_NAME: FT00001_U001\n  FT_MODE: 0\n");
        return path;
    }

    // An FT file of the given YAML text, sealed like the catalog's files.
    void install_ft(const std::string& name, const std::string& yaml)
    {
        ASSERT_FALSE(yaml.empty()) << name;
        write_file(ft_ft_dir() + name + ".orv", orvsig::pack({{"TQ_CONFIG", yaml}}, 2847316059u));
    }

    std::string catalog(const std::string& text)
    {
        const std::string path = ft_catalog_dir() + "test.cata";
        write_file(path, text);
        return path;
    }

    // Starts pxrun with its standard output into a file of its own, in the
    // working directory given (this process's when empty); the process id.
    pid_t start(const std::vector<std::string>& args, const std::string& work_dir = "")
    {
        out_path_ = root_ + "/pxrun" + std::to_string(outputs_.size() + 1) + ".out";
        err_path_ = root_ + "/pxrun.err";
        std::vector<std::string> all = {PXRUN_BIN};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (std::string& a : all)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        const pid_t p = fork();
        if (p == 0) {
            // A monitor ended by a stop request leaves the threads of its run
            // unjoined on purpose; under ThreadSanitizer that is no finding.
            if (const char* tsan = getenv("TSAN_OPTIONS"))
                setenv("TSAN_OPTIONS", (std::string(tsan) + ":report_thread_leaks=0").c_str(), 1);
            if (!work_dir.empty() && chdir(work_dir.c_str()) != 0)
                _exit(126);
            freopen(out_path_.c_str(), "w", stdout);
            // Every process of every run of the test, monitors included.
            freopen(err_path_.c_str(), "a", stderr);
            if (in_child_)
                in_child_();
            execv(argv[0], argv.data());
            _exit(127);
        }
        started_.push_back(p);
        outputs_[p] = out_path_;
        return p;
    }

    // The exit status of a process; -1 when it was killed by a signal, -2
    // when it did not end within STATE_WAIT (it is killed then).
    int finish(pid_t p)
    {
        int status = 0;
        pid_t done = 0;
        for (auto until = std::chrono::steady_clock::now() + STATE_WAIT;
             (done = waitpid(p, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < until;)
            std::this_thread::sleep_for(10ms);
        if (done == 0) {
            ADD_FAILURE() << "process " << p << " did not end";
            kill(p, SIGKILL);
            waitpid(p, &status, 0);
            return -2;
        }
        std::erase(started_, p);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // What the pxrun started last printed; output(p) what pxrun p printed.
    std::string output() { return read_file(out_path_); }
    std::string output(pid_t p) { return read_file(outputs_.at(p)); }

    std::string card_log(int card) { return read_file(ft_card_log_path(card)); }

    // Runs the catalog's tests on card 0 with the options given, in the
    // working directory given; the card log of this run alone.
    std::string run_on_card0(const std::string& catalog_text, const std::vector<std::string>& options = {},
                             const std::string& work_dir = "")
    {
        std::remove(ft_card_log_path(0).c_str());
        std::vector<std::string> args = options;
        args.insert(args.end(), {"-a", catalog(catalog_text)});
        EXPECT_EQ(finish(start(args, work_dir)), 0);
        return card_log(0);
    }


    // True when process p, a card process, was reaped by the pxrun that
    // started it: it never came back to this process as an orphan.
    static bool reaped_by_pxrun(pid_t p) { return waitpid(p, nullptr, WNOHANG) == -1 && errno == ECHILD; }

    // Waits until the file holds the text; false after STATE_WAIT.
    static bool wait_for_text(const std::string& path, const std::string& text)
    {
        for (auto until = std::chrono::steady_clock::now() + STATE_WAIT; std::chrono::steady_clock::now() < until;
             std::this_thread::sleep_for(20ms))
            if (read_file(path).find(text) != std::string::npos)
                return true;
        return false;
    }

    static std::string value_of(const std::string& text, const std::string& key)
    {
        std::istringstream in(text);
        std::string line, value;
        while (std::getline(in, line))
            if (line.rfind(key + "=", 0) == 0)
                value = line.substr(key.size() + 1);
        return value;
    }

    std::string status_value(int card, const std::string& key)
    {
        return value_of(read_file(ft_status_file_path(card)), key);
    }

    // Waits until the card's monitor process has written its start keys;
    // its process id.
    pid_t wait_for_monitor(int card)
    {
        for (auto until = std::chrono::steady_clock::now() + STATE_WAIT; std::chrono::steady_clock::now() < until;
             std::this_thread::sleep_for(20ms)) {
            // One read: the file is rewritten while it runs.
            const std::string text = read_file(ft_status_file_path(card));
            const std::string id = value_of(text, "PID");
            if (value_of(text, "STATE") == "RUN" && !id.empty() && id != "0") {
                started_.push_back(std::stoi(id));    // killed in TearDown if it outlives the test
                return std::stoi(id);
            }
        }
        ADD_FAILURE() << "card " << card << " never ran";
        return 0;
    }

    // Waits until the card's monitor has replaced a "WAIT_TM" of "stale" in
    // its interrupt file; the command it wrote before that.
    std::string wait_for_start_keys_in_interrupt_file(int card)
    {
        for (auto until = std::chrono::steady_clock::now() + STATE_WAIT; std::chrono::steady_clock::now() < until;
             std::this_thread::sleep_for(20ms)) {
            const std::string text = read_file(ft_int_file_path(card));
            const std::string wait_tm = value_of(text, "WAIT_TM");
            if (!wait_tm.empty() && wait_tm != "stale")
                return value_of(text, "COMMAND");
        }
        ADD_FAILURE() << "card " << card << " never reset its interrupt file";
        return "";
    }

    // In place of the sandbox's BAR-map script, which every card process runs
    // at its start as "perl <script> 0039": one of the given perl text.
    void install_bar_map_script(const std::string& perl)
    {
        write_file(root_ + "/bin/prepro.pl", "#!/usr/bin/perl\nuse strict;\nuse warnings;\n" + perl);
    }

    // The first n card processes to start wait in their BAR-map script, until
    // release_card_processes(), each named by a file of its own. (A card
    // process runs the script through a keeper of its own: the card process
    // is the parent of the script's parent.)
    void hold_card_processes(int n)
    {
        const std::string hold = root_ + "/hold";
        ASSERT_EQ(mkdir(hold.c_str(), 0755), 0);
        for (int i = 1; i <= n; ++i)
            write_file(hold + "/ticket" + std::to_string(i), "");
        install_bar_map_script("sub parent_of {\n"
                               "    open(my $s, '<', \"/proc/$_[0]/status\") or die;\n"
                               "    for (<$s>) { return $1 if /^PPid:\\s*(\\d+)/; }\n"
                               "    die;\n"
                               "}\n"
                               "for my $ticket (sort glob '" + hold + "/ticket*') {\n"
                               "    next unless $ticket =~ /ticket\\d+$/ and rename($ticket, \"$ticket.taken\");\n"
                               "    open(my $f, '>', \"$ticket.new\") or die;\n"
                               "    print $f parent_of(getppid()), \"\\n\";\n"
                               "    close($f);\n"
                               "    rename(\"$ticket.new\", \"$ticket.pid\");\n"
                               "    select(undef, undef, undef, 0.02) until -e '" + hold + "/go';\n"
                               "    last;\n"
                               "}\n");
    }

    // Waits until the n card processes are held; their process ids.
    std::vector<pid_t> wait_for_held_card_processes(int n)
    {
        std::vector<pid_t> held;
        for (int i = 1; i <= n; ++i) {
            const std::string path = root_ + "/hold/ticket" + std::to_string(i) + ".pid";
            if (!wait_for_text(path, "\n")) {
                ADD_FAILURE() << "no card process took ticket " << i;
                return held;
            }
            held.push_back(std::stoi(read_file(path)));
            started_.push_back(held.back());    // killed in TearDown if it outlives the test
        }
        return held;
    }

    void release_card_processes() { write_file(root_ + "/hold/go", ""); }

    // What the processes wrote to standard error is shown with the test's
    // output; a sanitizer report in any of them (a race in a monitor, say)
    // fails the test, whatever its exit status was.
    void check_error_output()
    {
        if (err_path_.empty())
            return;
        const std::string text = read_file(err_path_);
        if (text.empty())
            return;
        std::cerr << text;
        for (const char* report : {"ThreadSanitizer", "AddressSanitizer", "LeakSanitizer", "runtime error:"})
            EXPECT_EQ(text.find(report), std::string::npos) << "a pxrun process reported: " << report;
    }

    // Runs in the child just before pxrun starts: its limits, its user.
    std::function<void()> in_child_;

    std::string saved_path_;
    std::string out_path_;
    std::map<pid_t, std::string> outputs_;
    std::string err_path_;
    std::vector<pid_t> started_;
};

}  // namespace pxrun_test

using pxrun_test::Sandbox;
using pxrun_test::core_zero;
using pxrun_test::core_zero_keeping_sr01;
using pxrun_test::line_of;
using pxrun_test::LOOP_FOREVER;
using pxrun_test::node_document;
using pxrun_test::STOP_AT_ONCE;
using pxrun_test::table_file_document;
using pxrun_test::test_report;
