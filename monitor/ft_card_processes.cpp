#include "monitor/ft_card_processes.h"

#include <pthread.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "kisim/ki_util.h"
#include "monitor/ft_driver_link.h"
#include "monitor/ft_mon.h"
#include "monitor/ft_paths.h"
#include "monitor/ft_program.h"
#include "monitor/ft_run_catalog.h"
#include "monitor/ft_shutdown.h"
#include "monitor/ft_stop_signals.h"
#include "monitor/ft_util.h"

std::atomic<pid_t> pid[8];
static_assert(std::atomic<pid_t>::is_always_lock_free, "the signal handler reads the child table");

namespace {

// The first stop signal that came to the driver; 0 while none has.
std::atomic<int> stop_request{0};
static_assert(std::atomic<int>::is_always_lock_free, "set by the signal handler");

// The cards that the card process in pid[c] runs: c, or the pair c and its
// partner.
std::vector<int> running_cards[MAX_CARDS];
bool cut_short = false;
bool card_process_started = false;

// ---- signal-safe output of the parent's handler ----

void write_text(const char* text)
{
    size_t n = std::strlen(text);
    while (n > 0) {
        const ssize_t w = write(STDOUT_FILENO, text, n);
        if (w <= 0)
            return;
        text += w;
        n -= static_cast<size_t>(w);
    }
}

void write_number(long v)
{
    char digits[24];
    int i = sizeof digits - 1;
    digits[i] = '\0';
    const bool negative = v < 0;
    unsigned long u = negative ? 0ul - static_cast<unsigned long>(v) : static_cast<unsigned long>(v);
    do {
        digits[--i] = static_cast<char>('0' + u % 10);
        u /= 10;
    } while (u != 0);
    if (negative)
        digits[--i] = '-';
    write_text(digits + i);
}

// "0" or "0-1".
std::string cards_text(const std::vector<int>& cards)
{
    std::string text;
    for (int card : cards)
        text += (text.empty() ? "" : "-") + std::to_string(card);
    return text;
}

// A card process stopped by a signal that came to it alone (not passed on
// by the driver's stop) wrote its cards' final state and named the signal;
// the run was cut short all the same.
void note_card_process_stop(FT_Monitor& mon, int first, pid_t child, int status)
{
    if (!WIFEXITED(status) || WEXITSTATUS(status) != EXIT_STATUS_SIGNALLED || stop_request.load() != 0)
        return;
    cut_short = true;
    mon.util->output_err("PXR: [Error] the card process of tq%s (pid %d) was stopped by a signal.\n",
                         cards_text(running_cards[first]).c_str(), static_cast<int>(child));
}

// A card process killed by a signal (SIGKILL, the kernel's out-of-memory
// killer) could write neither its cards' final state nor why it ended: the
// driver that reaped it does.
void note_card_process_end(FT_Monitor& mon, int first, pid_t child, int status)
{
    note_card_process_stop(mon, first, child, status);
    if (!WIFSIGNALED(status))
        return;
    cut_short = true;
    mon.util->output_err("PXR: [Error] the card process of tq%s (pid %d) was killed by %s.\n",
                         cards_text(running_cards[first]).c_str(), static_cast<int>(child),
                         signal_name(WTERMSIG(status)).c_str());
    for (int card : running_cards[first]) {
        const std::string status_file = ft_status_file_path(card);
        Util::update_status_file(status_file, "STATE", "ERROR");
        Util::update_status_file(status_file, "EN_TIME", status_time_text());
    }
}

// Reaps the card process in pid[first], which has ended: its entry is
// cleared first, so that a stop never signals an id handed out again.
int reap_card_process(FT_Monitor& mon, int first)
{
    const pid_t child = pid[first].exchange(0);
    const int status = reap(child);
    note_card_process_end(mon, first, child, status);
    return status;
}

}  // namespace

void sig_handler_p(int sig)
{
    int none = 0;
    if (!stop_request.compare_exchange_strong(none, sig))
        return;
    stop_running_programs();
    // A lost terminal is passed on as such, so that each card process names
    // the real reason in the monitor log.
    const int stop = sig == SIGHUP ? SIGHUP : SIGTERM;
    for (int c = 0; c < MAX_CARDS; ++c) {
        const pid_t child = pid[c].load();
        if (child == 0)
            continue;
        write_text("killing child as tq[");
        write_number(c);
        write_text("].... pid:");
        write_number(child);
        write_text("\n");
        kill(child, stop);
    }
}

void set_signal_p(int sig)
{
    struct sigaction action = {};
    action.sa_handler = sig_handler_p;
    action.sa_mask = stop_signal_set();
    // No SA_RESTART: a wait for a card process or a program returns, so that
    // the driver sees the stop.
    action.sa_flags = 0;
    if (sigaction(sig, &action, nullptr) != 0) {
        output_log("PXR: [Error] cannot set signal handler\n");
        std::exit(1);
    }
}

// The stop signals are blocked in the child from its first moment: a stop
// sent before the child's monitor takes over stays pending instead of being
// lost or running the parent's handler in the child.
pid_t fork_monitor(const std::vector<int>& cards)
{
    // Nothing buffered is written twice; a standard output that is gone is
    // noted here, once for the children too.
    Util::flush_stdout();
    std::fflush(nullptr);
    const sigset_t set = stop_signal_set();
    sigset_t saved;
    sigprocmask(SIG_BLOCK, &set, &saved);
    const pid_t driver = getpid();
    const pid_t child = fork();
    if (child == 0) {
        for (int sig : stop_signals())
            signal(sig, SIG_DFL);
        for (auto& p : pid)
            p = 0;
        become_card_process(driver, cards);
        return 0;
    }
    // Stored before a stop signal can come through: the stop reaches it.
    if (child > 0) {
        pid[cards.front()] = child;
        running_cards[cards.front()] = cards;
        card_process_started = true;
    }
    sigprocmask(SIG_SETMASK, &saved, nullptr);
    return child;
}

int wait_card_process(FT_Monitor& mon, int first)
{
    for (;;) {
        check_stop(mon);
        if (await_end(pid[first]))
            return reap_card_process(mon, first);
    }
}

void check_stop(FT_Monitor& mon)
{
    if (stop_request.load() != 0)
        end_after_stop(mon);
}

void end_after_stop(FT_Monitor& mon)
{
    // A further stop signal changes nothing now, and must not cut the waits
    // and writes below short.
    const sigset_t set = stop_signal_set();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    // The signal that pxrun received, which may not be the one it passed on
    // to its card processes. Before any of them ran, this is all that says
    // why the run ended.
    const std::string received = signal_name(stop_request.load());
    if (card_process_started)
        mon.util->output_err("PXR: [Info] pxrun stopped by %s.\n", received.c_str());
    else
        mon.util->output_err("PXR: [Info] pxrun stopped by %s before its card processes started.\n",
                             received.c_str());
    const auto deadline = std::chrono::steady_clock::now() + STOP_BOUND;
    for (int c = 0; c < MAX_CARDS; ++c) {
        const pid_t child = pid[c];
        if (child == 0)
            continue;
        if (wait_or_kill(child, deadline))
            mon.util->output_err("PXR: [Warning] the card process of tq%s (pid %d) did not stop within %d seconds.\n",
                                 cards_text(running_cards[c]).c_str(), static_cast<int>(child),
                                 static_cast<int>(STOP_BOUND.count()));
        reap_card_process(mon, c);
    }
    remove_run_catalog();
    Util::flush_stdout();
    std::exit(1);
}

void abandon_children()
{
    std::perror("child process");
    for (auto& p : pid)
        if (const pid_t child = p.exchange(0); child > 0) {
            kill(child, SIGTERM);
            reap(child);
        }
    remove_run_catalog();
    std::fflush(nullptr);
    std::exit(1);
}

void hand_stop_signals_to_monitor(FT_Monitor& mon)
{
    const sigset_t set = stop_signal_set();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    check_stop(mon);
    for (int sig : stop_signals())
        signal(sig, SIG_DFL);
}

bool card_process_signalled()
{
    return cut_short;
}
