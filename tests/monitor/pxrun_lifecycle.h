// The fixture of the tests of the life of pxrun's processes: stand-ins for
// the outside programs pxrun runs, waits for processes to start and end,
// and a start of pxrun as a job of a terminal. Whatever a test leaves
// running, also when it fails, is killed when it ends.
#pragma once

#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "ft_test_root.h"
#include "monitor/ft_paths.h"
#include "pxrun_sandbox.h"

namespace pxrun_test {

using namespace std::chrono_literals;

class Lifecycle : public Sandbox {
protected:
    void TearDown() override
    {
        kill_descendants();
        Sandbox::TearDown();
    }

    // In place of the sandbox's card command tool (a link to its stand-in):
    // a script of the given body.
    void install_card_tool(const std::string& body)
    {
        const std::string tool = ft_card_tool_path();
        ASSERT_EQ(unlink(tool.c_str()), 0);
        write_file(tool, "#!/bin/sh\n" + body);
        ASSERT_EQ(chmod(tool.c_str(), 0755), 0);
    }

    // In place of the sandbox's udevadm, which discovery runs for every
    // attribute of every card: a script of the given body.
    void install_udevadm(const std::string& body)
    {
        write_file(root_ + "/bin/udevadm", "#!/bin/sh\n" + body);
    }

    // A program that writes its process id to path and then sleeps, as a
    // hung tool would; the script body of it.
    static std::string hanging(const std::string& path)
    {
        return "echo $$ > '" + path + ".new'\nmv '" + path + ".new' '" + path + "'\nexec sleep 600\n";
    }

    // The process id that hanging() wrote, once it is there.
    pid_t wait_for_hanging(const std::string& path)
    {
        if (!wait_for_text(path, "\n")) {
            ADD_FAILURE() << "the program never started";
            return 0;
        }
        return std::stoi(read_file(path));
    }

    // Waits until the process is gone; false after STATE_WAIT, and the
    // process is killed then.
    static bool ended(pid_t p)
    {
        if (p <= 0)
            return false;   // no process (a kill of 0 would reach this test's own group)
        for (auto until = std::chrono::steady_clock::now() + STATE_WAIT; std::chrono::steady_clock::now() < until;
             std::this_thread::sleep_for(20ms)) {
            waitpid(p, nullptr, WNOHANG);   // reaped, had it come to this process as an orphan
            if (kill(p, 0) != 0 && errno == ESRCH)
                return true;
        }
        kill(p, SIGKILL);
        return false;
    }

    // True when no card process has written its status file.
    bool no_card_process_ran(int cards)
    {
        for (int card = 0; card < cards; ++card)
            if (status_value(card, "PID") != "0")
                return false;
        return true;
    }

    static bool no_card_pair_catalog_left()
    {
        for (const auto& entry : std::filesystem::directory_iterator(ft_catalog_dir()))
            if (entry.path().filename().string().rfind("tmp_MTQ", 0) == 0)
                return false;
        return true;
    }

    // A process group of its own, as a job of a terminal has, with every
    // signal at its default action and none blocked, but for the signals
    // ignored (SIGHUP as nohup leaves it).
    void start_as_a_job(const std::vector<int>& ignored = {})
    {
        in_child_ = [ignored] {
            setpgid(0, 0);
            for (int sig = 1; sig < NSIG; ++sig)
                signal(sig, SIG_DFL);
            sigset_t none;
            sigemptyset(&none);
            sigprocmask(SIG_SETMASK, &none, nullptr);
            for (int sig : ignored)
                signal(sig, SIG_IGN);
        };
    }

    // The children of this process, orphans of the test's processes among
    // them (it is their subreaper).
    static std::vector<pid_t> children()
    {
        std::vector<pid_t> found;
        DIR* proc = opendir("/proc");
        if (proc == nullptr)
            return found;
        const std::string parent = "PPid:\t" + std::to_string(getpid()) + "\n";
        while (const dirent* e = readdir(proc)) {
            const std::string name = e->d_name;
            if (name.find_first_not_of("0123456789") == std::string::npos &&
                read_file("/proc/" + name + "/status").find(parent) != std::string::npos)
                found.push_back(std::stoi(name));
        }
        closedir(proc);
        return found;
    }

    // Every process that the test started and that still runs, with all
    // that they started: each killed child's children come back to this
    // process, and are killed in the next round.
    static void kill_descendants()
    {
        for (int round = 0; round < 100; ++round) {
            const std::vector<pid_t> left = children();
            if (left.empty())
                return;
            for (pid_t p : left) {
                kill(p, SIGKILL);
                waitpid(p, nullptr, 0);
            }
        }
    }
};

}  // namespace pxrun_test

using pxrun_test::Lifecycle;
