// The pure steps of a catalog run, apart so that tables can test them.
#pragma once

#include <string>
#include <vector>

// One FT file and the catalog's test lines that selected it.
struct CatalogGroup {
    std::string ft_file;
    std::vector<std::string> lines;
    bool operator==(const CatalogGroup&) const = default;
};

// Groups test lines by the FT files they select: a line's file key (the text
// before its first "_") selects each file whose first 7 characters it matches
// as a pattern or equals in its first 7 characters. Consecutive lines of one
// file share a group; a file named again after another gets a new group.
std::vector<CatalogGroup> group_catalog_lines(const std::vector<std::string>& lines,
                                              const std::vector<std::string>& ft_files);

// Shuffles the groups with the C random generator seeded by the time in
// seconds.
void shuffle_groups(std::vector<CatalogGroup>& groups);

// An FT file name: "FT", a decimal number and ".orv", 11 or 12 characters.
bool is_ft_file_name(const std::string& name);

// Reads one catalog line as an option: false for a line that is no option
// line; valued tells "OPT:name=value" from "OPT:name".
bool parse_catalog_option(std::string line, std::string& name, std::string& value, bool& valued);

// Why the catalog reads past a line that looks meant as a test line or an
// option line: a test line after a blank or in small letters, an option
// line in small letters, one that names no option of a catalog or lacks
// the value it needs, or gives one it takes none of. Empty for a line the
// catalog takes, a comment, a blank line and any other text.
std::string catalog_line_read_past(const std::string& line);
