/*
 * Replays the runs of a core plan against card tables to collect the section keys they reach, then
 * walks the scenario for sections outside that set. The collecting and the listing functions meet
 * only in the text of the keys, so both sides depend on the exact spelling built here. Nothing is
 * loaded or run.
 */
#include "monitor/ft_core_sections.h"

#include <cstdio>

#include "kisim/ki_types.h"
#include "monitor/ft_yaml.h"

namespace {

constexpr int MODE_PHYSICAL_CORES = 53;

bool starts_with(std::string_view text, std::string_view head)
{
    // A text shorter than head yields a shorter piece and so compares unequal; substr from 0
    // cannot throw.
    return text.substr(0, head.size()) == head;
}

}  // namespace

std::string node_section_key(unsigned logical_node)
{
    char key[32];
    // The width 1 is only a minimum: node 12 gives "L_NODE12", without padding or cutting.
    std::snprintf(key, sizeof key, "L_NODE%1u", logical_node);
    return key;
}

std::string core_section_key(unsigned long long mode, int core, unsigned logical)
{
    char key[32];
    if (mode & (1ull << MODE_PHYSICAL_CORES))
        std::snprintf(key, sizeof key, "P_CORE%1d", core);
    else
        std::snprintf(key, sizeof key, "L_CORE%1u", logical);
    return key;
}

std::set<CoreSection> core_sections_used(const CorePlan& plan, std::map<int, CardBeforePlan> cards)
{
    // Fills a short or missing table with the identity, so that every core below MAX_CORES can
    // index it: {3, 1} becomes 3, 1, 2, 3 and so on.
    auto card = [&](int d) -> CardBeforePlan& {
        CardBeforePlan& c = cards[d];
        for (size_t i = c.logical_core.size(); i < static_cast<size_t>(MAX_CORES); ++i)
            c.logical_core.push_back(static_cast<unsigned>(i));
        return c;
    };
    std::set<CoreSection> used;
    for (const CoreRepetition& run : plan.runs) {
        // Tables carry over between runs: if run 1 makes core 2 logical 0 and run 2 assigns
        // nothing to it, run 2 still uses "L_CORE0".
        for (const LogicalAssignment& a : run.assignments)
            if (a.core >= 0 && a.core < MAX_CORES)
                card(a.card).logical_core[static_cast<size_t>(a.core)] = static_cast<unsigned>(a.logical);
        for (const auto& [d, cores] : run.test_cores) {
            const CardBeforePlan& c = card(d);
            for (int core : cores)
                if (core >= 0 && core < MAX_CORES)
                    used.insert({node_section_key(c.logical_node),
                                 core_section_key(plan.mode, core, c.logical_core[static_cast<size_t>(core)])});
        }
    }
    return used;
}

std::vector<std::pair<CoreSection, const YamlNode*>> unused_core_sections(const YamlNode& scenario,
                                                                         const std::set<CoreSection>& used)
{
    std::vector<std::pair<CoreSection, const YamlNode*>> unused;
    for (const YamlEntry node : scenario.in_document_order()) {
        if (!starts_with(node.key, "L_NODE"))
            continue;
        for (const YamlEntry core : node.value.in_document_order()) {
            if (!starts_with(core.key, "L_CORE") && !starts_with(core.key, "P_CORE"))
                continue;
            CoreSection section{std::string(node.key), std::string(core.key)};
            // The lookup must come before the move, which gives the section's strings away.
            if (used.count(section) == 0)
                unused.emplace_back(std::move(section), &core.value);
        }
    }
    return unused;
}

std::set<std::string> node_sections_used(const CorePlan& plan, const std::map<int, CardBeforePlan>& cards)
{
    std::set<std::string> used;
    for (const CoreRepetition& run : plan.runs)
        for (const auto& entry : run.test_cores) {
            const auto card = cards.find(entry.first);
            // A card absent from the map counts as logical node 0, hence "L_NODE0".
            used.insert(node_section_key(card != cards.end() ? card->second.logical_node : 0));
        }
    return used;
}

std::vector<std::pair<std::string, const YamlNode*>> unused_node_sections(const YamlNode& scenario,
                                                                          const std::set<std::string>& used)
{
    std::vector<std::pair<std::string, const YamlNode*>> unused;
    // Keys match as whole text: "L_NODE01" is listed even when "L_NODE1" is used.
    for (const YamlEntry node : scenario.in_document_order())
        if (starts_with(node.key, "L_NODE") && used.count(std::string(node.key)) == 0)
            unused.emplace_back(std::string(node.key), &node.value);
    return unused;
}
