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

std::string atb_miss_reason(unsigned long long exception)
{
    return format_text("the core's ATB does not translate it (exception %016llx)", exception);
}

std::string dmaatb_miss_reason(unsigned long long jid, unsigned long long address, unsigned long long exception)
{
    return format_text("the DMAATB (JID %llu) does not translate %llx (exception %016llx)", jid & 0xFF, address,
                       exception);
}

std::string past_card_memory_reason(unsigned long long memory_end, bool single_core_para)
{
    return format_text("the image runs past the end of the card memory at 0x%llx%s", memory_end,
                       single_core_para ? " (in the single-core parallel run each core's copy lies 256 MiB x its "
                                          "number higher)"
                                        : "");
}

void refuse_image_address(FT_Monitor& monitor, const YamlNode& entry, const std::string& place,
                          const std::string& reason)
{
    const YamlNode& addr = entry["addr"];
    refuse_in_test(monitor, addr, refused_value(place + " addr", addr.str(), reason));
}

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
        refuse_in_test(*this, map, "the section holds no map of memory images");
        return 0;
    }
    int ok = 1;
    std::string key;
    try {
        for (const YamlEntry e : map.in_map_order()) {
            key = std::string(e.key);
            if (e.key == "L_TQMEM_INST") {
                const YamlNode* words = list_section(&e.value, key);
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
                if (const YamlNode* images = map_section(&e.value, key))
                    if (const YamlNode* part = find_list_section(*images, section, key + " " + section))
                        if (write_mem_common(node, *part, std::string(e.key), core, nullptr, jidr) == 0)
                            ok = 0;
            }
        }
    } catch (const YamlError& err) {
        // Runs on the per-core threads too: a malformed image fails the test
        // instead of escaping the thread.
        refuse_in_test(*this, err);
        return 0;
    }
    return ok;
}

namespace {

// One byte of a host-memory image through the card's DMAATB. Only host
// pages that the monitor registered are written; an address that the DMAATB
// does not translate fails the test (false, refused at the entry, whose
// place is "L_GXMEM entry <n>").
bool write_gx_byte(FT_Monitor& m, Node* node, const YamlNode& entry, const std::string& place, const ImageEntry& e,
                   unsigned long long unit_address, unsigned long long address, unsigned char byte)
{
    unsigned long long exc = 0;
    unsigned type = 0;
    const unsigned long long target =
        node->addressTranslation(static_cast<unsigned char>(e.jidr & 0xFF), address, false, &exc, &type);
    if (exc != 0) {
        refuse_image_address(m, entry, place, dmaatb_miss_reason(e.jidr, address, exc));
        return false;
    }
    if (type == GX_SPACE_CR)
        return node->write_cr_data(unit_address, byte) == 0;
    if (host_mem_write(target, byte, 1) != 0) {
        refuse_image_address(m, entry, place,
                             format_text("%llx maps to %012llx, which is no host page of the monitor: the image of "
                                         "0x%llx bytes does not fit the host pages it names",
                                         address, target, image_extent(e)));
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
                refuse_in_test(*this, list, format_text("L_TQMEM: the card has no core %d", core));
                return 0;
            }
            unsigned long long exc = 0;
            enum_page_size_t ps;
            e.address = c->addressTranslation(e.address, true, &exc, &ps);
            if (exc != 0) {
                refuse_image_address(*this, list[i], place, atb_miss_reason(exc));
                return 0;
            }
        }
        const bool single_core_para = (mode & (1ull << MODE_SINGLE_CORE_PARA)) != 0;
        if (single_core_para)
            e.address += static_cast<unsigned long long>(core) << CORE_MEMORY_SHIFT;
        // An entry is written unit by unit: one that cannot fit the card's
        // memory is refused before its first unit, whatever its size says.
        const unsigned long long memory_end = node->mem->access_limit();
        if (area != "L_GXMEM" && !image_fits(e.address, image_extent(e), memory_end)) {
            refuse_image_address(*this, list[i], place, past_card_memory_reason(memory_end, single_core_para));
            return 0;
        }
        if (e.random)
            std::printf("DEBUG: RANDOM\n");

        const unsigned page_mode = static_cast<unsigned>(node->system_common_pre->PCIATBA & 0xFFFFFFFF);
        std::string problem;
        const auto write = [&](unsigned long long a, unsigned long long unit, unsigned w) {
            if (area == "L_GXMEM") {
                for (unsigned b = 0; b < w; ++b)
                    if (!write_gx_byte(*this, node, list[i], place, e, a, a + b,
                                       static_cast<unsigned char>(unit >> (8 * b))))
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
                refuse_in_test(*this, list[i], place + ": " + problem);
            return 0;
        }
    }
    return 1;
}
