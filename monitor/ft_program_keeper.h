// The keeper of an outside program: a process of pxrun's own that stands
// between the process running the program and the program. It leads a
// process group of its own, in which the program and everything the program
// starts run, so that a stop of the run reaches them all. It is their
// subreaper too: a process that the program started and that lost its
// parent comes back to it, also one that left the group for a session of
// its own (a daemon's start). After a stop (SIGTERM), and when the process
// that started it ends, however it ends (killed outright too), the keeper
// gives the program STOP_BOUND to end and then kills everything it holds,
// so nothing of it outlives the run. It ends as the program ends, with the
// program's exit status or by its signal.
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <string>
#include <vector>

// What the keeper and the program need, prepared before the fork: the child
// of a threaded process may make only async-signal-safe calls.
struct ProgramPlan {
    std::vector<std::string> paths;     // where the program may be, tried in this order
    std::vector<char*> argv;            // ends with a null
    char** envp = nullptr;
    int output_fd = -1;                 // put on the program's standard output; -1: none
    bool discard_output = false;        // standard output and error to /dev/null
    sigset_t kept_ignored = {};         // signals that stay ignored for the program
    int report_fd = -1;                 // the errno of a failed start is written here
};

// The plan for args (which it points into): args[0] is looked up on PATH
// when it holds no "/", as the shell does.
ProgramPlan plan_program(const std::vector<std::string>& args);

// Forks the keeper of the plan; called with every signal blocked, which the
// keeper keeps blocked. The keeper's process id, which is also the id of its
// process group; -1 (errno) when it cannot be forked. The keeper writes an
// errno to plan.report_fd when the program cannot be started: ECANCELED when
// a SIGTERM (a stop, or the end of this process) came before it started.
pid_t start_keeper(const ProgramPlan& plan);

// Sent to a keeper alone, it kills the program and everything it holds at
// once, itself with them: the end of the process that started it. (A
// SIGKILL to the group would end the keeper first, and leave what it holds
// outside the group running.)
inline constexpr int KEEPER_KILL_REQUEST = SIGUSR1;
