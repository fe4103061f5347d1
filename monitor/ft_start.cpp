// The life of one monitor process: signals and the sweeper, the card
// models, the status and interrupt files, the host DMA pages, the runs and
// the final state.
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "kisim/ki_host_mem.h"
#include "kisim/ki_mem.h"
#include "kisim/ki_node.h"
#include "kisim/ki_util.h"
#include "monitor/ft_kept_logs.h"
#include "monitor/ft_mon.h"
#include "monitor/ft_page_registry.h"
#include "monitor/ft_paths.h"
#include "monitor/ft_shutdown.h"
#include "monitor/ft_stop_signals.h"
#include "monitor/ft_util.h"

namespace {

// Page kinds of Util::get_page.
constexpr int PAGE_4K = 0;
constexpr int PAGE_2M = 1;

// Gives back a page that get_page gave: the card stops reaching it first.
bool release_page(void* page)
{
    if (page == nullptr)
        return true;
    const size_t length = ft_page_take(page);
    if (length == 0)
        return false;
    host_mem_unregister(page);
    return munmap(page, length) == 0;
}

void write_start_keys(int card, const std::string& wait_tm)
{
    const std::string status = ft_status_file_path(card);
    const std::string interrupt = ft_int_file_path(card);
    Util::update_status_file(status, "PID", std::to_string(getpid()));
    Util::update_status_file(status, "TYPE", "FT");
    Util::update_status_file(status, "STATE", "RUN");
    Util::update_status_file(status, "INT_FILE", interrupt);
    Util::update_status_file(status, "RST_FILE", ft_result_dir());
    Util::update_status_file(interrupt, "COMMAND", "NOP");
    Util::update_status_file(interrupt, "WAIT_TM", wait_tm);
}

}  // namespace

int FT_Monitor::ft_start()
{
    // 1. Signals are blocked before any thread exists, so every thread
    // inherits the block and only the signal thread takes them. A lost
    // terminal (SIGHUP), Ctrl-\ (SIGQUIT), SIGUSR1 and SIGUSR2 stop the run
    // as SIGTERM does, unless ignored when pxrun started; a closed standard
    // output stops nothing.
    for (int sig : stop_signals())
        set_signal(sig);
    ignore_closed_pipes();
    if (!start_signal_thread()) {
        output_log("PXR: [Error] cannot set signal handler\n");
        std::fflush(nullptr);
        _exit(1);
    }
    FtStatus = 1;
    forget_open_cards();

    // 2. The sweeper and the start keys come before the BAR map, whose
    // script may take long: a stop while it runs ends the cards in their
    // final state as at any later moment.
    Util::show_title();
    std::list<int> cards;
    for (const auto& [card, cores] : active_cores)
        cards.push_back(card);
    if (!start_sweeper(cards)) {
        std::puts("PXR: [Error] Create sweeper thread!!");
        exit_pxrun(1);
    }
    for (int card : cards)
        write_start_keys(card, wait_tm);

    // 3.
    unlink("fcheck.sh");
    util->read_bar_map_file();

    // 4.
    for (int card : cards) {
        device = static_cast<uint32_t>(card);
        cnt_node[card] = tq_init(card, "Cnt");
        ref_node[card] = tq_init(card, "Ref");
        imp_node[card] = tq_init(card, "Imp");
        for (Node* n : {cnt_node[card], ref_node[card], imp_node[card]})
            n->node_num = static_cast<uint32_t>(card);
        for (Node* n : {ref_node[card], imp_node[card]}) {
            n->control = cnt_node[card];
            n->mem->allocate_fixed_mem(0, mem_size[card]);
        }
    }

    // 5.
    for (int i = 0; i < MAX_CARD_CORES; ++i) {
        svr_page[i] = util->get_page(PAGE_2M, 1);
        mem_page[i] = util->get_page(PAGE_4K, 0);
        svr_page2[i] = util->get_page(PAGE_2M, 1);
        spare_page[i] = util->get_page(PAGE_2M, 1);
    }
    node_page = util->get_page(PAGE_2M, 1);
    node_page2 = util->get_page(PAGE_2M, 1);
    ft_count = 0;

    // 6.
    if (!ft_file.empty())
        run_ft_file();
    else if (!catalog.empty())
        run_catalog();
    else {
        util->output_mes("PXR: [Error]  please specify catalog file or YAML file.\n");
        FtStatus = 0;
        exit_pxrun(1);
    }

    // A run of nothing keeps its verdict, but says so.
    if (tests_taken == 0) {
        std::string cards_text;
        for (int card : cards) {
            if (!cards_text.empty())
                cards_text += '-';
            cards_text += std::to_string(card);
        }
        std::printf("PXR: [Info] no test ran on tq%s.\n", cards_text.c_str());
        Util::flush_stdout();
    }

    // 7.
    auto unmap = [this](void*& page) {
        if (!release_page(page))
            util->output_mes("PXR:[Error] failed to unmap shadow\n");
        page = nullptr;
    };
    for (int i = 0; i < MAX_CARD_CORES; ++i) {
        unmap(svr_page[i]);
        unmap(svr_page2[i]);
    }
    unmap(node_page);

    // 8.
    struct rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    util->output_mes("PXR: Memory usage= %ld Mb\n", usage.ru_maxrss / 1000);

    // 9.
    for (int card : cards) {
        Node* ref = ref_node[card];
        if (ref->log_file != nullptr) {
            close_kept_log(ref->log_file, ft_card_log_path(card));
            ref->log_file = nullptr;
        }
        delete cnt_node[card];
        cnt_node[card] = nullptr;
        if (!(mode & mode_bit(MODE_BIT_KISIM_LOG))) {
            delete ref;
            ref_node[card] = nullptr;
        }
        delete imp_node[card];
        imp_node[card] = nullptr;
        const std::string status = ft_status_file_path(card);
        Util::update_status_file(status, "STATE", FtStatus == 1 ? "GOOD" : "ERROR");
        Util::update_status_file(status, "EN_TIME", status_time_text());
    }
    return 1;
}

void FT_Monitor::run_ft_file()
{
    if (make_exclude_list(exclude_names, exclude_list) == 0)
        exit_pxrun(1);
    if (test.empty())
        test.assign(1, '*');   // (an assignment from a literal trips a false g++ 12 warning)
    std::list<std::string> patterns{test};

    thread_args& args = parse_args[0];
    args.index = 0;
    args.monitor = this;
    args.text = ft_file;
    parse_slot = -1;
    parse_start = get_now_tm(nullptr);
    parse_yaml(&args);
    parse_end = get_now_tm(nullptr);
    parse_ms = (parse_start && parse_end) ? static_cast<uint64_t>(my_tm_cmptime(parse_end, parse_start)) : 0;

    const unsigned long long saved = mode;
    for (uint32_t i = 0; i < loop; ++i) {
        // Each pass counts the tests the pattern selects, as a catalog pass
        // counts those of its lines.
        begin_progress(static_cast<int32_t>(patterns.size()));
        ft_exec(ft_file, patterns, exclude_names, static_cast<long>(parse_ms));
        end_progress();
        parse_slot = -1;
    }
    mode = saved;
    delete parse_start;
    delete parse_end;
    parse_start = parse_end = nullptr;
    util->show_results_AA(FtStatus);
}

// loop is read again before every pass: the catalog's "OPT:loop" may change
// it during the first.
void FT_Monitor::run_catalog()
{
    total_ft = util->count_all_ft(catalog.c_str());
    const std::string int_file = ft_int_file_path(static_cast<int>(device));
    const unsigned long long saved = mode;
    for (uint32_t i = 0; i < loop; ++i)
        if (exec_catalog(catalog, int_file) == -1)
            stop_pxrun();
    mode = saved;
    util->show_results_AA(FtStatus);
}
