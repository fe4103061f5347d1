// The reference run: the document's initial state loaded into each test
// card's "Ref" model, its cores run by the model's own threads with a trace
// file each, until every core has stopped and every DMA descriptor the test
// names has finished. The run ends the model's threads, so that the
// comparison can rebuild the model with nothing running in it.
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>
#include <thread>

#include "kisim/ki_dma_engine.h"
#include "kisim/ki_exception.h"
#include "kisim/ki_node.h"
#include "kisim/kisim.h"
#include "monitor/ft_expected_areas.h"
#include "monitor/ft_mon.h"
#include "monitor/ft_run_common.h"
#include "monitor/ft_util.h"

namespace {

constexpr unsigned long long CARD_INFO_MEM_SIZE = 0xE0000;
constexpr unsigned long long CARD_INFO_CORES = 0xE0008;

bool descriptor_finished(data_t word0)
{
    const data_t status = word0 & DMA_DESC_STATUS;
    return status == 0 || status == DMA_STATUS_FINISHED;
}

// Ends every thread of the model and waits for them. The comparison then
// rebuilds the model's registers with no thread left that could read or
// run them (a sleeping core thread woken by chance would otherwise run
// whatever state the expected registers give); the next reference run
// starts the threads again. A core that has not finished stops between two
// instructions, the DMA thread after its current pass.
void end_model_threads(Node& model)
{
    model.stop_threads();
    for (uint32_t i = 0; i < model.num_cores; ++i)
        if (model.core_threads[i].joinable()) {
            model.core_threads[i].join();
            model.launched[i] = 0;
        }
    if (model.dma_thread.joinable())
        model.dma_thread.join();
}

}  // namespace

int FT_Monitor::exec_ref_kisim(const YamlNode& doc)
{
    const YamlNode& scenario = section_or_empty(doc, "SCENARIO");
    for (const auto& [d, cores] : test_cores) {
        Node* ref = ref_node[d];
        const YamlNode& node_section = section_or_empty(scenario, node_key(*this, d));
        // The host pages of the model's last tables go back before the
        // tables are built anew: nothing else holds them.
        util->free_dma(ref);
        ref->clear_svr();
        init_node_svr(ref, node_section, "INIT");
        init_dmaatb(ref);
        read_dmaatb(ref, node_section);

        // The cores' registers and tables come before any image: the
        // expected areas of a core's memory lie where its tables take them,
        // and are cleared before the images are loaded, as on the card.
        for (int c : cores) {
            Core& core = *ref->cores[c];
            {
                const auto lock = core.lock_from_outside();
                core.clear_svr(0);
                core.user_nonpre->EXS = EXS_STOP;
                core.stop = 0;
            }
            ref->launch_core(c);
            const YamlNode& core_section = section_or_empty(node_section, core_key(*this, d, c));
            init_core_svr(&core, core_section, "INIT");
            init_core_atb(ref, c);
            read_core_atb(ref, c, core_section);
        }
        // The model keeps its memory from run to run, as a card does.
        fill_expected_areas(*this, ref, node_section,
                            [ref](unsigned long long address, unsigned long long value, unsigned width) {
                                enum_page_size_t ps;
                                return ref->mem->write(address, value, width, MEM_DIRECT, &ps, nullptr, nullptr) == 0;
                            });

        init_pseudo_mem(ref, node_section, "INIT", "GX", 0, 0);
        init_pseudo_mem(ref, node_section, "INIT", "ABS", 0, 0);
        enum_page_size_t ps;
        ref->mem->write(CARD_INFO_MEM_SIZE, mem_size[d], 8, MEM_DIRECT, &ps, nullptr, nullptr);
        const auto active = active_cores.find(d);
        ref->mem->write(CARD_INFO_CORES, active != active_cores.end() ? active->second.size() : 0, 8, MEM_DIRECT, &ps,
                        nullptr, nullptr);

        for (int c : cores) {
            Core& core = *ref->cores[c];
            const YamlNode& core_section = section_or_empty(node_section, core_key(*this, d, c));
            init_pseudo_mem(ref, core_section, "INIT", "ATB", c, 0);
            ref_dma_done[d] = 0;
            if (core_section.has("L_TQMEM_INST")) {
                ref_stopped[d][c] = 0;
                const std::string trace = trace_file_name(FT_NAME, c, d);
                if (!kisim_open_core_log(&core, trace.c_str()))
                    Util::report_write_failure(trace, errno);
                const auto lock = core.lock_from_outside();
                core.still = 0;
                if (!(cnt_node[d]->cores[c]->user_nonpre->EXS & MARK_FROM_INIT))
                    core.user_nonpre->EXS = EXS_START_RUNNING;
                core.notify_locked();
            } else {
                const auto lock = core.lock_from_outside();
                core.still = 1;
                core.user_nonpre->EXS = EXS_STOP;
                ref_stopped[d][c] = 1;
            }
        }
        // One DMA thread per model, for the length of the run.
        ref->dma_stop = 0;
        try {
            ref->dma_thread = std::thread(&Node::dma_loop_pseudo, static_cast<void*>(ref));
        } catch (const std::system_error&) {
            util->output_mes("refKISIM: [Error] createing DMA thread.\n");
        }
        util->output_mes("refKISIM: DMA Engine started.\n");
        ref->notify_dma();
    }

    // The first question comes at once.
    const uint64_t checks = poll_count(wait, interval_time);
    for (uint64_t k = 0; k < checks; ++k) {
        if (is_stopped_kisim() != 0)
            break;
        usleep(interval_time);
    }

    // A trace cut short by a full disk fails the run like a lost log.
    for (const auto& [d, cores] : test_cores) {
        Node* ref = ref_node[d];
        end_model_threads(*ref);
        for (int c : cores)
            if (ref->cores[c]->trace_file != nullptr && !kisim_close_core_log(ref->cores[c]))
                Util::report_write_failure(trace_file_name(FT_NAME, c, d), errno);
    }
    return 1;
}

uint32_t FT_Monitor::is_stopped_kisim()
{
    uint32_t result = 1;
    for (const auto& [d, cores] : test_cores) {
        Node* ref = ref_node[d];
        const system_common_reg_nonpre_t& r = *ref->system_common_nonpre;
        const system_common_reg_nonpre_t& named = *cnt_node[d]->system_common_nonpre;
        for (int c : cores) {
            if (ref_stopped[d][c] == 0) {
                data_t exs;
                {
                    const auto lock = ref->cores[c]->lock_from_outside();
                    exs = ref->cores[c]->user_nonpre->EXS;
                }
                util->output_mes("RefKISIM: Polling Node%d.CORE[%d].EXS = %016llx...\n", d, c, exs);
                if ((exs & 3) == EXS_STOP || (exs & EXC_INLM) != 0) {
                    ref_stopped[d][c] = 1;
                    util->output_mes("RefKISIM: Node%d.CORE[%d] stopped.\n", d, c);
                }
            }
            result *= ref_stopped[d][c];
        }
        if (ref_dma_done[d] == 0) {
            const std::lock_guard<std::mutex> lock(ref->mutex);
            bool finished = true;
            for (int n = 0; n < PDMA_DESCRIPTORS && finished; ++n)
                if (named.DMADESP[n][0] != 0 && !descriptor_finished(r.DMADESP[n][0])) {
                    util->output_mes("Priv dmades[%d][%d] not finished.  %016llx\n", d, n, r.DMADESP[n][0]);
                    finished = false;
                }
            if (finished)
                util->output_mes("RefKISIM: Node%d.P_DMA finished\n", d);
            for (int c : cores)
                for (int channel = 0; channel < 2 && finished; ++channel)
                    for (int n = 0; n < UDMA_DESCRIPTORS && finished; ++n) {
                        const int k = 2 * c + channel;
                        if (named.DMADES.desc[k][n][0] != 0 && !descriptor_finished(r.DMADES.desc[k][n][0])) {
                            util->output_mes("RefKISIM: dmades[%d][%d] not finished.  %016llx\n", k, n,
                                             r.DMADES.desc[k][n][0]);
                            finished = false;
                        }
                    }
            if (finished) {
                util->output_mes("RefKISIM: Node%d.DMA finished\n", d);
                ref_dma_done[d] = 1;
            }
        }
        result *= ref_dma_done[d];
    }
    return result;
}
