// The signals that stop a run of pxrun, and their names.
//
// SIGTERM, SIGINT, SIGHUP (the terminal or the connection is gone), SIGQUIT
// (Ctrl-\), SIGUSR1 and SIGUSR2 stop pxrun and its card processes in order:
// each of them would otherwise end a process at once, with its cards left
// running. One of the last four that is ignored when pxrun starts (nohup,
// a daemon's start, a shell's background job) stays ignored, for pxrun, its
// card processes and the programs they run, as shells and daemons do: a run
// under nohup outlives its terminal. pxrun never sets these to be ignored
// itself, so the disposition it finds tells at any time.
#pragma once

#include <signal.h>

#include <string>
#include <vector>

// The stop signals that are ignored in this process.
sigset_t ignored_stop_signals();

// SIGTERM, SIGINT and, unless it is ignored, each of SIGHUP, SIGQUIT,
// SIGUSR1 and SIGUSR2.
std::vector<int> stop_signals();
sigset_t stop_signal_set();

// "SIGKILL" for SIGKILL; "signal N" for a number without a name.
std::string signal_name(int sig);
