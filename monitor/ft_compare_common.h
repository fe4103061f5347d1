// Small pieces shared by the register and memory comparisons.
#pragma once

#include <cstdio>
#include <string>

#include "kisim/ki_node.h"
#include "monitor/ft_util.h"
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

// The comparator that several registers share: a value text under key
// replaces it (empty when the text carries none); a missing key keeps it.
inline void update_held_comparator(Util& util, const YamlNode* expd, const std::string& key, std::string& held)
{
    const YamlNode* value = expd != nullptr ? expd->find(key) : nullptr;
    if (value == nullptr)
        return;
    held = value->is_scalar() ? util.make_comparator4SVR(value->str()) : std::string();
}
