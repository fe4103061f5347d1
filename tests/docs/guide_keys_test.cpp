// The guide's key reference (section 11 of docs/guide.md) lists exactly the
// keys pxrun accepts: each key table there follows a line
// "<!-- keys: LEVEL -->" and names, in the backquotes of its first column,
// the keys of that level of the table pxrun checks test documents and
// translation-table files against.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "monitor/ft_known_keys.h"
#include "tests/docs/guide_text.h"

namespace {

// Compares the key tables of the guide's section 11 with the key levels that pxrun knows, in both
// directions. key_tables() walks the guide's lines once, pairing each marker line with the table
// after it, and the test then looks up each known level among the tables found. Problems of a
// table's form are gathered in the record with their line numbers, so that the test can report
// them all in one run.
struct KeyTable {
    std::string level;      // the marker's level; empty for a table without one
    int line = 0;
    std::set<std::string> keys;
    std::vector<int> rows_without_key;
};

// The tables of section 11 whose first column is headed "key".
std::vector<KeyTable> key_tables()
{
    const std::vector<std::string> lines = guide_lines();
    std::vector<KeyTable> tables;
    bool in_section = false;
    std::string marker;
    const std::string prefix = "<!-- keys: ";
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        if (line.rfind("## ", 0) == 0)
            in_section = line.rfind("## 11.", 0) == 0;
        if (!in_section)
            continue;
        // The 4 is the length of " -->", which is cut off by count and not checked. At least one
        // character must be left for the level.
        if (line.rfind(prefix, 0) == 0 && line.size() > prefix.size() + 4) {
            marker = line.substr(prefix.size(), line.size() - prefix.size() - 4);
            continue;
        }
        if (!is_row(line))
            continue;
        const bool keyed = first_cell(line) == "key";
        KeyTable table;
        table.level = keyed ? marker : "";
        table.line = static_cast<int>(i + 1);
        // A marker serves one table only. A table without a "key" heading uses it up too, so it
        // cannot pass to a later table.
        marker.clear();
        size_t r = i + 2;   // past the header and the rule
        for (; r < lines.size() && is_row(lines[r]); ++r) {
            const std::string cell = first_cell(lines[r]);
            const size_t open = cell.find('`');
            // Without an opening backquote close becomes npos as well, so the one test below
            // catches both a missing and an unclosed name.
            const size_t close = open == std::string::npos ? open : cell.find('`', open + 1);
            if (close == std::string::npos)
                table.rows_without_key.push_back(static_cast<int>(r + 1));
            else
                table.keys.insert(cell.substr(open + 1, close - open - 1));
        }
        if (keyed)
            tables.push_back(table);
        // r is the first line past the table. The loop's own increment brings i to it, so a
        // heading or marker right after the table is still seen.
        i = r - 1;
    }
    return tables;
}

std::string listed(const std::set<std::string>& keys)
{
    std::string text;
    for (const std::string& k : keys)
        text += " " + k;
    return text;
}

TEST(GuideKeys, EachKeyTableOfTheReferenceListsTheKeysOfItsLevel)
{
    const std::vector<KeyTable> tables = key_tables();
    ASSERT_FALSE(tables.empty()) << "no key table in section 11 of " << GUIDE_PATH;
    // The pointers lead into tables, which must stay unchanged while this map is in use.
    std::map<std::string, const KeyTable*> by_level;
    for (const KeyTable& t : tables) {
        EXPECT_FALSE(t.level.empty()) << "the key table at line " << t.line << " has no <!-- keys: ... --> line";
        EXPECT_TRUE(t.rows_without_key.empty()) << "rows without a `key` in the table at line " << t.line;
        // emplace keeps the first table of a level, so a second one is reported here but its keys
        // are not compared.
        EXPECT_TRUE(by_level.emplace(t.level, &t).second) << "two tables of \"" << t.level << "\"";
    }
    for (const KeyLevelKeys& level : known_key_levels()) {
        SCOPED_TRACE(std::string(level.name));
        const auto found = by_level.find(std::string(level.name));
        if (found == by_level.end()) {
            ADD_FAILURE() << "the guide has no key table marked <!-- keys: " << level.name << " -->";
            continue;
        }
        std::set<std::string> known;
        for (const KnownKey& k : level.keys)
            known.insert(std::string(k.name));
        std::set<std::string> only_guide, only_table;
        for (const std::string& k : found->second->keys)
            if (!known.contains(k))
                only_guide.insert(k);
        for (const std::string& k : known)
            if (!found->second->keys.contains(k))
                only_table.insert(k);
        EXPECT_TRUE(only_guide.empty()) << "in the guide only:" << listed(only_guide);
        EXPECT_TRUE(only_table.empty()) << "accepted by pxrun, missing in the guide:" << listed(only_table);
        // Levels that were found are taken out, so what remains after the loop are markers that
        // match no known level.
        by_level.erase(found);
    }
    for (const auto& [name, table] : by_level)
        ADD_FAILURE() << "the key table at line " << table->line << " is marked \"" << name
                      << "\", which is no level of pxrun's keys";
}

}  // namespace
