// Memory images of a test document into a model card, host memory or the
// card itself: "L_TQMEM" (core logical addresses through the core's ATB),
// "P_TQMEM" (card addresses), "L_GXMEM" (host memory through the DMAATB)
// and the program image "L_TQMEM_INST".
#include <cstring>

#include "kisim/ki_host_mem.h"
#include "kisim/ki_node.h"
#include "monitor/ft_mem_image.h"
#include "monitor/ft_mon.h"
#include "monitor/ft_run_common.h"
#include "monitor/ft_section.h"
#include "monitor/ft_util.h"
#include "monitor/ft_value_text.h"

namespace {

constexpr int MODE_SINGLE_CORE_PARA = 6;
// In the single-core parallel run every core's memory lies in its own
// 256 MiB of card memory.
constexpr int CORE_MEMORY_SHIFT = 28;

}  // namespace

ValueReading read_program_word(FT_Monitor& monitor, const YamlNode& item, size_t i, const KeywordNumbers& numbers)
{
    const std::string text = item.str();
    ValueReading word = read_value(text, VALUE_PROGRAM_WORD, &numbers);
    if (!word)
        refuse_in_test(monitor, item, refused_value("L_TQMEM_INST item " + std::to_string(i), text, word.reason));
    return word;
}

int FT_Monitor::init_pseudo_mem(Node* node, const YamlNode& map, std::string section, std::string kind, int core,
                                unsigned long long jidr)
{
    util->output_mes("-- %s(%s,%s, %s, tq%d:core%d) --\n", "init_pseudo_mem", node->name.c_str(), section.c_str(),
                     kind.c_str(), node->node_num, core);
    if (!map.is_map() && !map.is_null()) {
        util->output_err("PXR: [Error] %s: the section at %s:%d holds no map of memory images\n", FT_NAME.c_str(),
                         map.file().c_str(), map.line());
        return 0;
    }
    int ok = 1;
    std::string key;
    try {
        for (const YamlEntry e : map.in_map_order()) {
            key = std::string(e.key);
            if (e.key == "L_TQMEM_INST") {
                const YamlNode* words = list_section(&e.value, e.key);
                if (section != "INIT" || kind != "ATB" || words == nullptr)
                    continue;
                Core* c = node->core_at(static_cast<unsigned>(core));
                if (c == nullptr)
                    continue;
                util->output_mes("PXR: Setting CORE[%d] L_TQMEM_INST ...\n", core);
                const KeywordNumbers numbers = util->keyword_numbers(core);
                // The program starts at the core's IC, so CORE_SVR is loaded first.
                unsigned long long address = c->user_pre->IC;
                for (size_t i = 0; i < words->size(); ++i, address += 8) {
                    const ValueReading word = read_program_word(*this, (*words)[i], i, numbers);
                    if (!word) {
                        ok = 0;
                        break;
                    }
                    unsigned long long exc = 0;
                    enum_page_size_t ps;
                    // A translation fault is left to the run: the word goes where
                    // the translation points.
                    unsigned long long pa = c->addressTranslation(address, true, &exc, &ps);
                    if (mode & (1ull << MODE_SINGLE_CORE_PARA))
                        pa |= static_cast<unsigned long long>(core) << CORE_MEMORY_SHIFT;
                    node->mem->write(pa, word.word, 8, 0, &ps, nullptr, node);
                }
            } else if (e.key == "P_TQMEM" || e.key == "L_GXMEM" || e.key == "L_TQMEM") {
                if (const YamlNode* images = map_section(&e.value, e.key))
                    if (const YamlNode* part = find_list_section(*images, section))
                        if (write_mem_common(node, *part, std::string(e.key), core, nullptr, jidr) == 0)
                            ok = 0;
            }
        }
    } catch (const YamlError& err) {
        // Runs on the per-core threads too: a malformed image fails the test
        // instead of escaping the thread.
        util->output_err("PXR: [Error] %s: %s %s: %s\n", FT_NAME.c_str(), key.c_str(), section.c_str(), err.what());
        return 0;
    }
    return ok;
}

namespace {

// One byte of a host-memory image through the card's DMAATB. Only host
// pages that the monitor registered are written; an address that the DMAATB
// does not translate fails the test (false, reported).
bool write_gx_byte(FT_Monitor& m, Node* node, const ImageEntry& e, unsigned long long unit_address,
                   unsigned long long address, unsigned char byte)
{
    unsigned long long exc = 0;
    unsigned type = 0;
    const unsigned long long target =
        node->addressTranslation(static_cast<unsigned char>(e.jidr & 0xFF), address, false, &exc, &type);
    if (exc != 0) {
        m.util->output_err("PXR: [Error] %s: L_GXMEM entry at %016llx: the DMAATB (JID %llu) does not translate "
                           "%016llx (exception %016llx)\n",
                           m.FT_NAME.c_str(), e.address, e.jidr & 0xFF, address, exc);
        return false;
    }
    if (type == GX_SPACE_CR)
        return node->write_cr_data(unit_address, byte) == 0;
    if (host_mem_write(target, byte, 1) != 0) {
        m.util->output_err("PXR: [Error] %s: L_GXMEM at %016llx maps to %012llx, which is no host page of the "
                           "monitor: the entry at %016llx of size 0x%llx does not fit the host pages it names\n",
                           m.FT_NAME.c_str(), address, target, e.address, image_extent(e));
        return false;
    }
    return true;
}

}  // namespace

int FT_Monitor::write_mem_common(Node* node, const YamlNode& list, std::string area, int core, Device* dev,
                                 unsigned long long jidr)
{
    util->output_mes("-- %s --  (%s core:%d jidr:%016llx\n", "write_mem_common", area.c_str(), core, jidr);
    const int card = static_cast<int>(node->node_num);
    Node* imp = card >= 0 && card < MAX_CARDS && imp_node[card] != nullptr ? imp_node[card] : node;
    const KeywordNumbers numbers = util->keyword_numbers(core);
    std::string endian;
    for (size_t i = 0; i < list.size(); ++i) {
        const std::string place = area + " entry " + std::to_string(i);
        ImageEntry e;
        ImageRefusal why;
        try {
            if (!read_image_entry(list[i], endian, &numbers, e, why)) {
                refuse_in_test(*this, *why.where, refused_value(place + " " + why.key, why.text, why.reason));
                return 0;
            }
        } catch (const YamlError& err) {
            refuse_in_test(*this, err, place);
            return 0;
        }
        if (area == "L_TQMEM") {
            Core* c = (dev != nullptr ? node : imp)->core_at(static_cast<unsigned>(core));
            if (c == nullptr) {
                util->output_err("PXR: [Error] %s: L_TQMEM of core %d, which the card does not have\n",
                                 FT_NAME.c_str(), core);
                return 0;
            }
            unsigned long long exc = 0;
            enum_page_size_t ps;
            const unsigned long long logical = e.address;
            e.address = c->addressTranslation(logical, true, &exc, &ps);
            if (exc != 0) {
                util->output_err("PXR: [Error] %s: L_TQMEM entry %zu at %016llx: the ATB of core %d does not translate "
                                 "it (exception %016llx)\n",
                                 FT_NAME.c_str(), i, logical, core, exc);
                return 0;
            }
        }
        if (mode & (1ull << MODE_SINGLE_CORE_PARA))
            e.address += static_cast<unsigned long long>(core) << CORE_MEMORY_SHIFT;
        // An entry is written unit by unit: one that cannot fit the card's
        // memory is refused before its first unit, whatever its size says.
        const unsigned long long extent = image_extent(e);
        const unsigned long long memory_end = node->mem->access_limit();
        if (area != "L_GXMEM" && !image_fits(e.address, extent, memory_end)) {
            util->output_err("PXR: [Error] %s: %s entry %zu at %016llx: size 0x%llx does not fit the card memory, "
                             "which ends at 0x%llx\n",
                             FT_NAME.c_str(), area.c_str(), i, e.address, extent, memory_end);
            return 0;
        }
        if (e.random)
            std::printf("DEBUG: RANDOM\n");

        const unsigned page_mode = static_cast<unsigned>(node->system_common_pre->PCIATBA & 0xFFFFFFFF);
        std::string problem;
        const auto write = [&](unsigned long long a, unsigned long long unit, unsigned w) {
            if (area == "L_GXMEM") {
                for (unsigned b = 0; b < w; ++b)
                    if (!write_gx_byte(*this, node, e, a, a + b, static_cast<unsigned char>(unit >> (8 * b))))
                        return false;
                return true;
            }
            if (dev != nullptr)
                return image_write_to_card(dev, a, unit, card, w, page_mode, problem);
            enum_page_size_t ps;
            // A store beyond the card's memory is dropped by the model.
            node->mem->write(a, unit, w, 0, &ps, nullptr, node);
            return true;
        };
        if (!expand_image(e, write, problem)) {
            if (!problem.empty())
                util->output_err("PXR: [Error] %s: %s entry %zu at %016llx: %s\n", FT_NAME.c_str(), area.c_str(), i,
                                 e.address, problem.c_str());
            return 0;
        }
    }
    return 1;
}
