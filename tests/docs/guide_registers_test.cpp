// The guide's register reference (section 11 of docs/guide.md) lists
// exactly the register names a test document may give: each register
// table there follows a line "<!-- registers: SECTION -->" and names, in
// the backquotes of its first column, registers ("`PSW`") and ranges of
// them ("`SR00`-`SR63`", "`VR00_000`-`VR63_255`": every number from the
// first name's to the last's, with the first name's digits). Together they
// are the names of the card's register table in that section, every
// spelling of them, and each one names a register of the monitor.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "device/device_register_families.h"
#include "monitor/ft_svr_names.h"
#include "tests/docs/guide_text.h"

namespace {

struct RangeEnd {
    std::string stem;
    std::vector<std::string> numbers;
};

// A name as its stem and its numbers: "VR05_010" is "VR", "05" and "010".
bool split_name(const std::string& name, RangeEnd& end)
{
    const size_t digits = name.find_first_of("0123456789");
    if (digits == 0 || digits == std::string::npos)
        return false;
    end.stem = name.substr(0, digits);
    end.numbers.clear();
    for (size_t from = digits; from <= name.size();) {
        const size_t to = std::min(name.find('_', from), name.size());
        const std::string number = name.substr(from, to - from);
        if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos)
            return false;
        end.numbers.push_back(number);
        from = to + 1;
    }
    return true;
}

// Every name of a range, or false when its ends are no range.
bool expand(const std::string& first, const std::string& last, std::set<std::string>& names)
{
    RangeEnd a, b;
    if (!split_name(first, a) || !split_name(last, b) || a.stem != b.stem || a.numbers.size() != b.numbers.size())
        return false;
    std::vector<std::string> made = {a.stem};
    for (size_t i = 0; i < a.numbers.size(); ++i) {
        std::vector<std::string> longer;
        for (const std::string& head : made)
            for (int n = std::stoi(a.numbers[i]); n <= std::stoi(b.numbers[i]); ++n) {
                char digits[16];
                std::snprintf(digits, sizeof digits, "%0*d", static_cast<int>(a.numbers[i].size()), n);
                longer.push_back(head + (i > 0 ? "_" : "") + digits);
            }
        made = longer;
    }
    names.insert(made.begin(), made.end());
    return true;
}

// The names and ranges of a first cell, "`IC`, `SR00`-`SR63`", into
// names; false for a cell that is no such list.
bool read_listed(const std::string& cell, std::set<std::string>& names)
{
    for (size_t at = cell.find('`'); at != std::string::npos; at = cell.find('`', at)) {
        const size_t close = cell.find('`', at + 1);
        if (close == std::string::npos)
            return false;
        const std::string first = cell.substr(at + 1, close - at - 1);
        at = close + 1;
        if (cell.compare(at, 2, "-`") != 0) {
            names.insert(first);
            continue;
        }
        const size_t last_close = cell.find('`', at + 2);
        if (last_close == std::string::npos || !expand(first, cell.substr(at + 2, last_close - at - 2), names))
            return false;
        at = last_close + 1;
    }
    return true;
}

// The names each register table of section 11 lists, by section.
std::map<std::string, std::set<std::string>> guide_register_names()
{
    const std::vector<std::string> lines = guide_lines();
    std::map<std::string, std::set<std::string>> names;
    bool in_section = false;
    const std::string prefix = "<!-- registers: ";
    for (size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].rfind("## ", 0) == 0)
            in_section = lines[i].rfind("## 11.", 0) == 0;
        if (!in_section || lines[i].rfind(prefix, 0) != 0 || lines[i].size() < prefix.size() + 4)
            continue;
        const std::string section = lines[i].substr(prefix.size(), lines[i].size() - prefix.size() - 4);
        std::set<std::string>& listed = names[section];
        for (size_t r = i + 3; r < lines.size() && is_row(lines[r]); ++r) {
            if (!read_listed(first_cell(lines[r]), listed))
                ADD_FAILURE() << "line " << r + 1 << " of " << GUIDE_PATH << " lists no names or ranges";
        }
    }
    return names;
}

std::set<std::string> table_names(DocumentSection section)
{
    std::set<std::string> names;
    for (const RegisterFamily& f : register_families())
        if (f.section == section)
            for (Spelling s : {Spelling::Usual, Spelling::Other})
                for_each_register(f, s, [&](const std::string& name, const RegisterNumbers&) { names.insert(name); });
    return names;
}

std::string some_of(const std::set<std::string>& names)
{
    std::string text;
    int shown = 0;
    for (const std::string& n : names) {
        if (++shown > 12)
            return text + " ...";
        text += " " + n;
    }
    return text;
}

TEST(GuideRegisters, EachRegisterTableListsTheNamesOfItsSection)
{
    const std::map<std::string, std::set<std::string>> guide = guide_register_names();
    ASSERT_EQ(guide.size(), 2u) << "section 11 of " << GUIDE_PATH
                                << " needs one register table for CORE_SVR and one for NODE_SVR";
    const std::pair<const char*, DocumentSection> sections[] = {{"CORE_SVR", DocumentSection::Core},
                                                                {"NODE_SVR", DocumentSection::Card}};
    for (const auto& [name, section] : sections) {
        SCOPED_TRACE(name);
        const auto found = guide.find(name);
        ASSERT_NE(found, guide.end()) << "no table marked <!-- registers: " << name << " -->";
        const std::set<std::string> table = table_names(section);
        std::set<std::string> only_guide, only_table;
        for (const std::string& n : found->second)
            if (!table.contains(n))
                only_guide.insert(n);
        for (const std::string& n : table)
            if (!found->second.contains(n))
                only_table.insert(n);
        EXPECT_TRUE(only_guide.empty()) << "in the guide only:" << some_of(only_guide);
        EXPECT_TRUE(only_table.empty()) << "register names missing in the guide:" << some_of(only_table);
        for (const std::string& n : found->second) {
            if (section == DocumentSection::Core)
                ASSERT_NE(core_slot(n, 0, 0).kind, CoreSlotKind::None) << n;
            else
                ASSERT_NE(node_slot(n).kind, NodeSlotKind::None) << n;
        }
    }
}

}  // namespace
