// The process driver: discovery, the card command, the single-card pass,
// the multi-card pass in waves and the result summary.
#include "monitor/ft_driver.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>

#include "kisim/ki_util.h"
#include "monitor/ft_card_lock.h"
#include "monitor/ft_mon.h"
#include "monitor/ft_options.h"
#include "monitor/ft_paths.h"
#include "monitor/ft_preflight.h"
#include "monitor/ft_shell.h"
#include "monitor/ft_shutdown.h"
#include "monitor/ft_standard_descriptors.h"
#include "monitor/ft_text_line.h"
#include "monitor/ft_util.h"

std::atomic<pid_t> pid[8];
static_assert(std::atomic<pid_t>::is_always_lock_free, "the signal handler reads the child table");

namespace {

constexpr size_t STATE_TEXT_MAX = 9;
constexpr unsigned PARENT_KILL_PAUSE_SECONDS = 2;
const char* const RULE = "**********************\n";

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

// ---- the card-pair catalog of this run ----

// Its path, or "" when there is none; kept in a fixed buffer for the signal
// handler, which removes the file.
char run_catalog[4096];

void own_run_catalog(const std::string& path)
{
    std::snprintf(run_catalog, sizeof run_catalog, "%s", path.c_str());
}

// Safe in a signal handler. Only the driving process removes it: a card
// process ends without returning here.
void remove_run_catalog()
{
    if (run_catalog[0] != '\0')
        unlink(run_catalog);
    run_catalog[0] = '\0';
}

// ---- children ----

sigset_t stop_signals()
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGHUP);
    return set;
}

// Forks with the stop signals blocked in the child from its first moment:
// a stop request sent before the child's monitor takes over stays pending
// instead of being lost or running the parent's handler in the child.
pid_t fork_monitor()
{
    // Nothing buffered is written twice; a standard output that is gone is
    // noted here, once for the children too.
    Util::flush_stdout();
    std::fflush(nullptr);
    const sigset_t set = stop_signals();
    sigset_t saved;
    sigprocmask(SIG_BLOCK, &set, &saved);
    const pid_t child = fork();
    if (child == 0) {
        signal(SIGTERM, SIG_DFL);
        signal(SIGINT, SIG_DFL);
        signal(SIGHUP, SIG_DFL);
        for (auto& p : pid)
            p = 0;
        return 0;
    }
    sigprocmask(SIG_SETMASK, &saved, nullptr);
    return child;
}

// After a monitor's run: a stop that came while it ran ends the process
// itself, with its own status, once the sweeper is done; the run's end must
// not end the process under it.
void end_monitor_process()
{
    Util::flush_stdout();
    if (shutdown_requested())
        await_process_end();
}

// The child's part: one monitor for the node text, then the end of the
// process.
[[noreturn]] void run_child(FT_Monitor& mon, const std::string& node_text)
{
    mon.node = node_text;
    if (!mon.detect_active_node_core()) {
        std::fflush(nullptr);
        _exit(1);
    }
    mon.ft_start();
    end_monitor_process();
    std::exit(0);
}

int wait_child(pid_t child)
{
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

bool failed_normally(int status)
{
    return WIFEXITED(status) && WEXITSTATUS(status) != 0;
}

// A fork failed: the children already started are stopped and reaped.
[[noreturn]] void abandon_children()
{
    std::perror("child process");
    for (auto& p : pid)
        if (const pid_t child = p.exchange(0); child > 0) {
            kill(child, SIGTERM);
            wait_child(child);
        }
    remove_run_catalog();
    std::fflush(nullptr);
    std::exit(1);
}

// The summary's state text of a card whose child process ended with status.
// Only a final state that this child wrote is its verdict: a state it left
// at "RUN" or "RUNB" (stopped before it could write its final state), and a
// status file that does not carry the child's own PID (it could not be
// written, say on a full disk, and still holds an earlier run's state), read
// as "ERROR".
std::string state_text(unsigned card, pid_t child, int status)
{
    const std::optional<StatusKeys> keys = read_status_keys(card);
    std::string text = keys ? keys->state : "";
    const std::string state = text.substr(0, text.find('\n'));
    if (WIFSIGNALED(status) || !keys || keys->pid != std::to_string(child) || state == "RUN" || state == "RUNB")
        text = "ERROR\n";
    if (text.empty() || text.back() != '\n')
        text += '\n';       // every summary line ends
    return text;
}

[[noreturn]] void print_and_exit(const std::ostringstream& result, int status)
{
    remove_run_catalog();
    std::printf("%s", result.str().c_str());
    Util::flush_stdout();
    std::exit(status);
}

// A command-line error: what is wrong (unless the parser has said it
// already) and how pxrun is used, on standard error; status 1.
int usage_error(const std::string& what)
{
    if (!what.empty())
        std::fprintf(stderr, "pxrun: %s\n", what.c_str());
    std::fputs(PXRUN_USAGE_HINT, stderr);
    return 1;
}

// A run refused before any work: one line on standard error; status 1.
int refusal(const std::string& what)
{
    std::fprintf(stderr, "pxrun: %s\n", what.c_str());
    return 1;
}

// The card pre-processing command; what it prints goes nowhere and its
// result is not examined.
void run_card_command(int card)
{
    const std::string command = shell_quote(ft_card_tool_path()) + " -N " + std::to_string(card) + " run " +
                                shell_quote(ft_card_prepro_path()) + " > /dev/null 2>&1";
    if (std::system(command.c_str()) != 0) {
        // Not examined.
    }
}

std::vector<int> card_list(const FT_Monitor& mon)
{
    std::vector<int> cards;
    for (const auto& [card, cores] : mon.active_cores)
        cards.push_back(card);
    return cards;
}

// One child per card; the summary lines in card order.
void single_card_pass(FT_Monitor& mon, const std::vector<int>& cards, std::ostringstream& result, int* statuses)
{
    mon.util->output_oss(result, "%s", RULE);
    std::puts("PXR:[Info]  single-TQ processing");
    for (int c : cards) {
        pid[c] = 0;
        const pid_t child = fork_monitor();
        if (child == 0)
            run_child(mon, std::to_string(c));
        if (child < 0)
            abandon_children();
        pid[c] = child;
    }
    mon.util->output_oss(result, " Single TQ RESULT:\n");
    for (int c : cards) {
        sleep(1);
        const pid_t child = pid[c];
        statuses[c] = wait_child(child);
        pid[c] = 0;
        mon.util->output_oss(result, "  TQ%1d: %s", c, state_text(static_cast<unsigned>(c), child, statuses[c]).c_str());
    }
    mon.util->output_oss(result, "%s", RULE);
}

// Waves of pair children, their summary block closed by its line of stars;
// false when a child failed and the pass stopped.
bool multi_card_pass(FT_Monitor& mon, const std::vector<int>& cards, std::ostringstream& result)
{
    std::puts("PXR:[Info]  multi-TQ processing");
    Util::flush_stdout();
    mon.util->output_oss(result, "%s", RULE);
    mon.util->output_oss(result, " Multi TQ RESULT:\n");
    const std::string mtq = run_catalog;
    for (const std::vector<int>& wave : plan_waves(cards)) {
        std::vector<std::pair<pid_t, int>> running;
        for (int code : wave) {
            const int a = code / 10;
            const int b = code % 10;
            pid[b] = 0;
            const pid_t child = fork_monitor();
            if (child == 0) {
                std::string args[] = {"pxrun", "--catalog", mtq, "-o"};
                char* argv[] = {args[0].data(), args[1].data(), args[2].data(), args[3].data(), nullptr};
                if (mon.analyze_args(4, argv) != ArgsResult::Run) {
                    std::fflush(nullptr);
                    _exit(1);
                }
                run_child(mon, std::to_string(a) + "," + std::to_string(b));
            }
            if (child < 0)
                abandon_children();
            pid[a] = child;
            running.emplace_back(child, code);
        }
        // Every child of the wave is reaped before a failure ends the pass.
        bool failed = false;
        for (const auto& [child, code] : running) {
            const int a = code / 10;
            const int b = code % 10;
            const int status = wait_child(child);
            mon.util->output_oss(result, "  TQ%d-%d: %s", a, b, state_text(static_cast<unsigned>(a), child, status).c_str());
            pid[a] = 0;
            failed = failed || failed_normally(status);
        }
        if (failed) {
            mon.util->output_oss(result, "PXR:[Info] Skip remaining MultiTQ-FT becauseof interruption. \n");
            return false;
        }
    }
    mon.util->output_oss(result, "%s", RULE);
    return true;
}

}  // namespace

std::optional<StatusKeys> read_status_keys(unsigned card)
{
    const std::string path = ft_status_file_path(static_cast<int>(card));
    FILE* in = std::fopen(path.c_str(), "r");
    if (in == nullptr) {
        std::printf("PXR: [Error] cannot open status file %s[r]..: %s\n", path.c_str(), std::strerror(errno));
        return std::nullopt;
    }
    StatusKeys keys;
    std::string line;
    while (read_text_line(in, line)) {
        Util::DeleteSpace(line);
        const std::vector<std::string> pieces = split(line, "=");
        if (pieces.empty())
            continue;
        const std::string value = pieces.size() >= 2 ? pieces[1] : "";
        if (pieces[0] == "STATE")
            keys.state = value.substr(0, STATE_TEXT_MAX);
        else if (pieces[0] == "PID")
            keys.pid = value.substr(0, value.find('\n'));
    }
    std::fclose(in);
    return keys;
}

std::optional<std::string> check_result(unsigned card)
{
    const std::optional<StatusKeys> keys = read_status_keys(card);
    if (!keys)
        return std::nullopt;
    return keys->state;
}

void recursive_comb(int* slots, int s, int rest, const std::function<void(const int*)>& callback)
{
    if (rest == 0) {
        callback(slots);
        return;
    }
    if (s < 0)
        return;
    recursive_comb(slots, s - 1, rest, callback);
    slots[rest - 1] = s;
    recursive_comb(slots, s - 1, rest - 1, callback);
}

void foreach_comb(int n, int k, const std::function<void(const int*)>& callback)
{
    std::vector<int> slots(static_cast<size_t>(k));
    recursive_comb(slots.data(), n - 1, k, callback);
}

std::vector<std::vector<int>> plan_waves(const std::vector<int>& cards)
{
    std::vector<int> codes;
    foreach_comb(MAX_CARDS, 2, [&](const int* p) { codes.push_back(p[0] * 10 + p[1]); });
    auto present = [&](int c) { return std::find(cards.begin(), cards.end(), c) != cards.end(); };

    std::vector<int> done;
    std::vector<std::vector<int>> waves;
    while (done.size() < codes.size()) {
        bool busy[10] = {};
        std::vector<int> wave;
        for (int code : codes) {
            if (std::find(done.begin(), done.end(), code) != done.end())
                continue;
            const int a = code / 10;
            const int b = code % 10;
            if (!present(a) || !present(b)) {
                done.push_back(code);
                continue;
            }
            if (busy[a] || busy[b])
                continue;
            busy[a] = busy[b] = true;
            wave.push_back(code);
        }
        done.insert(done.end(), wave.begin(), wave.end());
        if (!wave.empty())
            waves.push_back(wave);
    }
    return waves;
}

void sig_handler_p(int sig)
{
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
    sleep(PARENT_KILL_PAUSE_SECONDS);
    remove_run_catalog();
    _exit(1);
}

void set_signal_p(int sig)
{
    if (signal(sig, sig_handler_p) == SIG_ERR) {
        output_log("PXR: [Error] cannot set signal handler\n");
        std::exit(1);
    }
}

int pxrun_main(int argc, char** argv)
{
    if (!open_closed_standard_descriptors()) {
        std::fprintf(stderr, "pxrun: cannot open /dev/null: %s\n", std::strerror(errno));
        return 1;
    }
    // Beyond a file-size limit a write fails and is reported, as on a full
    // disk, instead of the signal ending the process; so does a write to a
    // standard output whose reader is gone.
    signal(SIGXFSZ, SIG_IGN);
    ignore_closed_pipes();
    FT_Monitor mon;
    switch (mon.analyze_args(argc, argv)) {
    case ArgsResult::Help: return 0;
    case ArgsResult::Error: return usage_error("");
    case ArgsResult::Run: break;
    }
    // What the run is to do is checked once, here, before any card is
    // touched: a missing catalog never reaches the card processes.
    if (const std::string wrong = check_run_inputs(mon.catalog, mon.ft_file); !wrong.empty())
        return usage_error(wrong);
    // The device nodes tell which cards are there: a selection of none of
    // them is refused before discovery runs its commands.
    if (!mon.node.empty()) {
        const std::vector<int> slots = FT_Monitor::device_node_slots().value_or(std::vector<int>{});
        if (const std::string wrong = mon.util->node_selection_error(mon.node, slots); !wrong.empty())
            return usage_error(wrong);
    }
    mon.read_tq_config_file();
    if (!mon.detect_active_node_core())
        return 1;

    const std::vector<int> cards = card_list(mon);
    if (cards.empty()) {
        // Nothing would run: say so instead of printing an empty summary.
        std::fprintf(stderr, "PXR: [Error] no card with an enabled core found (%s*)\n",
                     ft_path(ft_paths::DEVICE_NODE).c_str());
        return 1;
    }
    // A run whose results could not be recorded stops before it starts, and
    // so does a run on a card that another run uses.
    if (const std::string wrong = check_file_rights(cards); !wrong.empty())
        return refusal(wrong);
    if (const std::string wrong = lock_cards(cards); !wrong.empty())
        return refusal(wrong);
    const bool once = (mon.mode & mode_bit(MODE_BIT_MULTI_TQ_ONCE)) != 0;
    // From here on a stop signal ends the card processes and removes the
    // card-pair catalog, whenever it comes; in a run without card processes
    // (-o) the monitor takes it.
    if (!once)
        for (int sig : {SIGTERM, SIGINT, SIGHUP})
            set_signal_p(sig);
    bool multi_catalog = false;
    if (!once && !mon.catalog.empty()) {
        const std::string mtq = ft_mtq_catalog_path(getpid());
        own_run_catalog(mtq);
        const int copied = mon.util->extract_mtq_catalog(mon.catalog.c_str(), mtq);
        if (copied < 0) {
            const std::string wrong = "cannot write " + mtq + ": " + std::strerror(errno);
            remove_run_catalog();
            return refusal(wrong);
        }
        multi_catalog = copied != 0;
    }
    for (int c : cards)
        run_card_command(c);

    if (once) {
        std::puts("DBG::  multi_tq_once");
        mon.ft_start();
        end_monitor_process();
        return 1;
    }

    std::ostringstream result;
    int statuses[MAX_CARDS] = {};
    mon.card_pair_pass_follows = cards.size() >= 2 && multi_catalog;
    single_card_pass(mon, cards, result, statuses);
    for (int c : cards)
        if (failed_normally(statuses[c])) {
            mon.util->output_oss(result, "PXR:[Info] Skip MultiTQ-FT because SingleTQ-FT interrupted. \n");
            print_and_exit(result, 0);
        }
    if (mon.catalog.empty())
        print_and_exit(result, 0);
    if (mon.card_pair_pass_follows && !multi_card_pass(mon, cards, result))
        print_and_exit(result, 0);

    std::printf("%s", result.str().c_str());
    Util::flush_stdout();
    remove_run_catalog();
    return 0;
}

int TD_main(int argc, char** argv)
{
    FT_Monitor* mon = new FT_Monitor;     // lives as long as the process
    if (mon->analyze_args(argc, argv) != ArgsResult::Run)
        return 1;
    mon->read_tq_config_file();
    if (!mon->detect_active_node_core())
        return 1;
    mon->ft_start();
    return 1;
}

int split_command_text(char* line, char** slots, int max_words)
{
    int words = 0;
    char* save = nullptr;
    for (char* w = strtok_r(line, " ", &save); w != nullptr && words < max_words; w = strtok_r(nullptr, " ", &save))
        slots[1 + words++] = w;
    return words + 1;
}

// At most 101 words are taken; a longer text is cut there.
extern "C" int TD_main2(char* line, ...)
{
    constexpr int MAX_WORDS = 101;
    char program[] = "pxrun";
    char* slots[MAX_WORDS + 2] = {program};
    TD_main(split_command_text(line, slots, MAX_WORDS), slots);
    return 0;
}
