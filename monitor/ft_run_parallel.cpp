// One repetition of a test document with every chosen core of every chosen
// card started together: prepare the "Imp" models, operate the cards,
// optionally run the reference model, compare and record the verdict.
#include <sys/resource.h>

#include <cstdio>
#include <sstream>
#include <string>

#include "kisim/ki_node.h"
#include "monitor/ft_mon.h"
#include "monitor/ft_run_common.h"
#include "monitor/ft_shutdown.h"
#include "monitor/ft_util.h"

namespace {

std::string memory_usage_line()
{
    struct rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    char line[64];
    std::snprintf(line, sizeof line, "Memory Usage= %ld Mb\n", usage.ru_maxrss / 1000);
    return line;
}

}  // namespace

int FT_Monitor::do_test(const YamlNode& doc)
{
    util->output_mes("-- %s --\n", "do_test");
    pciatb_loaded = 0;
    const YamlNode& scenario = section_or_empty(doc, "SCENARIO");
    thread_args args[MAX_CARDS][MAX_CARD_CORES];
    std::string node_names[MAX_CARDS];
    int prepared[MAX_CARDS] = {};

    for (const auto& [d, cores] : test_cores) {
        Node* imp = imp_node[d];
        node_names[d] = node_key(*this, d);
        const YamlNode& node_section = section_or_empty(scenario, node_names[d]);
        imp->clear_svr();
        cnt_node[d]->clear_svr();
        int ok = 1;
        if (init_node_svr(imp, node_section, "EXPD", SvrLoad::MarksOnly) < 0 ||
            init_node_svr(imp, node_section, "INIT") < 0)
            ok = 0;
        init_dmaatb(imp);
        if (!read_dmaatb(imp, node_section))
            ok = 0;
        if (init_pseudo_mem(imp, node_section, "INIT", "GX", 0, 0) == 0)
            ok = 0;
        prepared[d] = ok * run_core_init_threads(*this, d, cores, node_names[d].c_str(), doc, args[d]);
    }

    if (device_operation(scenario, prepared) < 0) {
        // A card that could not be opened ran nothing: its models hold no
        // result to compare, and the test fails on every card.
        for (const auto& [d, cores] : test_cores) {
            write_card_log(ref_node[d],
                           "PXR: [Error] " + FT_NAME + ": a card could not be opened; nothing was compared\n");
            record_card_failure(d);
            util->free_dma(ref_node[d]);
            util->free_dma(imp_node[d]);
        }
        return 0;
    }
    if (mode & mode_bit(MODE_BIT_KISIM_LOG))
        exec_ref_kisim(doc);

    int result = 1;
    for (const auto& [d, cores] : test_cores) {
        Node* ref = ref_node[d];
        Node* imp = imp_node[d];
        const YamlNode& node_section = section_or_empty(scenario, node_names[d]);
        std::ostringstream report;
        result = prepared[d];
        {
            const std::lock_guard<std::mutex> hold(ref_compare_mutex[d]);
            if (mode & mode_bit(MODE_BIT_KISIM_LOG)) {
                // The reference run is over: its host pages go back.
                util->free_dma(ref);
                ref->clear_svr();
            }
            // The tables first: the expected registers, the PCIATB control
            // word among them, are what the section expects, whatever a
            // PCIATB file loads.
            init_dmaatb(ref);
            if (!read_dmaatb(ref, node_section))
                result = 0;
            if (init_node_svr(ref, node_section, "EXPD") < 0)
                result = 0;
            result *= compare_node_svr(ref, imp, node_section, report);
            if (init_pseudo_mem(ref, node_section, "EXPD", "GX", 0, 0) == 0)
                result = 0;
            // The card's images are compared once: here, unless each core's
            // comparison takes them (a single-core mode of a card pair; each
            // core's own copy of the card-memory images in the single-core
            // parallel run).
            const bool by_core = (mode & (mode_bit(MODE_BIT_SINGLE_CORE_SERI) |
                                          mode_bit(MODE_BIT_SINGLE_CORE_ONCE))) != 0;
            if (!by_core && !(mode & mode_bit(MODE_BIT_SINGLE_CORE_PARA)))
                result *= compare_mem(ref, imp, node_section, "P_TQMEM", report, 0);
            if (!by_core)
                result *= compare_mem(ref, imp, node_section, "L_GXMEM", report, 0);
        }
        for (int c : cores) {
            thread_args& a = args[d][c];
            a.index = static_cast<uint32_t>(c);
            a.device = static_cast<uint32_t>(d);
            a.node_name = node_names[d].c_str();
            a.monitor = this;
            a.doc = &doc;
            a.result = static_cast<uint32_t>(result);
            compare_core_resource_body(&a);
        }
        for (int c : cores) {
            util->output_mes("Compare thread %d joined.\n", c);
            result *= static_cast<int>(args[d][c].result);
            write_card_log(ref, args[d][c].text);
            args[d][c].text.clear();
        }
        // A host PIO read that did not match fails the card, as every
        // core's verdict line already says.
        if (pio_ok == 0)
            result = 0;
        if (result == 0)
            record_card_failure(d);
        write_card_log(ref, report.str());
        util->free_dma(ref);
        util->free_dma(imp);
        write_card_log(ref, memory_usage_line());
    }
    return result;
}
