// What the value keywords of test files stand for, and the logical nodes
// and cores of a document's scenario. The keywords themselves are read
// with the value they stand in (monitor/ft_value_text.h).
#include <string_view>

#include "monitor/ft_mon.h"
#include "monitor/ft_util.h"
#include "monitor/ft_value_text.h"
#include "monitor/ft_yaml.h"

namespace {

bool starts_with(std::string_view s, std::string_view head)
{
    return s.substr(0, head.size()) == head;
}

}  // namespace

KeywordNumbers Util::keyword_numbers(int core)
{
    KeywordNumbers numbers;
    numbers.core = core;
    for (unsigned d = 0; d < KEYWORD_NODES; ++d) {
        const int card = find_phys_node(d, nullptr);
        numbers.card[d] = card;
        const auto it = monitor->test_cores.find(card);
        if (it != monitor->test_cores.end() && !it->second.empty())
            numbers.first_core[d] = it->second.front();
    }
    return numbers;
}

int Util::get_l_node_num(const YamlNode& doc)
{
    int count = 0;
    for (const YamlEntry e : doc["SCENARIO"].in_document_order())
        if (starts_with(e.key, "L_NODE"))
            ++count;
    return count;
}

int Util::get_l_core_num(const YamlNode& doc)
{
    int count = 0;
    for (const YamlEntry e : doc["SCENARIO"]["L_NODE0"].in_document_order())
        if (starts_with(e.key, "L_CORE"))
            ++count;
    return count;
}

int Util::find_phys_node(unsigned logical, Node* /*node*/)
{
    for (const auto& [card, cores] : monitor->test_cores)
        if (card >= 0 && card < MAX_CARDS && monitor->logical_node[card] == logical)
            return card;
    return -1;
}
