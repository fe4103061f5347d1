// Driving the cards of a parallel run: load every card from its "Imp"
// model, start them together, run the host PIO lists, wait until every core
// and named DMA descriptor has finished (or the time is up), read the cards
// back into "Imp" and close them.
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "device/device.h"
#include "kisim/ki_node.h"
#include "monitor/ft_mon.h"
#include "monitor/ft_run_common.h"
#include "monitor/ft_util.h"

namespace {

constexpr useconds_t PIO_SETTLE_US = 300000;
constexpr int PCIATB_WORDS_WRITTEN = 4096;

void pause_for_key(Util& util)
{
    util.output_mes("Press any key to continue...\n");
    while (util.kbhit() == 0)
        usleep(10000);
}

}  // namespace

int FT_Monitor::device_operation(const YamlNode& scenario, int loaded[MAX_CARDS])
{
    util->output_mes("-- %s --\n", "device_operation");
    auto asic = std::make_unique<Asic>();
    asic->type_name = "ASIC";
    asic->monitor = this;

    std::vector<int> opened;
    for (const auto& [d, cores] : test_cores) {
        Node* imp = imp_node[d];
        if (asic->initialize(d) == -1) {
            util->output_err("PXR: [Error] card %d cannot be initialised\n", d);
            for (int o : opened)
                asic->close(o);
            return -1;
        }
        opened.push_back(d);
        const YamlNode& node_section = section_or_empty(scenario, node_key(*this, d));
        asic->clear(d, -1);
        asic->store_svr_to_device(imp, scenario);
        // What the test expects to find in card memory is what it and its
        // program write there, not what a test before left.
        if (asic->clear_expected_mem(imp, node_section) == 0)
            loaded[d] = 0;
        // In the single-core parallel run the image is written once per core,
        // each copy at its core's own place: a copy may fail where the
        // model's did not.
        if (asic->write_pmem(imp, scenario) < 0)
            loaded[d] = 0;
        asic->write_gx_mem(imp, node_section);
        for (int c : cores) {
            const std::string key = core_key(*this, d, c);
            if (node_section.has(key) && asic->write_lmem(imp, static_cast<unsigned>(c), node_section[key]) == 0)
                loaded[d] = 0;
        }
        if (pciatb_loaded == 1) {
            char name[32];
            for (int i = 0; i < PCIATB_WORDS_WRITTEN; ++i) {
                std::snprintf(name, sizeof name, "PCIATB%04d", i);
                asic->write_bar(BAR2, name, imp->system_common_pre->PCIATB[i], 0, d, 0, 0, 8);
            }
        }
    }

    if (mode & mode_bit(MODE_BIT_MEOSHI))
        pause_for_key(*util);
    for (const auto& [d, cores] : test_cores) {
        asic->clear_dma_done_flag();
        asic->start(imp_node[d], scenario);
    }

    // The host PIO lists run against the last card of the test.
    if (!test_cores.empty()) {
        Node* last = imp_node[test_cores.rbegin()->first];
        const uint32_t saved_pciatb = pciatb_loaded;
        pciatb_loaded = 1;
        if (const YamlNode* list = host_pio_list(*this, scenario, "UIO")) {
            usleep(PIO_SETTLE_US);
            asic->exec_pio(last, *list, nullptr, 0);
        }
        if (const YamlNode* list = host_pio_list(*this, scenario, "UIO_EXT")) {
            usleep(PIO_SETTLE_US);
            asic->exec_pio(last, *list, nullptr, 1);
        }
        pciatb_loaded = saved_pciatb;
    }

    // A card once found stopped is not asked again; the first question comes
    // after one interval.
    const uint64_t checks = poll_count(wait, interval_time);
    uint32_t card_stopped[MAX_CARDS] = {};
    bool timed_out = true;
    for (uint64_t k = 0; k < checks; ++k) {
        util->output_mes("PXR: %lluth EXS/DMA check ...\n", static_cast<unsigned long long>(k));
        usleep(interval_time);
        uint32_t all = 1;
        for (const auto& [d, cores] : test_cores) {
            if (card_stopped[d] == 0)
                card_stopped[d] = asic->is_stopped(static_cast<unsigned>(d), -1);
            all *= card_stopped[d];
        }
        if (all != 0) {
            timed_out = false;
            break;
        }
    }
    if (timed_out) {
        util->output_mes("PXR: TIMEOUT !!\n");
        for (const auto& [d, cores] : test_cores)
            if (card_stopped[d] == 0)
                report_time_out(*this, d, cores);
        for (const auto& [d, cores] : test_cores)
            for (int c : cores)
                asic->write_bar(BAR4, "EXS", EXS_FORCED_STOP, c, d, BAR_FLAG_ANY, 0, 8);
    }
    if (mode & mode_bit(MODE_BIT_MEOSHI))
        pause_for_key(*util);

    for (const auto& [d, cores] : test_cores) {
        Node* imp = imp_node[d];
        const YamlNode& node_section = section_or_empty(scenario, node_key(*this, d));
        asic->dma_close(d);
        asic->load_svr_from_device(imp, scenario);
        asic->read_mem(imp, node_section, "P_TQMEM");
        asic->read_gx_mem(imp, node_section);
        asic->read_mem(imp, node_section, "L_TQMEM");
        if (FT_NAME.find("_U001") != std::string::npos) {
            char list[] = "eif_sig.dat";
            asic->final_check(list, d);
        }
        asic->close(d);
    }
    return 1;
}
