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
#include <sstream>

#include "kisim/ki_util.h"
#include "monitor/ft_card_lock.h"
#include "monitor/ft_card_processes.h"
#include "monitor/ft_mon.h"
#include "monitor/ft_options.h"
#include "monitor/ft_paths.h"
#include "monitor/ft_preflight.h"
#include "monitor/ft_program.h"
#include "monitor/ft_run_catalog.h"
#include "monitor/ft_shutdown.h"
#include "monitor/ft_standard_descriptors.h"
#include "monitor/ft_stop_signals.h"
#include "monitor/ft_text_line.h"
#include "monitor/ft_util.h"

namespace {

constexpr size_t STATE_TEXT_MAX = 9;
const char* const RULE = "**********************\n";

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

bool failed_normally(int status)
{
    return WIFEXITED(status) && WEXITSTATUS(status) != 0;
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

// The run's exit status: a card process killed or stopped by a signal
// fails it.
int run_status(int status)
{
    return card_process_signalled() ? 1 : status;
}

[[noreturn]] void print_and_exit(const std::ostringstream& result, int status)
{
    remove_run_catalog();
    std::printf("%s", result.str().c_str());
    Util::flush_stdout();
    std::exit(run_status(status));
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
    run_program({ft_card_tool_path(), "-N", std::to_string(card), "run", ft_card_prepro_path()},
                ProgramOutput::Discard);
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
        check_stop(mon);
        const pid_t child = fork_monitor({c});
        if (child == 0)
            run_child(mon, std::to_string(c));
        if (child < 0)
            abandon_children();
    }
    mon.util->output_oss(result, " Single TQ RESULT:\n");
    for (int c : cards) {
        sleep(1);
        const pid_t child = pid[c];
        statuses[c] = wait_card_process(mon, c);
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
    const std::string mtq = run_catalog_path();
    for (const std::vector<int>& wave : plan_waves(cards)) {
        std::vector<std::pair<pid_t, int>> running;
        for (int code : wave) {
            const int a = code / 10;
            const int b = code % 10;
            pid[b] = 0;
            check_stop(mon);
            const pid_t child = fork_monitor({a, b});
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
            running.emplace_back(child, code);
        }
        // Every child of the wave is reaped before a failure ends the pass.
        bool failed = false;
        for (const auto& [child, code] : running) {
            const int a = code / 10;
            const int b = code % 10;
            const int status = wait_card_process(mon, a);
            mon.util->output_oss(result, "  TQ%d-%d: %s", a, b, state_text(static_cast<unsigned>(a), child, status).c_str());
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
    // From here on a stop signal stops the run in order, whenever it comes:
    // the outside program running, the card processes, the card-pair catalog.
    for (int sig : stop_signals())
        set_signal_p(sig);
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
    check_stop(mon);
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
    remove_orphaned_run_catalogs();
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
    check_stop(mon);

    if (once) {
        hand_stop_signals_to_monitor(mon);
        std::puts("DBG::  multi_tq_once");
        mon.ft_start();
        end_monitor_process();
        return 1;
    }

    std::ostringstream result;
    int statuses[MAX_CARDS] = {};
    mon.card_pair_pass_follows = cards.size() >= 2 && multi_catalog;
    single_card_pass(mon, cards, result, statuses);
    const bool interrupted =
        std::any_of(cards.begin(), cards.end(), [&](int c) { return failed_normally(statuses[c]); });
    // An FT-file run has no card-pair pass to skip.
    if (interrupted && !mon.catalog.empty())
        mon.util->output_oss(result, "PXR:[Info] Skip MultiTQ-FT because SingleTQ-FT interrupted. \n");
    if (interrupted || mon.catalog.empty())
        print_and_exit(result, 0);
    if (mon.card_pair_pass_follows && !multi_card_pass(mon, cards, result))
        print_and_exit(result, 0);

    std::printf("%s", result.str().c_str());
    Util::flush_stdout();
    remove_run_catalog();
    return run_status(0);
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
