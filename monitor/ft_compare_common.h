// Small pieces shared by the register and memory comparisons.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

#include "kisim/ki_node.h"
#include "monitor/ft_util.h"
#include "monitor/ft_value_text.h"
#include "monitor/ft_yaml.h"

// A register is compared when bit 0 of its mark word is set: the document's
// "EXPD" section names it ("INIT" marks with bit 1).
inline bool marked(data_t mark)
{
    return (mark & 1) != 0;
}

// The card's control model, through which ever of the two models links it.
inline const Node* control_model(const Node* expected, const Node* actual)
{
    if (expected != nullptr && expected->control != nullptr)
        return expected->control;
    return actual != nullptr ? actual->control : nullptr;
}

// printf into a std::string; register names are short.
template <typename... Args>
std::string text_of(const char* format, Args... args)
{
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, format, args...);
    return buffer;
}

// section / group / "EXPD" when it is a map, else null.
inline const YamlNode* expd_section(const YamlNode& section, const char* group)
{
    const YamlNode* g = section.find(group);
    const YamlNode* expd = g != nullptr ? g->find("EXPD") : nullptr;
    return expd != nullptr && expd->is_map() ? expd : nullptr;
}

// The registers that the comparisons below compare with the comparator of
// their value text: a core's USRCC, PMCnn and SRnn, a card's CPMCnnn and
// STM. Any other register is compared for equality.
inline bool register_takes_comparator(std::string_view name)
{
    const auto numbered = [name](std::string_view stem, size_t digits) {
        return name.size() == stem.size() + digits && name.substr(0, stem.size()) == stem &&
               is_decimal(name.substr(stem.size()));
    };
    return name == "USRCC" || name == "STM" || numbered("SR", 2) || numbered("PMC", 2) || numbered("CPMC", 3);
}

// The comparator that several registers share: a value text under key
// replaces it (empty when the text carries none); a missing key keeps it.
inline void update_held_comparator(Util& util, const YamlNode* expd, const std::string& key, std::string& held)
{
    const YamlNode* value = expd != nullptr ? expd->find(key) : nullptr;
    if (value == nullptr)
        return;
    held = value->is_scalar() ? util.make_comparator4SVR(value->str()) : std::string();
}
