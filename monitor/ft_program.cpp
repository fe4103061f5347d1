#include "monitor/ft_program.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <thread>

#include "monitor/ft_program_keeper.h"

namespace {

using namespace std::chrono_literals;

// How long past STOP_BOUND a stopped program's keeper may take to clear
// what it holds.
constexpr auto KEEPER_GRACE = 5s;

// The keepers of the programs running now (ft_program_keeper.h), for a stop
// that comes from a signal handler or another thread; each keeper's id is
// also that of the process group of its program. A process runs one
// program at a time on each thread that runs any.
constexpr int MAX_RUNNING = 8;
std::atomic<pid_t> running[MAX_RUNNING];
std::atomic<bool> stopping{false};
static_assert(std::atomic<pid_t>::is_always_lock_free && std::atomic<bool>::is_always_lock_free,
              "read in signal handlers");

void keep_running(pid_t keeper)
{
    for (auto& slot : running) {
        pid_t none = 0;
        if (slot.compare_exchange_strong(none, keeper))
            return;
    }
}

void forget_running(pid_t keeper)
{
    for (auto& slot : running) {
        pid_t expected = keeper;
        slot.compare_exchange_strong(expected, 0);
    }
}

// Every process of every program running: the keeper, the program and all
// that the program started.
void signal_running(int sig)
{
    for (const auto& slot : running)
        if (const pid_t keeper = slot.load(); keeper > 0)
            kill(-keeper, sig);
}

// Ended, or an error (no such child); false while it runs.
bool has_ended(pid_t child, int flags)
{
    siginfo_t info = {};
    if (waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOWAIT | flags) != 0)
        return errno != EINTR;
    return info.si_pid == child;
}

// After a stop the keeper gives the program STOP_BOUND to end and then
// kills everything it holds; a keeper that has not ended a while after
// that (stopped itself) is killed with what is left of the group. The
// keeper is not reaped yet, so its id still names the group.
void end_stopped_program(pid_t keeper)
{
    const auto deadline = std::chrono::steady_clock::now() + STOP_BOUND + KEEPER_GRACE;
    while (!await_end(keeper) && std::chrono::steady_clock::now() < deadline) {
    }
    kill(-keeper, SIGKILL);
    while (!await_end(keeper)) {
    }
}

// Until the program ends; a stop that comes meanwhile bounds the wait.
void await_program(pid_t keeper)
{
    while (!await_end(keeper) && !stopping.load()) {
    }
    if (stopping.load())
        end_stopped_program(keeper);
}

// What the program prints, until it closes its output or a stop comes: a
// process it started and left running with the output open never holds
// the run.
void read_output(int fd, std::string& text)
{
    char buf[4096];
    while (!stopping.load()) {
        pollfd ready{fd, POLLIN, 0};
        const int n_ready = poll(&ready, 1, static_cast<int>(AWAIT_ROUND.count()));
        if (n_ready < 0 && errno != EINTR)
            return;
        if (n_ready <= 0)
            continue;
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n > 0)
            text.append(buf, static_cast<size_t>(n));
        else if (n == 0 || errno != EINTR)
            return;
    }
}

// The errno that the keeper or the program reported, 0 when the program
// runs (the pipe closed on its exec).
int start_error(int fd)
{
    int error = 0;
    ssize_t n = 0;
    while ((n = read(fd, &error, sizeof error)) < 0 && errno == EINTR) {
    }
    return n == sizeof error ? error : 0;
}

void close_end(int& fd)
{
    if (fd >= 0)
        close(fd);
    fd = -1;
}

void close_pipe(int (&ends)[2])
{
    for (int& fd : ends)
        close_end(fd);
}

// Starts the keeper of the plan among the running programs; -1 (error
// set) when it could not start or a stop had come. The keeper starts with
// every signal blocked, and a stop that comes while it starts finds it
// among the running.
pid_t start_running(const ProgramPlan& plan, int& error)
{
    sigset_t all;
    sigfillset(&all);
    sigset_t saved;
    pthread_sigmask(SIG_BLOCK, &all, &saved);
    pid_t keeper = -1;
    error = ECANCELED;
    if (!stopping.load()) {
        keeper = start_keeper(plan);
        error = errno;
    }
    if (keeper > 0)
        keep_running(keeper);
    pthread_sigmask(SIG_SETMASK, &saved, nullptr);
    return keeper;
}

}  // namespace

ProgramRun run_program(const std::vector<std::string>& args, ProgramOutput output)
{
    ProgramRun run;
    int report[2] = {-1, -1};
    int capture[2] = {-1, -1};
    if (pipe2(report, O_CLOEXEC) != 0)
        return run;
    if (output == ProgramOutput::Capture && pipe2(capture, O_CLOEXEC) != 0) {
        close_pipe(report);
        return run;
    }
    ProgramPlan plan = plan_program(args);
    plan.output_fd = capture[1];
    plan.discard_output = output == ProgramOutput::Discard;
    plan.report_fd = report[1];

    int error = 0;
    const pid_t keeper = start_running(plan, error);
    close_end(report[1]);
    close_end(capture[1]);
    if (keeper > 0) {
        // A stop on another thread may have gone through the running
        // programs before this one was among them.
        if (stopping.load())
            kill(-keeper, SIGTERM);
        error = start_error(report[0]);
    }
    close_pipe(report);

    if (keeper > 0 && error == 0) {
        run.started = true;
        if (output == ProgramOutput::Capture)
            read_output(capture[0], run.output);
    }
    close_pipe(capture);
    if (keeper > 0) {
        await_program(keeper);
        forget_running(keeper);
        run.status = reap(keeper);
    }
    if (error != 0)
        errno = error;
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
    for (const auto& slot : running)
        if (const pid_t keeper = slot.load(); keeper > 0)
            kill(keeper, KEEPER_KILL_REQUEST);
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
