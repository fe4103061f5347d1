#include "monitor/ft_program.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <thread>

#include "monitor/ft_stop_signals.h"

extern char** environ;

namespace {

using namespace std::chrono_literals;

// The programs running now, for a stop that comes from a signal handler or
// another thread. A process runs one program at a time on each thread that
// runs any.
constexpr int MAX_RUNNING = 8;
std::atomic<pid_t> running[MAX_RUNNING];
std::atomic<bool> stopping{false};
static_assert(std::atomic<pid_t>::is_always_lock_free && std::atomic<bool>::is_always_lock_free,
              "read in signal handlers");

void keep_running(pid_t child)
{
    for (auto& slot : running) {
        pid_t none = 0;
        if (slot.compare_exchange_strong(none, child))
            return;
    }
}

void forget_running(pid_t child)
{
    for (auto& slot : running) {
        pid_t expected = child;
        slot.compare_exchange_strong(expected, 0);
    }
}

void signal_running(int sig)
{
    for (const auto& slot : running)
        if (const pid_t child = slot.load(); child > 0)
            kill(child, sig);
}

// Ended, or an error (no such child); false while it runs.
bool has_ended(pid_t child, int flags)
{
    siginfo_t info = {};
    if (waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOWAIT | flags) != 0)
        return errno != EINTR;
    return info.si_pid == child;
}

// Until the program ends; a stop that comes meanwhile bounds the wait.
void await_program(pid_t child)
{
    while (!await_end(child))
        if (stopping.load()) {
            wait_or_kill(child, std::chrono::steady_clock::now() + STOP_BOUND);
            return;
        }
}

void read_all(int fd, std::string& text)
{
    char buf[4096];
    for (;;) {
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n > 0)
            text.append(buf, static_cast<size_t>(n));
        else if (n == 0 || errno != EINTR || stopping.load())
            return;
    }
}

// The child starts with an empty signal mask and every signal at its
// default action; a SIGHUP ignored since pxrun started stays ignored.
void reset_signals(posix_spawnattr_t& attr)
{
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attr, &none);
    sigset_t defaults;
    sigfillset(&defaults);
    if (hangup_ignored())
        sigdelset(&defaults, SIGHUP);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
}

}  // namespace

ProgramRun run_program(const std::vector<std::string>& args, ProgramOutput output)
{
    ProgramRun run;
    int pipe_ends[2] = {-1, -1};
    if (output == ProgramOutput::Capture && pipe2(pipe_ends, O_CLOEXEC) != 0)
        return run;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (output == ProgramOutput::Capture)
        posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], STDOUT_FILENO);
    if (output == ProgramOutput::Discard) {
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    }
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    reset_signals(attr);
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    // A stop that comes while the program starts finds it among the running.
    const sigset_t stops = stop_signal_set();
    sigset_t saved;
    pthread_sigmask(SIG_BLOCK, &stops, &saved);
    pid_t child = 0;
    const int rc = stopping.load() ? ECANCELED : posix_spawnp(&child, argv[0], &actions, &attr, argv.data(), environ);
    if (rc == 0)
        keep_running(child);
    pthread_sigmask(SIG_SETMASK, &saved, nullptr);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (output == ProgramOutput::Capture)
        close(pipe_ends[1]);
    if (rc != 0) {
        if (output == ProgramOutput::Capture)
            close(pipe_ends[0]);
        errno = rc;
        return run;
    }

    run.started = true;
    if (output == ProgramOutput::Capture) {
        read_all(pipe_ends[0], run.output);
        close(pipe_ends[0]);
    }
    await_program(child);
    forget_running(child);
    run.status = reap(child);
    return run;
}

ProgramRun run_shell_command(const std::string& command, ProgramOutput output)
{
    return run_program({"/bin/sh", "-c", command}, output);
}

void stop_running_programs()
{
    stopping = true;
    signal_running(SIGTERM);
}

void kill_running_programs()
{
    signal_running(SIGKILL);
}

bool await_end(pid_t child)
{
    if (has_ended(child, WNOHANG))
        return true;
    // A process descriptor becomes readable when the child ends, so the
    // round ends at once then; without one (an old kernel) the round is a
    // plain sleep.
    const int fd = static_cast<int>(syscall(SYS_pidfd_open, child, 0));
    if (fd >= 0) {
        pollfd ended{fd, POLLIN, 0};
        poll(&ended, 1, static_cast<int>(AWAIT_ROUND.count()));
        close(fd);
    } else {
        std::this_thread::sleep_for(20ms);
    }
    return has_ended(child, WNOHANG);
}

bool wait_or_kill(pid_t child, std::chrono::steady_clock::time_point deadline)
{
    while (!has_ended(child, WNOHANG)) {
        if (std::chrono::steady_clock::now() >= deadline) {
            kill(child, SIGKILL);
            while (!await_end(child)) {
            }
            return true;
        }
        std::this_thread::sleep_for(20ms);
    }
    return false;
}

int reap(pid_t child)
{
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

bool process_exists(pid_t id)
{
    return id > 0 && (kill(id, 0) == 0 || errno == EPERM);
}
