// The serial run of a test document: on each card the cores take turns,
// each turn clearing and loading the whole card for one core, running it
// and reading the core's state back into a "Reserve" model of its own; the
// node registers are compared after every turn, the memory and core
// registers on one comparison thread per core after the card is closed.
#include <unistd.h>

#include <cctype>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "device/device.h"
#include "kisim/ki_node.h"
#include "monitor/ft_mon.h"
#include "monitor/ft_page_registry.h"
#include "monitor/ft_program.h"
#include "monitor/ft_run_common.h"
#include "monitor/ft_shutdown.h"
#include "monitor/ft_util.h"

namespace {

// The ATB part of a core's protected registers: 32 directories of 256
// entries and the 32 directory words.
constexpr size_t ATB_PART_BYTES = 0x10100;
// The DMAATB part of the card's registers: 256 directories of 256 entries
// and the 256 directory words, from offset 0x40000.
constexpr size_t DMAATB_PART_BYTES = 0x80800;

// One test sets a PCI configuration byte of the card around its run.
bool sets_power_state(const std::string& test_name)
{
    return test_name.compare(0, 7, "FT44093") == 0;
}

// "setpci -s <slot> <assignment>", run without a shell.
void run_setpci(Util& util, const std::string& slot, const char* assignment)
{
    if (!valid_slot_text(slot)) {
        util.output_err("PXR: [Error] SLOT_NUM \"%s\" is not a PCI address; setpci not run\n", slot.c_str());
        return;
    }
    if (!run_program({"setpci", "-s", slot, assignment}).started)
        util.output_err("PXR: [Error] setpci cannot be run\n");
}

void pause_for_key(Util& util)
{
    util.output_mes("Press any key to continue...\n");
    while (util.kbhit() == 0)
        usleep(10000);
}

// The reference run of every turn runs all cards of the test, and so
// builds the "Ref" tables of a card already compared again: the pages of
// those tables go back when the test ends.
void give_back_reference_pages(FT_Monitor& monitor)
{
    for (const auto& entry : monitor.test_cores)
        monitor.util->free_dma(monitor.ref_node[entry.first]);
}

}  // namespace

int FT_Monitor::do_seri_test(const YamlNode& test)
{
    util->output_mes("-- %s --\n", "do_seri_test");
    pciatb_loaded = 0;
    int verdict = 1;
    const YamlNode& scenario = section_or_empty(test, "SCENARIO");
    const bool skip_missing_p_core =
        (mode & mode_bit(MODE_BIT_P_CORE_KEYS)) && (mode & mode_bit(MODE_BIT_SINGLE_CORE_SERI));

    for (auto& [d, card_cores] : test_cores) {
        const std::string node_name = node_key(*this, d);
        const YamlNode& node_section = section_or_empty(scenario, node_name);
        Node* imp = imp_node[d];
        Node* ref = ref_node[d];
        init_dmaatb(imp);
        thread_args args[MAX_CARD_CORES];
        const std::vector<int> cores = card_cores;
        int card_verdict = run_core_init_threads(*this, d, cores, node_name.c_str(), test, args);

        auto target = std::make_unique<Asic>();
        target->type_name = "ASIC";
        target->monitor = this;
        if (target->initialize(d) == -1) {
            util->output_err("PXR: [Error] card %d cannot be initialised\n", d);
            write_card_log(ref, "PXR: [Error] " + FT_NAME + ": the card could not be opened; nothing was compared\n");
            record_card_failure(d);
            util->free_dma(imp);
            give_back_reference_pages(*this);
            return -1;
        }
        if (sets_power_state(FT_NAME))
            run_setpci(*util, slot_num[d], "D3.b=C0");
        // Every turn builds the card's tables anew, and hands their host
        // pages to the turn's own model, which gives them back after the
        // comparison; the pages of the tables built before the turns have no
        // such owner and go back now.
        util->free_dma(imp);

        // A core whose preparation reported an error starts its turn as
        // failed, so that its verdict line says so.
        int node_result[MAX_CARD_CORES];
        std::ostringstream node_report[MAX_CARD_CORES];
        for (int& r : node_result)
            r = 1;
        for (int c : cores)
            node_result[c] = static_cast<int>(args[c].result);
        const uint32_t saved_dma_flag = dma_idle[d];
        auto skipped = [&](int c) {
            return skip_missing_p_core && !node_section.has("P_CORE" + std::to_string(c));
        };

        for (int c : cores) {
            if (mode & mode_bit(MODE_BIT_VERBOSE))
                util->output_mes("PXR: start core%d as serial mode...\n", c);
            dma_idle[d] = saved_dma_flag;
            if (skipped(c))
                continue;
            const std::string key = core_key(*this, d, c);
            card_cores = {c};
            target->clear(d, -1);

            imp->clear_svr();
            cnt_node[d]->clear_svr();
            if (init_node_svr(imp, node_section, "EXPD", SvrLoad::MarksOnly) < 0 ||
                init_node_svr(imp, node_section, "INIT") < 0)
                node_result[c] = 0;

            Node* reserve = reserve_models.take(c);
            reserve_node[d][c] = reserve;
            reserve->control = imp->control;
            reserve->mem->allocate_fixed_mem(0, mem_size[d] != 0 ? mem_size[d] : imp->mem_limit);
            reserve->node_num = static_cast<uint32_t>(d);
            reserve->cores[c]->clear_svr(0);
            reserve->cores[c]->user_nonpre->EXS = EXS_STOP;
            std::memcpy(reserve->cores[c]->system_protect_pre, imp->cores[c]->system_protect_pre, ATB_PART_BYTES);

            init_dmaatb(imp);
            if (!read_dmaatb(imp, node_section))
                node_result[c] = 0;
            if (init_pseudo_mem(imp, node_section, "INIT", "GX", c, imp->cores[c]->system_protect_nonpre->JIDR) == 0)
                node_result[c] = 0;

            // Each turn finds the areas it expects as never written, not as
            // the turn or the test before left them.
            if (target->clear_expected_mem(imp, node_section) == 0)
                node_result[c] = 0;
            if (target->write_pmem(imp, scenario) < 0)
                node_result[c] = 0;
            if (check3(test, "SCENARIO", node_name.c_str(), key.c_str()) &&
                target->write_lmem(imp, static_cast<unsigned>(c), node_section[key]) == 0)
                node_result[c] = 0;
            if (check2(test, "SCENARIO", node_name.c_str()))
                target->write_gx_mem(imp, node_section);
            target->store_svr_to_device(imp, scenario);

            const uint32_t saved_pciatb = pciatb_loaded;
            pciatb_loaded = 1;
            if (const YamlNode* list = host_pio_list(*this, scenario, "UIO"))
                target->exec_pio(imp, *list, nullptr, 0);
            if (const YamlNode* list = host_pio_list(*this, scenario, "UIO_EXT"))
                target->exec_pio(imp, *list, nullptr, 1);
            pciatb_loaded = saved_pciatb;

            if (mode & mode_bit(MODE_BIT_MEOSHI))
                pause_for_key(*util);
            target->clear_dma_done_flag();
            target->start(imp, scenario);

            const uint64_t limit = poll_count(wait, interval_time);
            bool stopped = false;
            for (uint64_t i = 0; i < limit && !stopped; ++i) {
                usleep(interval_time);
                util->output_mes("PXR: %lluth EXS/DMA check ...\n", static_cast<unsigned long long>(i));
                stopped = target->is_stopped(static_cast<unsigned>(d), -1) != 0;
            }
            if (!stopped) {
                util->output_mes("PXR: TIMEOUT !!\n");
                report_time_out(*this, d, card_cores);
                target->write_bar(BAR4, "EXS", EXS_FORCED_STOP, c, d, BAR_FLAG_ANY, 0, 8);
            }
            target->dma_close(d);
            if (mode & mode_bit(MODE_BIT_MEOSHI))
                pause_for_key(*util);

            target->load_svr_from_device(reserve, scenario);
            target->read_mem(reserve, node_section, "P_TQMEM");
            target->read_gx_mem(imp, node_section);
            target->read_mem(reserve, node_section, "L_TQMEM");
            std::memcpy(&reserve->system_common_pre->DMAATB, &imp->system_common_pre->DMAATB, DMAATB_PART_BYTES);
            // The turn's host pages stay with the copy of its tables, which
            // the core's comparison reads through; the next turn builds its
            // own.
            ft_pages_hand_over(imp, reserve);

            if (mode & mode_bit(MODE_BIT_KISIM_LOG))
                exec_ref_kisim(test);
            {
                const std::lock_guard<std::mutex> hold(ref_compare_mutex[d]);
                if (init_node_svr(ref, node_section, "EXPD") < 0)
                    node_result[c] = 0;
                node_result[c] *= compare_node_svr(ref, reserve, node_section, node_report[c]);
            }
            if (node_result[c] == 0)
                record_card_failure(d);
        }

        if (FT_NAME.find("_U001") != std::string::npos) {
            char list[] = "eif_sig.dat";
            target->final_check(list, d);
        }
        target->close(d);
        target.reset();
        if (sets_power_state(FT_NAME))
            run_setpci(*util, slot_num[d], "D3.b=80");

        {
            const std::lock_guard<std::mutex> hold(ref_compare_mutex[d]);
            if (mode & mode_bit(MODE_BIT_KISIM_LOG)) {
                // The reference runs are over: their host pages go back.
                util->free_dma(ref);
                ref->clear_svr();
            }
            init_dmaatb(ref);
            if (!read_dmaatb(ref, node_section))
                card_verdict = 0;
        }

        // The node-level expected images of each core are loaded by its
        // comparison thread, under the card's comparison lock.
        bool started[MAX_CARD_CORES] = {};
        for (int c : cores) {
            if (skipped(c) || reserve_node[d][c] == nullptr)
                continue;
            thread_args& a = args[c];
            a.index = static_cast<uint32_t>(c);
            a.device = static_cast<uint32_t>(d);
            a.monitor = this;
            a.doc = &test;
            a.node_name = node_name.c_str();
            a.result = static_cast<uint32_t>(node_result[c]);
            a.text.clear();
            started[c] = pthread_create(&init_thread[c], nullptr, FT_Monitor::compare_core_resource, &a) == 0;
            if (!started[c]) {
                util->output_mes("PXR: [Error] failed to create thread.\n");
                card_verdict *= node_result[c];
            }
        }
        for (int c : cores) {
            if (started[c]) {
                pthread_join(init_thread[c], nullptr);
                util->output_mes("Compare thread %d joined.\n", c);
                card_verdict *= static_cast<int>(args[c].result);
                write_card_log(ref, node_report[c].str());
                write_card_log(ref, args[c].text);
                args[c].text.clear();
            }
            if (reserve_node[d][c] != nullptr) {
                util->free_dma(reserve_node[d][c]);
                reserve_models.keep(c, reserve_node[d][c]);
                reserve_node[d][c] = nullptr;
            }
        }
        if (card_verdict == 0 || pio_ok == 0)
            record_card_failure(d);
        util->free_dma(ref);
        verdict = card_verdict;
    }
    give_back_reference_pages(*this);
    return verdict;
}
