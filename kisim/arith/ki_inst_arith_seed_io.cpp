// Reading and checking seed-table files.
#include "kisim/arith/ki_inst_arith_seed_io.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>

// Loads a seed table from text into memory, or reports the first fault found. seed_table_read
// trims each line, skips blank and comment lines, and passes the rest through parse_entry and then
// entry_fault before storing the value. seed_table_fault runs the same entry_fault over an array,
// so both routes accept the same entries and differ only in how they locate a fault.
const char* const SEED_TABLE_FILES[3] = {"rcp_table.txt", "rsqrt_0_table.txt",
                                         "rsqrt_1_table.txt"};

namespace {

std::string hex(unsigned long long v)
{
    char buf[24];
    std::snprintf(buf, sizeof buf, "0x%llx", v);
    return buf;
}

std::string entry_fault(std::size_t index, unsigned long long v)
{
    if (seed_entry_valid(v))
        return "";
    // An invalid entry misses on one of two sides: 0x100000 >> 20 is 1, so it is too large, while
    // 0x7FFFF >> 20 is 0, so it is too small.
    const char* why = v >> 20 ? "not below 2^20" : "bit 19 is clear";
    return "entry " + std::to_string(index) + " is " + hex(v) + ": " + why;
}

bool is_blank(char c)
{
    return c == ' ' || c == '\t' || c == '\r';
}

int hex_digit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The value of an entry line without its surrounding blanks; false when it
// is not a hexadecimal number of at most 16 digits.
bool parse_entry(const std::string& text, unsigned long long& value)
{
    std::size_t i = 0;
    // A bare "0x" is too short to count as a prefix, so it fails at the x instead of passing as an
    // empty number.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
        i = 2;
    // Sixteen digits fill 64 bits exactly, so the shifts below never push a digit out.
    if (i == text.size() || text.size() - i > 16)
        return false;
    value = 0;
    for (; i < text.size(); ++i) {
        const int d = hex_digit(text[i]);
        if (d < 0)
            return false;
        value = value << 4 | (unsigned)d;
    }
    return true;
}

}  // namespace

bool seed_table_read(const std::string& path, std::vector<unsigned>& entries,
                     std::string& error)
{
    entries.clear();
    std::ifstream in(path);
    if (!in) {
        error = path + ": cannot open: " + std::strerror(errno);
        return false;
    }
    // Filled apart from entries, which therefore stays empty on each failing return.
    std::vector<unsigned> table;
    table.reserve(SEED_TABLE_ENTRIES);
    std::string line;
    for (unsigned long line_no = 1; std::getline(in, line); ++line_no) {
        std::size_t first = 0, last = line.size();
        while (first < last && is_blank(line[first]))
            ++first;
        while (last > first && is_blank(line[last - 1]))
            --last;
        if (first == last || line[first] == '#')
            continue;
        const std::string where = path + ":" + std::to_string(line_no) + ": ";
        const std::string text = line.substr(first, last - first);
        unsigned long long v;
        if (!parse_entry(text, v)) {
            error = where + "not a hexadecimal entry: \"" + text + "\"";
            return false;
        }
        // Tested before the range check, so a surplus number is reported as a count error whatever
        // its value.
        if (table.size() == SEED_TABLE_ENTRIES) {
            error = where + "more than " + std::to_string(SEED_TABLE_ENTRIES) + " entries";
            return false;
        }
        const std::string fault = entry_fault(table.size(), v);
        if (!fault.empty()) {
            error = where + fault;
            return false;
        }
        table.push_back((unsigned)v);
    }
    // getline ends the loop on a read error as well as at the end of the file; without this test a
    // broken read would be reported as a short table.
    if (in.bad()) {
        error = path + ": read error";
        return false;
    }
    if (table.size() != SEED_TABLE_ENTRIES) {
        error = path + ": " + std::to_string(table.size()) + " entries, " +
                std::to_string(SEED_TABLE_ENTRIES) + " expected";
        return false;
    }
    entries.swap(table);
    return true;
}

std::string seed_table_fault(const unsigned* entries, std::size_t count)
{
    if (count != SEED_TABLE_ENTRIES)
        return std::to_string(count) + " entries, " + std::to_string(SEED_TABLE_ENTRIES) +
               " expected";
    for (std::size_t i = 0; i < count; ++i) {
        const std::string fault = entry_fault(i, entries[i]);
        if (!fault.empty())
            return fault;
    }
    return "";
}
