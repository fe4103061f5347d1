#include "monitor/ft_program_keeper.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>

#include "monitor/ft_program.h"
#include "monitor/ft_stop_signals.h"

extern char** environ;

namespace {

// Everything below runs in the keeper or the program before its exec:
// async-signal-safe calls only (no allocation, no lock, no stdio).

void report(int fd, int error)
{
    (void)!write(fd, &error, sizeof error);
}

bool pending(int sig)
{
    sigset_t set;
    return sigpending(&set) == 0 && sigismember(&set, sig) == 1;
}

void set_action(int sig, void (*handler)(int))
{
    struct sigaction action = {};
    action.sa_handler = handler;
    sigaction(sig, &action, nullptr);
}

void set_default_action(int sig)
{
    set_action(sig, SIG_DFL);
}

// The file on fd, for the program: /dev/null opened with flags.
void open_null_on(int fd, int flags)
{
    const int null = open("/dev/null", flags);
    if (null < 0)
        return;
    if (null != fd) {
        dup2(null, fd);
        close(null);
    }
}

// The program: its standard streams, the signal set-up of a process that
// nothing has changed (no signal blocked, every action the default, but for
// the stop signals ignored since pxrun started), then the program itself.
// Its standard input is /dev/null: run from a terminal, its process group
// is not the terminal's foreground group, and a read of the terminal would
// stop it for good (SIGTTIN).
[[noreturn]] void exec_program(const ProgramPlan& plan)
{
    open_null_on(STDIN_FILENO, O_RDONLY);
    if (plan.output_fd >= 0)
        dup2(plan.output_fd, STDOUT_FILENO);
    if (plan.discard_output) {
        open_null_on(STDOUT_FILENO, O_WRONLY);
        dup2(STDOUT_FILENO, STDERR_FILENO);
    }
    // (The keeper has set a default action for the signals it waits for.)
    for (int sig = 1; sig < NSIG; ++sig)
        set_action(sig, sigismember(&plan.kept_ignored, sig) == 1 ? SIG_IGN : SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    // As the shell's search: a file found but not executable is named
    // rather than a later place where there is none.
    int error = ENOENT;
    for (const std::string& path : plan.paths) {
        execve(path.c_str(), plan.argv.data(), plan.envp);
        if (errno == EACCES)
            error = EACCES;
        else if (errno != ENOENT && errno != ENOTDIR) {
            error = errno;
            break;
        }
    }
    report(plan.report_fd, error);
    _exit(127);
}

// The keeper holds no file of the process that forked it: an output pipe
// ends with the program, and a lock goes with the process that took it.
void close_all_files()
{
    if (close_range(0, ~0u, 0) == 0)
        return;
    struct rlimit files = {};
    const rlim_t limit = getrlimit(RLIMIT_NOFILE, &files) == 0 ? files.rlim_cur : 1024;
    for (rlim_t fd = 0; fd < limit && fd < 65536; ++fd)
        close(static_cast<int>(fd));
}

// The keeper ends as the program ended: with its exit status, or by its
// signal (without a core file of its own).
[[noreturn]] void end_as(int status)
{
    if (WIFSIGNALED(status)) {
        const int sig = WTERMSIG(status);
        const struct rlimit no_core = {0, 0};
        setrlimit(RLIMIT_CORE, &no_core);
        set_default_action(sig);
        kill(getpid(), sig);
        sigset_t only;
        sigemptyset(&only);
        sigaddset(&only, sig);
        sigprocmask(SIG_UNBLOCK, &only, nullptr);
        _exit(128 + sig);
    }
    _exit(WEXITSTATUS(status));
}

long long now_ms()
{
    timespec t = {};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<long long>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

// The program and its wait status once it has ended.
struct Program {
    pid_t id = 0;
    bool ended = false;
    int status = 0;

    void note_end(pid_t child, int child_status)
    {
        if (child == id) {
            ended = true;
            status = child_status;
        }
    }
};

// Reaps every child that has ended: the program, and the processes that
// came to the keeper as their subreaper.
void reap_ended(Program& program)
{
    int status = 0;
    for (pid_t child; (child = waitpid(-1, &status, WNOHANG | __WALL)) > 0;)
        program.note_end(child, status);
}

// Sends SIGKILL to every child of the keeper; how many there were. (The
// keeper has one thread, the parent of all its children.)
int kill_children(const Program& program)
{
    const int list = open("/proc/thread-self/children", O_RDONLY | O_CLOEXEC);
    if (list < 0) {
        // No list of children (a kernel without it): the program at least.
        if (program.ended)
            return 0;
        kill(program.id, SIGKILL);
        return 1;
    }
    int killed = 0;
    pid_t child = 0;
    char buf[512];
    for (ssize_t got; (got = read(list, buf, sizeof buf)) > 0;)
        for (ssize_t i = 0; i < got; ++i) {
            if (buf[i] >= '0' && buf[i] <= '9') {
                child = child * 10 + (buf[i] - '0');
            } else if (child > 0) {
                kill(child, SIGKILL);
                ++killed;
                child = 0;
            }
        }
    if (child > 0) {
        kill(child, SIGKILL);
        ++killed;
    }
    close(list);
    return killed;
}

// Kills everything the keeper holds: the program's group and every process
// that left it. Each child is killed and reaped; the children of those come
// back to the keeper, and are killed in the next round, until none is left.
void kill_all_held(Program& program)
{
    for (int killed; (killed = kill_children(program)) > 0;)
        for (int i = 0; i < killed; ++i) {
            int status = 0;
            const pid_t child = waitpid(-1, &status, __WALL);
            if (child < 0)
                break;
            program.note_end(child, status);
        }
}

// What a SIGTERM to the keeper, a stop, leaves the program: STOP_BOUND to
// end. The run of pxrun waits a little longer before it kills the group
// itself, so the keeper has cleared what it holds by then.
constexpr long long STOP_BOUND_MS = std::chrono::milliseconds(STOP_BOUND).count();

[[noreturn]] void keep(const ProgramPlan& plan, pid_t parent)
{
    setpgid(0, 0);
    // All three are waited for below: none may be ignored, so that each
    // stays pending until then.
    set_default_action(SIGCHLD);
    set_default_action(SIGTERM);
    set_default_action(KEEPER_KILL_REQUEST);
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    // A process that the program starts and that loses its parent comes to
    // the keeper, also when it has left the program's group or session: a
    // stop reaches it still.
    prctl(PR_SET_CHILD_SUBREAPER, 1);
    // The parent may have ended before the request was made; a stop may
    // have come already.
    if (getppid() != parent || pending(SIGTERM)) {
        report(plan.report_fd, ECANCELED);
        _exit(127);
    }
    Program program;
    program.id = fork();
    if (program.id == 0)
        exec_program(plan);
    if (program.id < 0) {
        report(plan.report_fd, errno);
        _exit(127);
    }
    close_all_files();
    // A stop that came while the program was forked may have missed it.
    if (pending(SIGTERM))
        kill(program.id, SIGTERM);

    // A SIGTERM is a stop, which reached the whole group, or the parent's
    // end, which the keeper passes on to the group. Either way, what is
    // left once the program has ended, or STOP_BOUND later, is killed.
    // Without a stop, what the program leaves running when it ends is its
    // own affair.
    sigset_t awaited;
    sigemptyset(&awaited);
    sigaddset(&awaited, SIGCHLD);
    sigaddset(&awaited, SIGTERM);
    sigaddset(&awaited, KEEPER_KILL_REQUEST);
    bool parent_ended = false;
    long long deadline = -1;    // set by a stop
    for (;;) {
        int sig = 0;
        if (deadline < 0) {
            sig = sigwaitinfo(&awaited, nullptr);
        } else if (const long long left = deadline - now_ms(); left > 0) {
            const timespec wait = {static_cast<time_t>(left / 1000), static_cast<long>(left % 1000) * 1000000};
            sig = sigtimedwait(&awaited, nullptr, &wait);
        }
        if (!parent_ended && getppid() != parent) {
            parent_ended = true;
            kill(0, SIGTERM);
        }
        if (deadline < 0 && (sig == SIGTERM || parent_ended))
            deadline = now_ms() + STOP_BOUND_MS;
        if (sig == KEEPER_KILL_REQUEST)
            deadline = now_ms();
        reap_ended(program);
        if (program.ended && deadline < 0)
            end_as(program.status);
        if (deadline >= 0 && (program.ended || now_ms() >= deadline)) {
            kill_all_held(program);
            end_as(program.status);
        }
    }
}

// The places where the shell would look for name.
std::vector<std::string> places(const std::string& name)
{
    if (name.find('/') != std::string::npos)
        return {name};
    const char* path = std::getenv("PATH");
    const std::string dirs = path != nullptr ? path : "/bin:/usr/bin";
    std::vector<std::string> found;
    for (size_t from = 0;;) {
        const size_t colon = dirs.find(':', from);
        const std::string dir = dirs.substr(from, colon == std::string::npos ? std::string::npos : colon - from);
        found.push_back((dir.empty() ? "." : dir) + "/" + name);
        if (colon == std::string::npos)
            return found;
        from = colon + 1;
    }
}

}  // namespace

ProgramPlan plan_program(const std::vector<std::string>& args)
{
    ProgramPlan plan;
    plan.paths = places(args.empty() ? "" : args[0]);
    for (const std::string& a : args)
        plan.argv.push_back(const_cast<char*>(a.c_str()));
    plan.argv.push_back(nullptr);
    plan.envp = environ;
    plan.kept_ignored = ignored_stop_signals();
    return plan;
}

pid_t start_keeper(const ProgramPlan& plan)
{
    const pid_t parent = getpid();
    const pid_t keeper = fork();
    if (keeper == 0)
        keep(plan, parent);
    // Set here too: the group exists before a stop can name it.
    if (keeper > 0)
        setpgid(keeper, keeper);
    return keeper;
}
