// The edges of the life of pxrun's processes, in a sandbox of emulated
// cards: a start with standard descriptors closed.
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
#include "pxrun_sandbox.h"

namespace {

using namespace std::chrono_literals;

class Lifecycle : public Sandbox {
protected:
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

    // Waits until the process is gone; false after 20 seconds, and the
    // process is killed then.
    static bool ended(pid_t p)
    {
        for (auto until = std::chrono::steady_clock::now() + 20s; std::chrono::steady_clock::now() < until;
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
    // signal at its default action and none blocked; SIGHUP ignored as
    // nohup leaves it when hangup_ignored.
    void start_as_a_job(bool hangup_ignored = false)
    {
        in_child_ = [hangup_ignored] {
            setpgid(0, 0);
            for (int sig = 1; sig < NSIG; ++sig)
                signal(sig, SIG_DFL);
            sigset_t none;
            sigemptyset(&none);
            sigprocmask(SIG_SETMASK, &none, nullptr);
            if (hangup_ignored)
                signal(SIGHUP, SIG_IGN);
        };
    }
};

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

}  // namespace
