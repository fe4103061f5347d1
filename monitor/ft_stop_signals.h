// The signals that stop a run of pxrun, and their names.
//
// SIGTERM, SIGINT and SIGHUP (the terminal or the connection is gone) stop
// pxrun and its card processes in order. A SIGHUP that is ignored when
// pxrun starts (nohup, a daemon's start) stays ignored, for pxrun, its card
// processes and the programs they run, as shells and daemons do: such a run
// outlives its terminal. pxrun never sets SIGHUP to be ignored itself, so
// the disposition it finds tells at any time.
#pragma once

#include <signal.h>

#include <string>
#include <vector>

// True when SIGHUP is ignored in this process.
bool hangup_ignored();

// SIGTERM, SIGINT and, unless it is ignored, SIGHUP.
std::vector<int> stop_signals();
sigset_t stop_signal_set();

// "SIGKILL" for SIGKILL; "signal N" for a number without a name.
std::string signal_name(int sig);
