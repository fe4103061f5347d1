// Preparation of one core of a card's "Imp" model before a run: its
// registers, its ATB and whether it has a program to start. One thread per
// core of the card.
#include <pthread.h>

#include <string>
#include <vector>

#include "kisim/ki_exception.h"
#include "kisim/ki_node.h"
#include "monitor/ft_mem_image.h"
#include "monitor/ft_mon.h"
#include "monitor/ft_run_common.h"
#include "monitor/ft_section.h"
#include "monitor/ft_util.h"
#include "monitor/ft_value_text.h"

namespace {

// The device layer reads the program's words when it loads them into the
// card; a word that is no program word fails the test here already, on the
// model's side, whatever the card's load makes of it.
bool program_words_read(FT_Monitor& m, const YamlNode& program, int core)
{
    const KeywordNumbers numbers = m.util->keyword_numbers(core);
    for (size_t i = 0; i < program.size(); ++i) {
        if (!program[i].is_scalar() && !program[i].is_null())
            continue;       // the card's load reports it
        if (!read_program_word(m, program[i], i, numbers))
            return false;
    }
    return true;
}

}  // namespace

void* FT_Monitor::init_core_resource(void* args)
{
    thread_args* a = static_cast<thread_args*>(args);
    a->monitor->init_core_resource_body(a);
    return nullptr;
}

void FT_Monitor::init_core_resource_body(thread_args* args)
{
    const int c = static_cast<int>(args->index);
    const int d = static_cast<int>(args->device);
    util->output_mes("%s  core%d\n", "init_core_resource_body", c);
    Node* imp = imp_node[d];
    Core& core = *imp->cores[c];
    cnt_node[d]->cores[c]->clear_svr(1);
    core.clear_svr(0);
    core.user_nonpre->EXS = EXS_STOP;
    args->result = 1;

    const std::string key = core_key(*this, d, c);
    // A section of the wrong kind on the way to the core's own is an error
    // of the document: read as absent it would leave the core without its
    // state and the test without a comparison. The core's key without a
    // map (no value, or the error) still names its section, an empty one.
    bool has_section = false;
    const YamlNode* found = nullptr;
    try {
        const YamlNode* scenario = find_map_section(*args->doc, "SCENARIO");
        const YamlNode* node = scenario != nullptr ? find_map_section(*scenario, args->node_name) : nullptr;
        const YamlNode* value = node != nullptr ? node->find(key) : nullptr;
        has_section = value != nullptr;
        found = map_section(value, std::string(args->node_name) + " " + key);
    } catch (const YamlError& err) {
        refuse_in_test(*this, err);
        args->result = 0;
    }
    const YamlNode& core_section = found != nullptr ? *found : empty_section();
    if (has_section) {
        // "EXPD" names what is read back, and gives the comparison masks;
        // its values never reach the card.
        if (init_core_svr(&core, core_section, "EXPD", SvrLoad::MarksOnly) < 0)
            args->result = 0;
        if (init_core_svr(&core, core_section, "INIT") < 0)
            args->result = 0;
    }
    init_core_atb(imp, c);
    if (has_section && !read_core_atb(imp, c, core_section))
        args->result = 0;

    if (const YamlNode* program = core_section.find("L_TQMEM_INST")) {
        if (program->is_sequence() && !program_words_read(*this, *program, c))
            args->result = 0;
        core.still = 0;
        // An "EXS" of the core's "INIT" section is the start state itself.
        if (!(cnt_node[d]->cores[c]->user_nonpre->EXS & MARK_FROM_INIT))
            core.user_nonpre->EXS = EXS_START_RUNNING;
    } else {
        core.still = 1;
    }
}

int run_core_init_threads(FT_Monitor& monitor, int card, const std::vector<int>& cores, const char* node_name,
                          const YamlNode& doc, thread_args* args)
{
    bool started[MAX_CARD_CORES] = {};
    for (int c : cores) {
        thread_args& a = args[c];
        a.index = static_cast<uint32_t>(c);
        a.device = static_cast<uint32_t>(card);
        a.node_name = node_name;
        a.monitor = &monitor;
        a.doc = &doc;
        a.result = 1;
        started[c] = pthread_create(&monitor.init_thread[c], nullptr, FT_Monitor::init_core_resource, &a) == 0;
        if (started[c]) {
            monitor.util->output_mes("PXR: successfully created Core Init thread[%d]\n", c);
        } else {
            // The core is prepared all the same, on this thread.
            monitor.util->output_mes("PXR: [Error] failed to create core Init thread.\n");
            monitor.init_core_resource_body(&a);
        }
    }
    int result = 1;
    for (int c : cores) {
        if (started[c])
            pthread_join(monitor.init_thread[c], nullptr);
        result *= static_cast<int>(args[c].result);
    }
    return result;
}
