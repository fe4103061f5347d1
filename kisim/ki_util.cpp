/*
 * Stateless text and number helpers, where the hexadecimal parser takes its first piece from the
 * splitter and the rest stand alone.
 */
#include "kisim/ki_util.h"

#include <cstdarg>
#include <cstdlib>

std::vector<std::string> split(std::string s, std::string delims)
{
    std::vector<std::string> pieces;
    std::string::size_type start = 0;
    while (start < s.size()) {
        const std::string::size_type p = s.find_first_of(delims, start);
        if (p == std::string::npos) {
            pieces.push_back(s.substr(start));
            break;
        }
        // Two delimiters in a row give p == start, so "a;;b" yields just "a" and "b".
        if (p > start)
            pieces.push_back(s.substr(start, p - start));
        start = p + 1;
    }
    return pieces;
}

void strReplace(std::string& s, const std::string& from, const std::string& to)
{
    // An empty pattern matches at every position, so with a non-empty replacement the loop below
    // would never end.
    if (from.empty())
        return;
    std::string::size_type start = 0;
    while ((start = s.find(from, start)) != std::string::npos) {
        s.replace(start, from.size(), to);
        // Stepping past the inserted text keeps a replacement that contains the pattern, such as
        // "a" by "aa", from matching itself forever.
        start += to.size();
    }
}

unsigned long long str2data(const std::string& s)
{
    const std::vector<std::string> pieces = split(s, ";");
    if (pieces.empty())
        return 0;
    std::string t;
    for (char c : pieces.front())
        if (c != '_' && c != ' ')
            t += c;
    // "12_34;x" arrives here as "1234" and is parsed as 0x1234.
    if (t.rfind("0x", 0) != 0)
        t = "0x" + t;
    return std::strtoull(t.c_str(), nullptr, 16);
}

unsigned long long reverse_endian(unsigned long long v, int n)
{
    unsigned long long r = 0;
    // With v = 0x1234 and n = 2, r becomes 0x34, then 0x3412.
    for (int i = 0; i < n; ++i) {
        r = (r << 8) | (v & 0xFF);
        v >>= 8;
    }
    return r;
}

void output_res(FILE* f, const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    std::vfprintf(f, fmt, args);
    va_end(args);
}

// Callers' arguments are still evaluated.
void output_log(const char* /*fmt*/, ...)
{
}

const char* show_add_space(unsigned type)
{
    switch (type) {
    case 0: return "TQ_REGISTER_ADDRESS_SPACE[2]";
    case 2: return "GX_SYSTEM_ADDRESS_SPACE";
    case 4: return "TQ_REGISTER_ADDRESS_SPACE[4]";
    case 5: return "TQ_CR_ADDRESS_SPACE";
    case 6: return "TQ_MEMORY_ADDRESS_SPACE";
    default: return "";
    }
}
