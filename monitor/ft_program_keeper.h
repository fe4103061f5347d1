// The keeper of an outside program: a process of pxrun's own that stands
// between the process running the program and the program. It leads a
// process group of its own, in which the program and everything the program
// starts run, so that a stop of the run reaches them all. When the process
// that started it ends, however it ends (killed outright too), the keeper
// stops its whole group and nothing of it outlives that process. It ends as
// the program ends, with the program's exit status or by its signal.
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
