// Card memory before a run: the areas the test expects, cleared as never
// written, the card's memory size and core count words, and each core's
// instruction image at its IC; the base host-memory operations, which the
// real card does not need.
#include <cstdio>
#include <string>

#include "device/device.h"
#include "kisim/ki_node.h"
#include "monitor/ft_expected_areas.h"
#include "monitor/ft_mem_image.h"
#include "monitor/ft_mon.h"
#include "monitor/ft_run_common.h"
#include "monitor/ft_section.h"
#include "monitor/ft_util.h"
#include "monitor/ft_yaml.h"

namespace {

constexpr unsigned long long MEMORY_SIZE_WORD = 0xE0000;
constexpr unsigned long long ACTIVE_CORES_WORD = 0xE0008;

// The core's program, one 8-byte word after the other from the core's IC;
// false when a word is no program word (refused) or the card-memory window
// cannot reach its address (that word is not loaded, nor the rest of the
// program).
bool write_program(Device& dev, Node* model, unsigned core, const YamlNode& words)
{
    const int slot = int(model->node_num);
    Core* c = model->core_at(core);
    dev.monitor->util->output_mes("PXR: Setting Node%d.CORE[%d] L_TQMEM_INST ...\n", slot, int(core));
    const unsigned page_mode = unsigned(model->system_common_pre->PCIATBA);
    unsigned long long load = c->user_pre->IC;
    const KeywordNumbers numbers = dev.monitor->util->keyword_numbers(int(core));
    for (size_t i = 0; i < words.size(); ++i) {
        const ValueReading word = read_program_word(*dev.monitor, words[i], i, numbers);
        if (!word)
            return false;
        unsigned long long exc = 0;
        enum_page_size_t ps{};
        unsigned long long address = c->addressTranslation(load, true, &exc, &ps);
        if (dev.monitor->mode & mode_bit(MODE_BIT_SINGLE_CORE_PARA))
            address |= (unsigned long long)(core) << 28;
        if (!dev.write_bar01(address, word.word, slot, 8, page_mode)) {
            refuse_in_test(*dev.monitor, words[i],
                           refused_value("L_TQMEM_INST item " + std::to_string(i), words[i].str(),
                                         format_text("its address %llx: ", load) +
                                             dev.outside_window_text(BAR01, address, 8)));
            return false;
        }
        load += 8;
    }
    return true;
}

}  // namespace

// Card memory takes card addresses here, as the read-back and the reference
// run take them, also while the test's own PCIATB holds the window.
int Device::write_pmem(Node* model, const YamlNode& scenario)
{
    const int slot = int(model->node_num);
    const unsigned page_mode = unsigned(model->system_common_pre->PCIATBA);
    int result = 0;
    by_card_address(slot, page_mode, [&] {
        write_bar01(MEMORY_SIZE_WORD, monitor->mem_size[slot], slot, 8, page_mode);
        write_bar01(ACTIVE_CORES_WORD, monitor->active_cores[slot].size(), slot, 8, page_mode);
        char node_key[16];
        std::snprintf(node_key, sizeof node_key, "L_NODE%1d", monitor->logical_node[slot]);
        if (!check3(scenario, node_key, "P_TQMEM", "INIT"))
            return true;
        util()->output_mes("PXR: write tq%d Phys-Memory\n", slot);
        // Once per core of the test: the value keywords of an image may
        // depend on the core.
        const YamlNode& image = scenario[node_key]["P_TQMEM"]["INIT"];
        const auto cores = monitor->test_cores.find(slot);
        result = 1;
        if (cores != monitor->test_cores.end())
            for (int core : cores->second)
                if (monitor->write_mem_common(model, image, "P_TQMEM", core, this, 0) == 0)
                    result = -1;
        return true;
    });
    return result;
}

// The areas take card addresses, as the read-back reads them, also while
// the test's own PCIATB holds the window.
int Device::clear_expected_mem(Node* model, const YamlNode& node_section)
{
    const int slot = int(model->node_num);
    const unsigned page_mode = unsigned(model->system_common_pre->PCIATBA);
    bool stored = true;
    by_card_address(slot, page_mode, [&] {
        bool placed = false;
        stored = fill_expected_areas(*monitor, model, node_section,
                                     [&](unsigned long long address, unsigned long long value, unsigned width) {
                                         placed = true;
                                         return write_bar01(address, value, slot, int(width), page_mode) != 0;
                                     });
        return placed;
    });
    return stored ? 1 : 0;
}

int Device::write_lmem(Node* model, unsigned core, const YamlNode& core_section)
{
    const int slot = int(model->node_num);
    Core* c = model->core_at(core);
    if (c == nullptr)
        return 1;
    // The program and the data image go to the card in the order in which
    // the models load them (map order), so that where both name one word the
    // card runs from the word the reference run and the comparison assume.
    const unsigned page_mode = unsigned(model->system_common_pre->PCIATBA);
    int result = 1;
    by_card_address(slot, page_mode, [&] {
        bool written = false;
        for (const YamlEntry e : core_section.in_map_order()) {
            if (e.key != "L_TQMEM_INST" && e.key != "L_TQMEM")
                continue;
            written = true;
            try {
                if (e.key == "L_TQMEM_INST") {
                    const YamlNode* inst = list_section(&e.value, e.key);
                    if (inst != nullptr && !write_program(*this, model, core, *inst))
                        result = 0;
                } else if (const YamlNode* mem = map_section(&e.value, e.key)) {
                    if (const YamlNode* image = find_list_section(*mem, "INIT", "L_TQMEM INIT")) {
                        util()->output_mes("PXR: Setting Node%d.CORE[%d] L_TQMEM ...\n", slot, int(core));
                        if (monitor->write_mem_common(model, *image, "L_TQMEM", int(core), this, 0) == 0)
                            result = 0;
                    }
                }
            } catch (const YamlError& err) {
                refuse_in_test(*monitor, err);
                result = 0;
            }
        }
        return written;
    });
    return result;
}

int Device::write_gx_mem(Node* /*model*/, const YamlNode& /*node_section*/)
{
    return 1;
}

int Device::read_gx_mem(Node* /*model*/, const YamlNode& /*node_section*/)
{
    return 1;
}
