// The card memory that a test's expected images read back, filled as memory
// never written before the test loads.
#include "monitor/ft_expected_areas.h"

#include <vector>

#include "kisim/ki_mem.h"
#include "kisim/ki_node.h"
#include "monitor/ft_mem_image.h"
#include "monitor/ft_mon.h"
#include "monitor/ft_run_common.h"
#include "monitor/ft_yaml.h"

namespace {

// In the single-core parallel run every core's memory lies in its own
// 256 MiB of card memory.
constexpr int CORE_MEMORY_SHIFT = 28;
constexpr unsigned long long NEVER_WRITTEN_WORD = 0x0101010101010101ull;

// section / "EXPD" when it is a list, else null.
const YamlNode* expected_list(const YamlNode* section)
{
    const YamlNode* images = section != nullptr && section->is_map() ? section->find("EXPD") : nullptr;
    return images != nullptr && images->is_sequence() ? images : nullptr;
}

// The areas of the entries of an expected list of core that the read-back
// reads, appended.
void add_areas(const FT_Monitor& monitor, Node* model, const YamlNode* list, const std::string& section, int core,
               std::vector<CardArea>& areas)
{
    if (list == nullptr)
        return;
    for (size_t i = 0; i < list->size(); ++i) {
        CardArea area;
        if (expected_card_area(monitor, model, section, (*list)[i], core, area))
            areas.push_back(area);
    }
}

// The address and the size of an entry, read as the image reader reads
// them; false when either is missing or no number.
bool entry_extent(const YamlNode& entry, unsigned long long& address, unsigned long long& size)
{
    const YamlNode* addr = entry.find("addr");
    const YamlNode* bytes = entry.find("size");
    if (addr == nullptr || bytes == nullptr || !addr->is_scalar() || !bytes->is_scalar())
        return false;
    bool repeating = false;
    const ValueReading a = read_image_address(addr->str(), repeating);
    const ValueReading s = read_value(bytes->str(), VALUE_NUMBER);
    address = a.word;
    size = s.word;
    return a && s;
}

std::vector<CardArea> expected_card_areas(const FT_Monitor& monitor, Node* model, const YamlNode& node_section)
{
    const int card = static_cast<int>(model->node_num);
    const auto found = monitor.test_cores.find(card);
    const std::vector<int> cores = found != monitor.test_cores.end() ? found->second : std::vector<int>{};
    std::vector<CardArea> areas;

    const YamlNode* card_list = expected_list(node_section.find("P_TQMEM"));
    if (monitor.mode & mode_bit(MODE_BIT_SINGLE_CORE_PARA)) {
        for (int c : cores)
            add_areas(monitor, model, card_list, "P_TQMEM", c, areas);
    } else {
        add_areas(monitor, model, card_list, "P_TQMEM", 0, areas);
    }
    for (int c : cores) {
        const YamlNode* core_section = node_section.find(core_key(monitor, card, c));
        const YamlNode* core_images = core_section != nullptr && core_section->is_map()
                                          ? core_section->find("L_TQMEM")
                                          : nullptr;
        add_areas(monitor, model, expected_list(core_images), "L_TQMEM", c, areas);
    }
    return areas;
}

// Bytes 01 over [address, address + size): whole words where a word is
// aligned and lies inside, single bytes elsewhere.
bool fill_area(const CardArea& area, const CardStore& store)
{
    const unsigned long long end = area.address + area.size;
    for (unsigned long long a = area.address; a < end;) {
        const bool whole_word = a % 8 == 0 && end - a >= 8;
        if (!(whole_word ? store(a, NEVER_WRITTEN_WORD, 8) : store(a, MEM_FILL_BYTE, 1)))
            return false;
        a += whole_word ? 8 : 1;
    }
    return true;
}

}  // namespace

unsigned long long expected_area_address(const FT_Monitor& monitor, Node* model, const std::string& section,
                                         unsigned long long address, int core, unsigned long long* exception)
{
    *exception = 0;
    if (section == "L_TQMEM") {
        if (Core* c = model->core_at(static_cast<unsigned>(core))) {
            enum_page_size_t page_size{};
            address = c->addressTranslation(address, false, exception, &page_size);
        }
    }
    if (monitor.mode & mode_bit(MODE_BIT_SINGLE_CORE_PARA))
        address += static_cast<unsigned long long>(core) << CORE_MEMORY_SHIFT;
    return address;
}

bool expected_card_area(const FT_Monitor& monitor, Node* model, const std::string& section, const YamlNode& entry,
                        int core, CardArea& area)
{
    unsigned long long written_address = 0;
    if (!entry.is_map() || !entry_extent(entry, written_address, area.size) || area.size == 0)
        return false;
    unsigned long long exception = 0;
    area.address = expected_area_address(monitor, model, section, written_address, core, &exception);
    return exception == 0 && image_fits(area.address, area.size, model->mem->access_limit());
}

bool fill_expected_areas(const FT_Monitor& monitor, Node* model, const YamlNode& node_section, const CardStore& store)
{
    for (const CardArea& area : expected_card_areas(monitor, model, node_section))
        if (!fill_area(area, store))
            return false;
    return true;
}
