// Signals, the orderly exit and the shutdown sweeper of a monitor process.
#include "monitor/ft_shutdown.h"

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <mutex>

#include "kisim/ki_util.h"
#include "monitor/ft_paths.h"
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
// Set by the sweeper under final_state_mutex, which a failure record holds
// while it writes.
std::mutex final_state_mutex;
std::atomic<bool> sweeping{false};

sigset_t waited_signals()
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    return set;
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
    std::lock_guard<std::mutex> lock(final_state_mutex);
    sweeping = true;
}

// The process ends without running static destructors under threads that
// may still use what they would destroy; every stream is flushed first.
[[noreturn]] void end_process(int status)
{
    std::fflush(nullptr);
    _exit(status);
}

void* signal_thread(void*)
{
    const sigset_t set = waited_signals();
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

void record_card_failure(int card)
{
    std::lock_guard<std::mutex> lock(final_state_mutex);
    if (sweeping)
        return;
    FtStatus = 0;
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

void sig_handler(int /*sig*/)
{
    if (exit_claimed.exchange(true))
        await_process_end();
    request_sweep();
    sleep(EXIT_DELAY_SECONDS);
    end_process(EXIT_STATUS_SIGNALLED);
}

namespace {

[[noreturn]] void end_pxrun(int status)
{
    if (exit_claimed.exchange(true))
        await_process_end();
    std::puts(status != 0 ? "PXR: pxrun finished abnormally by SIGTERM." : "PXR: pxrun finished.");
    std::fflush(stdout);
    request_sweep();
    sleep(EXIT_DELAY_SECONDS);
    end_process(status);
}

}  // namespace

void exit_pxrun(int status)
{
    if (status != 0 && !exit_claimed.load())
        FtStatus = 0;
    end_pxrun(status);
}

void stop_pxrun()
{
    end_pxrun(1);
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

    for (const std::string& v : values) {
        if (v == "none") {
            std::puts("\nPXR: [Info] pxrun was killed by stop signal.");
            Util::update_status_file(path, "STATE", FtStatus.load() == 1 ? "GOOD" : "ERROR");
        } else {
            std::fputs(eif_error_message(v, card).c_str(), stdout);
            Util::update_status_file(path, "STATE", "ERROR");
        }
    }
    std::fflush(stdout);
}

}  // namespace

void sweep_card(int card)
{
    std::printf("PXR: [Info] tq[%d] sweeping pindown pages... \n", card);
    std::fflush(stdout);
    release_card(card);
    Util::update_status_file(ft_status_file_path(card), "EN_TIME", status_time_text());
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
