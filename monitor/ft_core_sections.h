// Which card and core sections of a test document the runs of its core plan
// use. A section that no run uses loads, starts and compares nothing: a
// test made only of such sections would pass without having run anything.
#pragma once

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "monitor/ft_core_plan.h"

class YamlNode;

// The key of a logical card's section: "L_NODE<logical_node>".
std::string node_section_key(unsigned logical_node);

// The key of a core's section: "P_CORE<core>" when the mode word names cores
// physically (bit 53), else "L_CORE<logical>".
std::string core_section_key(unsigned long long mode, int core, unsigned logical);

// A card as the plan finds it: the logical node it plays and its
// logical-core table (physical core -> logical core).
struct CardBeforePlan {
    unsigned logical_node = 0;
    std::vector<unsigned> logical_core;
};

// A core section by its logical node and its key: {"L_NODE0", "L_CORE0"}.
using CoreSection = std::pair<std::string, std::string>;

// The sections that the runs of the plan use: before each run its
// assignments are applied to the tables, on top of those of the runs before,
// as the document run does, and the run uses the section of every core it
// runs. A card missing from cards plays logical node 0 with core i as i.
std::set<CoreSection> core_sections_used(const CorePlan& plan, std::map<int, CardBeforePlan> cards);

// The core sections of the scenario (the "L_CORE"/"P_CORE" keys of each
// "L_NODE" map) that are not in used, in document order, with their values.
std::vector<std::pair<CoreSection, const YamlNode*>> unused_core_sections(const YamlNode& scenario,
                                                                         const std::set<CoreSection>& used);

// The card sections ("L_NODE<n>") that the runs of the plan use: the one of
// every card of every run, a card that runs no core included, for its card
// registers and memory are loaded and compared all the same.
std::set<std::string> node_sections_used(const CorePlan& plan, const std::map<int, CardBeforePlan>& cards);

// The card sections of the scenario that are not in used, in document order,
// with their values.
std::vector<std::pair<std::string, const YamlNode*>> unused_node_sections(const YamlNode& scenario,
                                                                          const std::set<std::string>& used);
