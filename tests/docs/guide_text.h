// The user guide (docs/guide.md, GUIDE_PATH) as its checks read it: its
// lines, and the rows and first cells of its tables.
#pragma once

#include <fstream>
#include <string>
#include <vector>

inline std::vector<std::string> guide_lines()
{
    std::ifstream in(GUIDE_PATH);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

inline bool is_row(const std::string& line)
{
    return line.rfind('|', 0) == 0;
}

inline std::string first_cell(const std::string& row)
{
    const size_t end = row.find('|', 1);
    std::string cell = row.substr(1, end == std::string::npos ? std::string::npos : end - 1);
    cell.erase(0, cell.find_first_not_of(' '));
    cell.erase(cell.find_last_not_of(' ') + 1);
    return cell;
}
