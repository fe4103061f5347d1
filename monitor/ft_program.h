// Every outside program that pxrun and its card processes run (the card
// maker's tools, the shell of the discovery commands) starts here: without
// the signal set-up of the process that runs it (an empty signal mask, every
// signal at its default action, but for the stop signals ignored since
// pxrun started, ft_stop_signals.h), with /dev/null as its standard input,
// in a process group of its own with everything it starts, under a keeper
// (ft_program_keeper.h) that ends them all when the process that runs the
// program ends, and waited for so that a stop of the run ends it too.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

enum class ProgramOutput {
    Inherit,    // the process's own standard output and error
    Capture,    // standard output into ProgramRun::output
    Discard,    // standard output and error to /dev/null
};

struct ProgramRun {
    bool started = false;   // false: it could not be started (errno), or a stop had come
    int status = 0;         // its wait status
    std::string output;     // what it printed, with ProgramOutput::Capture
};

// Runs args[0] (looked up on PATH when it holds no "/") with args and waits
// for its end. What it prints with ProgramOutput::Capture is read until it
// closes its output, or until a stop.
ProgramRun run_program(const std::vector<std::string>& args, ProgramOutput output = ProgramOutput::Inherit);
// The same for "/bin/sh -c command".
ProgramRun run_shell_command(const std::string& command, ProgramOutput output = ProgramOutput::Inherit);

// A stop of the run: every program running gets SIGTERM, with every
// process of its group, and none starts any more; what is left of what it
// started (in its group or not) when the program has ended, or STOP_BOUND
// after the stop, is killed. Safe in a signal handler.
void stop_running_programs();
// The end of the process: a program still running is killed (SIGKILL) with
// every process it started, so that none outlives the process that started
// it. Safe in a signal handler.
void kill_running_programs();

// How long a process asked to stop (a program, a card process) has before
// it is killed.
inline constexpr std::chrono::seconds STOP_BOUND{10};

// Waits until the child process has ended, leaving it to be reaped, but
// for one round at most (AWAIT_ROUND): false when it has not ended by then
// or a signal handler cut the wait short. Callers loop and look for a stop
// between rounds, so a stop signal that comes just before a wait begins is
// seen a round later at the latest, not only when the child ends.
bool await_end(pid_t child);
inline constexpr std::chrono::milliseconds AWAIT_ROUND{200};
// The same, but at the deadline the child is killed (SIGKILL) and waited
// for. True when it was killed.
bool wait_or_kill(pid_t child, std::chrono::steady_clock::time_point deadline);
// The wait status of a child that has ended (or ends), reaped.
int reap(pid_t child);
// True while a process of that id exists (also one that has ended and is
// not reaped yet).
bool process_exists(pid_t id);
