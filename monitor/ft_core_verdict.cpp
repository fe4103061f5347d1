// The full comparison of one core after a run and its verdict line: memory
// images of the node (in the serial modes; the core's own copy of the
// card-memory images in the single-core parallel run), the core's registers
// and its card-memory images, against the expected state built in the
// card's "Ref" model.
#include <mutex>
#include <sstream>
#include <string>

#include "kisim/ki_node.h"
#include "monitor/ft_mon.h"
#include "monitor/ft_run_common.h"
#include "monitor/ft_section.h"
#include "monitor/ft_util.h"

namespace {

// Core c's copy of the card's expected card-memory images ("P_TQMEM"
// "EXPD") into the expected model; 0 when the images are refused.
int init_core_copy_of_card_images(FT_Monitor& m, Node* expected, const YamlNode& node_section, int c)
{
    try {
        const YamlNode* images = find_map_section(node_section, "P_TQMEM");
        const YamlNode* list = images != nullptr ? find_list_section(*images, "EXPD", "P_TQMEM EXPD") : nullptr;
        return list != nullptr ? m.write_mem_common(expected, *list, "P_TQMEM", c, nullptr, 0) : 1;
    } catch (const YamlError& err) {
        refuse_in_test(m, err);
        return 0;
    }
}

}  // namespace

void* FT_Monitor::compare_core_resource(void* args)
{
    thread_args* a = static_cast<thread_args*>(args);
    a->monitor->compare_core_resource_body(a);
    return nullptr;
}

void FT_Monitor::compare_core_resource_body(thread_args* args)
{
    const int c = static_cast<int>(args->index);
    const int d = static_cast<int>(args->device);
    util->output_mes("-- %s tq%d:core%d--\n", "compare_core_resource_body", d, c);
    std::ostringstream report;
    int result = static_cast<int>(args->result);

    const bool serial_bits = (mode & (mode_bit(MODE_BIT_SINGLE_CORE_SERI) | mode_bit(MODE_BIT_SINGLE_CORE_ONCE))) != 0;
    const bool multi_card = (mode & mode_bit(MODE_BIT_MULTI_TQ_ONCE)) != 0;
    Node* ref = ref_node[d];
    Node* imp = imp_node[d];
    // The serial run reads each core back into a "Reserve" model of its own,
    // in a card-pair process too, where the mode bits alone would point at
    // "Imp", which then holds the loaded state, not the card's; the
    // parallel run reads back into "Imp". A core of a single-card serial run
    // without a "Reserve" model had nothing read back.
    Node* actual = reserve_node[d][c];
    if (actual == nullptr && !(serial_bits && !multi_card))
        actual = imp;
    const YamlNode& scenario = section_or_empty(*args->doc, "SCENARIO");
    const YamlNode& node_section = section_or_empty(scenario, args->node_name);

    if (actual == nullptr || actual->core_at(static_cast<unsigned>(c)) == nullptr) {
        result = 0;   // nothing was read back for this core
    } else {
        try {
            // The expected state of every core goes into the one "Ref" model
            // of the card: load and compare as one step.
            const std::lock_guard<std::mutex> hold(ref_compare_mutex[d]);
            if (serial_bits) {
                actual->cores[c]->psw_compare_mask = imp->cores[c]->psw_compare_mask;
                actual->cores[c]->exs_compare_mask = imp->cores[c]->exs_compare_mask;
                if (actual != imp && init_pseudo_mem(ref, node_section, "EXPD", "GX", c,
                                                     imp->cores[c]->system_protect_nonpre->JIDR) == 0)
                    result = 0;
                result *= compare_mem(ref, actual, node_section, "P_TQMEM", report, c);
                result *= compare_mem(ref, actual, node_section, "L_GXMEM", report, c);
            } else if (mode & mode_bit(MODE_BIT_SINGLE_CORE_PARA)) {
                // Every core of the single-core parallel run has its own copy
                // of the card-memory images, 256 MiB x its number higher, and
                // is judged by it as a core of the serial run is.
                if (init_core_copy_of_card_images(*this, ref, node_section, c) == 0)
                    result = 0;
                result *= compare_mem(ref, actual, node_section, "P_TQMEM", report, c);
            }
            const std::string key = core_key(*this, d, c);
            ref->cores[c]->clear_svr(0);
            if (check3(*args->doc, "SCENARIO", args->node_name, key.c_str())) {
                const YamlNode& core_section = node_section[key];
                if (init_core_svr(ref->cores[c], core_section, "EXPD") < 0)
                    result = 0;
                if (init_pseudo_mem(ref, core_section, "EXPD", "ATB", c, 0) == 0)
                    result = 0;
                result *= compare_core_svr(ref, actual, c, core_section, report);
                result *= compare_mem(ref, actual, core_section, "L_TQMEM", report, c);
            }
        } catch (const YamlError& err) {
            // On a comparison thread of the serial run an error of the
            // document fails the core; it never leaves the thread.
            util->output_err("PXR: [Error] %s: comparing core %d of card %d: %s\n", FT_NAME.c_str(), c, d,
                             err.what());
            result = 0;
        }
    }

    const char* verdict = (pio_ok & static_cast<uint32_t>(result)) != 0 ? "OK" : "NG";
    // The line names the core by the card's numbering of its enabled cores,
    // not by the "L_CORE" section it ran (every core runs "L_CORE0" in the
    // single-core modes), so that each line traces back to one core.
    const int logical = static_cast<int>(logical_core[c]);
    util->output_oss(report, "Node%d.Core%d.%s <RESULT: %s>\n", d, logical, FT_NAME.c_str(), verdict);
    util->output_mes("Node%d.Core%d.%s <RESULT: %s>\n", d, logical, FT_NAME.c_str(), verdict);
    args->result = static_cast<uint32_t>(result);
    args->text = report.str();
}
