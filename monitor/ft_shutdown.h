// How a monitor process ends: signals, the orderly exit and the shutdown
// sweeper that releases the cards and records why the run ended.
//
// The stop signals (SIGTERM, SIGINT, and SIGHUP, SIGQUIT, SIGUSR1 and
// SIGUSR2 unless ignored when pxrun started; ft_stop_signals.h) are blocked in every thread of a
// monitor process and taken by one thread that waits for them, so nothing
// runs in signal context. A shutdown request (a
// signal or exit_pxrun) sets a flag under mutex_sigterm and signals
// cond_sigterm: a request made before the sweeper waits is not lost. The
// first request wins; a later one waits for the process to end.
#pragma once

#include <pthread.h>

#include <atomic>
#include <list>
#include <string>

// 1 while every test of the process has passed, 0 after any failure.
extern std::atomic<int> FtStatus;

extern pthread_cond_t cond_sigterm;
extern pthread_mutex_t mutex_sigterm;

// Exit statuses of a monitor process.
constexpr int EXIT_STATUS_SIGNALLED = 128;

// Blocks sig in the calling thread; every thread started afterwards
// inherits the block. The signal thread (start_signal_thread) takes it.
void set_signal(int sig);
// A write to a pipe whose reader is gone (pxrun ... | head) fails with
// EPIPE instead of ending the process. Unlike an ignored SIGPIPE, the
// programs the process runs start with the default action again.
void ignore_closed_pipes();
// Starts the thread that waits for the stop signals and passes them to
// sig_handler; false when it cannot be started.
bool start_signal_thread();
// A stop signal has come: stops the outside program running, wakes the
// sweeper, waits 3 seconds and ends the process with status 128. The sweeper
// says why, per card, on standard output and in the monitor log.
[[noreturn]] void sig_handler(int sig);
// Prints "PXR: pxrun finished." (status 0) or "PXR: pxrun finished
// abnormally by SIGTERM." (any other), wakes the sweeper, waits 3 seconds
// and ends the process with status. Safe from any thread, any number of
// times: only the first call ends the process. Any status but 0 is a fatal
// error that ends the test under way: the run counts as failed (FtStatus 0),
// so the sweeper never records a card whose test was cut short as "GOOD".
[[noreturn]] void exit_pxrun(int status);
// The end the operator asked for through the interrupt file: as
// exit_pxrun(1), but the verdict of the tests run so far stands, as after a
// stop signal.
[[noreturn]] void stop_pxrun();

// True once a shutdown request (a signal, exit_pxrun or stop_pxrun) has been
// made: the process is ending.
bool shutdown_requested();
// Waits for the end of the process that a shutdown request has set going.
[[noreturn]] void await_process_end();
// True once the sweeper has begun to release the cards. From then on no host
// page is pinned for DMA.
bool sweep_begun();
// The run failed (a test, a lost write): FtStatus 0, and a final "STATE"
// "GOOD" that the sweep has written already becomes "ERROR". The two
// exclude each other, so a failure always counts, whichever thread comes
// first.
void record_run_failure();
// A test of the card failed: record_run_failure, and "STATE" "RUNB" unless
// the sweep has begun (it writes the final state).
void record_card_failure(int card);

// The shutdown sweeper's thread body; args is a heap-allocated list of card
// numbers (std::list<int>*) that the thread takes over.
void* sweeper_thread(void* args);
// Starts the sweeper for the cards; false when it cannot be started.
bool start_sweeper(const std::list<int>& cards);

// The local time as the status file's "EN_TIME" holds it:
// "YYYY/MM/DD_hh:mm:ss".
std::string status_time_text();

// What the sweeper does with one card after its pause: release the pinned
// pages and close the card, write "EN_TIME", name the stop signal if one
// came, and take the final "STATE" from the "EIF_INFO" line ("none": by the
// verdict, with "pxrun was killed by stop signal." when a signal or the
// interrupt file's stop ended the run). Public for the tests.
void sweep_card(int card);

// The device layer's part of it: every open card forgotten (at the start of a
// monitor process), one card's pins released and the card closed.
void forget_open_cards();
void release_card(int card);
