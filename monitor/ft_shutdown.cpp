// Signals, the orderly exit and the shutdown sweeper of a monitor process.
#include "monitor/ft_shutdown.h"

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <mutex>
#include <utility>
#include <vector>

#include "kisim/ki_util.h"
#include "monitor/ft_card_lock.h"
#include "monitor/ft_driver_link.h"
#include "monitor/ft_kept_logs.h"
#include "monitor/ft_paths.h"
#include "monitor/ft_program.h"
#include "monitor/ft_stop_signals.h"
#include "monitor/ft_text_line.h"
#include "monitor/ft_util.h"

std::atomic<int> FtStatus{1};
pthread_cond_t cond_sigterm = PTHREAD_COND_INITIALIZER;
pthread_mutex_t mutex_sigterm = PTHREAD_MUTEX_INITIALIZER;

namespace {

constexpr unsigned EXIT_DELAY_SECONDS = 3;
constexpr unsigned SWEEP_PAUSE_SECONDS = 2;

// The shutdown request, under mutex_sigterm.
bool sweep_requested = false;
// Set by the first caller that ends the process.
std::atomic<bool> exit_claimed{false};
// Why the process ends, set by the request that claimed the end: the stop
// signal, or the operator's stop through the interrupt file; neither after
// a fatal error.
std::atomic<int> stop_signal{0};
std::atomic<bool> stop_command{false};

// The sweeper writes the final states and the failures are recorded under
// final_state_mutex. It is recursive: a status write that fails in either
// records a failure itself.
std::recursive_mutex final_state_mutex;
std::atomic<bool> sweeping{false};
// The cards whose final state the sweep wrote "GOOD" by the verdict.
std::vector<int> swept_good;

bool stopped_on_request()
{
    return stop_signal.load() != 0 || stop_command.load();
}

void request_sweep()
{
    pthread_mutex_lock(&mutex_sigterm);
    sweep_requested = true;
    pthread_cond_broadcast(&cond_sigterm);
    pthread_mutex_unlock(&mutex_sigterm);
}

void begin_sweep()
{
    std::lock_guard<std::recursive_mutex> lock(final_state_mutex);
    sweeping = true;
}

// The process ends without running static destructors under threads that
// may still use what they would destroy. What the logs kept open and
// standard output hold is written first, checked; every other stream of the
// monitor is flushed after each write or closed where it is written.
[[noreturn]] void end_process(int status)
{
    kill_running_programs();
    flush_kept_logs();
    Util::flush_stdout();
    _exit(status);
}

// Nothing to do: the write that met the closed pipe fails with EPIPE (see
// ignore_closed_pipes).
void on_closed_pipe(int)
{
}

void* signal_thread(void*)
{
    const sigset_t set = stop_signal_set();
    for (;;) {
        int sig = 0;
        if (sigwait(&set, &sig) == 0)
            sig_handler(sig);
    }
}

}  // namespace

bool shutdown_requested()
{
    return exit_claimed.load();
}

// A later request waits here until the first one has ended the process.
void await_process_end()
{
    for (;;)
        sleep(60);
}

bool sweep_begun()
{
    return sweeping.load();
}

void record_run_failure()
{
    std::lock_guard<std::recursive_mutex> lock(final_state_mutex);
    FtStatus = 0;
    // Taken out first: a write that fails here records a failure again.
    for (int card : std::exchange(swept_good, {}))
        Util::update_status_file(ft_status_file_path(card), "STATE", "ERROR");
}

void record_card_failure(int card)
{
    std::lock_guard<std::recursive_mutex> lock(final_state_mutex);
    record_run_failure();
    if (!sweeping)
        Util::update_status_file(ft_status_file_path(card), "STATE", "RUNB");
}

void set_signal(int sig)
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, sig);
    if (pthread_sigmask(SIG_BLOCK, &set, nullptr) != 0) {
        output_log("PXR: [Error] cannot set signal handler\n");
        end_process(1);
    }
}

void ignore_closed_pipes()
{
    struct sigaction action = {};
    action.sa_handler = on_closed_pipe;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGPIPE, &action, nullptr);
}

bool start_signal_thread()
{
    static std::atomic<bool> started{false};
    if (started.exchange(true))
        return true;
    pthread_t thread;
    if (pthread_create(&thread, nullptr, signal_thread, nullptr) != 0) {
        started = false;
        return false;
    }
    pthread_detach(thread);
    return true;
}

void sig_handler(int sig)
{
    if (exit_claimed.exchange(true))
        await_process_end();
    stop_signal = sig;
    stop_running_programs();
    // Orphaned, it holds its cards alone: a run refused meanwhile names it.
    if (driver_has_ended())
        claim_card_locks();
    request_sweep();
    sleep(EXIT_DELAY_SECONDS);
    end_process(EXIT_STATUS_SIGNALLED);
}

namespace {

// stop: the operator asked for the end through the interrupt file.
[[noreturn]] void end_pxrun(int status, bool stop)
{
    if (exit_claimed.exchange(true))
        await_process_end();
    stop_command = stop;
    std::puts(status != 0 ? "PXR: pxrun finished abnormally by SIGTERM." : "PXR: pxrun finished.");
    Util::flush_stdout();
    request_sweep();
    sleep(EXIT_DELAY_SECONDS);
    end_process(status);
}

}  // namespace

void exit_pxrun(int status)
{
    if (status != 0 && !exit_claimed.load())
        FtStatus = 0;
    end_pxrun(status, false);
}

void stop_pxrun()
{
    end_pxrun(1, true);
}

std::string status_time_text()
{
    const std::time_t now = std::time(nullptr);
    std::tm t;
    localtime_r(&now, &t);
    char text[64];
    std::snprintf(text, sizeof text, "%04d/%02d/%02d_%02d:%02d:%02d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday,
                  t.tm_hour, t.tm_min, t.tm_sec);
    return text;
}

namespace {

// The message for an "EIF_INFO" error value; "" for a value without one.
std::string eif_error_message(const std::string& value, int card)
{
    char text[128];
    int core = 0;
    char close = 0;
    if (std::sscanf(value.c_str(), "ERROR_CORE(%d%c", &core, &close) == 2 && close == ')') {
        std::snprintf(text, sizeof text, "\nPXR: [Error] Core error %02d detected at TQ%d\n", core, card);
        return text;
    }
    static const struct {
        const char* value;
        const char* what;
    } kinds[] = {{"ERROR_CORE_CMN", "Core common"}, {"ERROR_CHIP_CMN", "Chip common"},
                 {"ERROR_ENV", "Environmental"},    {"ERROR_LINK", "Linkdown"},
                 {"ERROR_HEARTBEAT", "HeartBeat"}};
    for (const auto& k : kinds)
        if (value == k.value) {
            std::snprintf(text, sizeof text, "\nPXR: [Error] %s error detected at TQ%d\n", k.what, card);
            return text;
        }
    return "";
}

// The final "STATE" from the "EIF_INFO" lines that an outside party wrote.
void apply_eif_info(int card)
{
    const std::string path = ft_status_file_path(card);
    FILE* in = std::fopen(path.c_str(), "r");
    if (in == nullptr)
        return;
    std::vector<std::string> values;
    std::string line;
    while (read_text_line(in, line)) {
        if (line.back() == '\n')
            line.pop_back();
        if (line.empty())
            break;
        Util::DeleteSpace(line);
        const std::vector<std::string> pieces = split(line, "=");
        if (pieces.size() >= 2 && pieces[0] == "EIF_INFO")
            values.push_back(pieces[1]);
    }
    std::fclose(in);

    // The verdict read and the state written are one step against a failure
    // recorded meanwhile; a failure recorded later turns a "GOOD" written
    // here into "ERROR".
    std::lock_guard<std::recursive_mutex> lock(final_state_mutex);
    std::string state;
    for (const std::string& v : values) {
        if (v == "none") {
            // Only a stop asked for is a kill; a fatal error says its own.
            if (stopped_on_request())
                std::puts("\nPXR: [Info] pxrun was killed by stop signal.");
            state = FtStatus.load() == 1 ? "GOOD" : "ERROR";
        } else {
            std::fputs(eif_error_message(v, card).c_str(), stdout);
            state = "ERROR";
        }
        Util::update_status_file(path, "STATE", state);
    }
    if (state == "GOOD" && FtStatus.load() == 1)
        swept_good.push_back(card);
    Util::flush_stdout();
}

// Why the card stopped, in the monitor log too: the operator may not see
// the screen (a terminal that is gone).
void log_stop_signal(int card)
{
    const int sig = stop_signal.load();
    if (sig == 0)
        return;
    if (driver_has_ended())
        Util::output_err("PXR: [Info] tq%d stopped by %s: pxrun process %d, which ran it, has ended.\n", card,
                         signal_name(sig).c_str(), static_cast<int>(driving_process()));
    else
        Util::output_err("PXR: [Info] tq%d stopped by %s.\n", card, signal_name(sig).c_str());
}

}  // namespace

void sweep_card(int card)
{
    std::printf("PXR: [Info] tq[%d] sweeping pindown pages... \n", card);
    Util::flush_stdout();
    release_card(card);
    Util::update_status_file(ft_status_file_path(card), "EN_TIME", status_time_text());
    log_stop_signal(card);
    apply_eif_info(card);
}

void* sweeper_thread(void* args)
{
    const std::list<int>* given = static_cast<const std::list<int>*>(args);
    const std::list<int> cards = *given;
    delete given;

    pthread_mutex_lock(&mutex_sigterm);
    while (!sweep_requested)
        pthread_cond_wait(&cond_sigterm, &mutex_sigterm);
    pthread_mutex_unlock(&mutex_sigterm);

    sleep(SWEEP_PAUSE_SECONDS);
    begin_sweep();
    for (int card : cards)
        sweep_card(card);
    return nullptr;
}

bool start_sweeper(const std::list<int>& cards)
{
    auto* owned = new std::list<int>(cards);
    pthread_t thread;
    if (pthread_create(&thread, nullptr, sweeper_thread, owned) != 0) {
        delete owned;
        return false;
    }
    pthread_detach(thread);
    return true;
}
