// The driver's card processes: one per card, then one per pair of cards,
// each running one monitor. The driver waits for each; a stop signal that
// comes meanwhile is passed on to every card process, and the driver ends
// (status 1) only once they have ended, killing any that has not ended
// STOP_BOUND after the stop, and says which signal it received. A card
// process killed by a signal fails the run: the driver writes its cards'
// final state and says which process died and by which signal. So does one
// stopped by a signal sent to it alone, which writes its cards' final state
// itself: the driver says which process was stopped.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <vector>

class FT_Monitor;

// Per card the child process that runs it (in the multi-card pass: the
// pair's child at its lower card); 0 = none. Read by the parent's signal
// handler, so lock-free atomics.
extern std::atomic<pid_t> pid[8];

// The parent's handler of the stop signals (ft_stop_signals.h): the first
// one stops the outside program running and every child (with SIGHUP for a
// SIGHUP, else SIGTERM); the driver's next wait or check sees it
// (end_after_stop). Uses only calls that are safe in a signal handler.
void sig_handler_p(int sig);
void set_signal_p(int sig);

// Forks the card process of cards, stored in pid[cards.front()]; 0 in the
// child, -1 when the fork failed.
pid_t fork_monitor(const std::vector<int>& cards);
// Waits for the card process in pid[first] and reaps it; its wait status.
// A stop signal that comes meanwhile ends the run.
int wait_card_process(FT_Monitor& mon, int first);
// Ends the run when a stop signal has come.
void check_stop(FT_Monitor& mon);
// After a stop signal: says which signal came (on the screen and in the
// monitor log), waits for every card process (killing those that have not
// ended in time), removes the card-pair catalog and ends the driver with
// status 1.
[[noreturn]] void end_after_stop(FT_Monitor& mon);
// A fork failed: the card processes already started are stopped and
// reaped, and the driver ends with status 1.
[[noreturn]] void abandon_children();

// The stop signals go to the monitor of a run without card processes (-o),
// which waits for them on a thread of its own; one that came already stays
// pending for it, or has ended the run.
void hand_stop_signals_to_monitor(FT_Monitor& mon);

// True once a card process was killed by a signal, or stopped by one that
// the driver did not pass on: the run failed.
bool card_process_signalled();
