// Catalog and test-file text: name matching, the multi-card catalog, test
// line counts and range expansion.
#include <algorithm>
#include <cstdio>
#include <string>

#include "monitor/ft_paths.h"
#include "monitor/ft_util.h"

namespace {
// A bound of a range is at most nine decimal digits (it must fit in a
// signed 32-bit number).
constexpr int MAX_BOUND_DIGITS = 9;

bool is_digit(char c)
{
    return c >= '0' && c <= '9';
}

std::string zero_padded(long v, int width)
{
    std::string digits = std::to_string(v);
    if (static_cast<int>(digits.size()) < width)
        digits.insert(0, static_cast<size_t>(width) - digits.size(), '0');
    return digits;
}
}  // namespace

// "*" matches any run (the shortest first), "?" any one byte, everything
// else itself. Only the latest "*" needs to be retried: an earlier one can
// never help once a later one has matched.
int Util::strmatch(const char* pattern, const char* text)
{
    const char* p = pattern;
    const char* t = text;
    const char* star = nullptr;     // pattern position after the latest "*"
    const char* star_text = nullptr;
    while (*t != '\0') {
        if (*p == '*') {
            star = ++p;
            star_text = t;
        } else if (*p != '\0' && (*p == '?' || *p == *t)) {
            ++p;
            ++t;
        } else if (star != nullptr) {
            p = star;
            t = ++star_text;
        } else {
            return 0;
        }
    }
    while (*p == '*')
        ++p;
    return *p == '\0' ? 1 : 0;
}

int Util::extract_mtq_catalog(const char* catalog)
{
    FILE* in = std::fopen(catalog, "r");
    if (in == nullptr)
        return 0;
    const std::string path = ft_mtq_catalog_path();
    FILE* out = ft_fopen(path.c_str(), "w");
    if (out == nullptr) {
        std::fclose(in);
        return 0;
    }
    // A multi-card test is named FT6xxxx_Uxxx (FT numbers 60000 to 69999).
    // The scan accepts what it always has: "FT6" followed by a number, or by
    // nothing but blanks; a long line is judged in pieces of 99 bytes.
    int copied = 0;
    char line[100];
    while (std::fgets(line, sizeof line, in) != nullptr) {
        int ft = 0;
        int unit = 0;
        if (std::sscanf(line, "FT6%04d_U%03d", &ft, &unit) != 0) {
            std::fputs(line, out);
            copied = 1;
        }
    }
    std::fclose(out);
    std::fclose(in);
    return copied;
}

int Util::count_all_ft(const char* catalog)
{
    FILE* in = std::fopen(catalog, "r");
    if (in == nullptr) {
        std::fprintf(stderr, "cannot open master catalog %s\n", catalog);
        return 0;
    }
    std::fclose(in);
    return wc(catalog);
}

int Util::wc(const char* catalog)
{
    FILE* in = std::fopen(catalog, "r");
    if (in == nullptr) {
        std::printf("%s: cannot open the child catalog. \n", catalog);
        return 0;
    }
    int count = 0;
    char piece[200];
    while (std::fgets(piece, sizeof piece, in) != nullptr)
        if (piece[0] == 'F')
            ++count;
    std::fclose(in);
    return count;
}

int Util::expand_rep(std::istringstream& in, std::ostringstream& out)
{
    std::string line;
    while (std::getline(in, line)) {
        const size_t hash = line.find('#');
        if (hash != std::string::npos)
            line.resize(hash + 1);
        line += '\n';
        expand_rep_core(std::string(), line, out);
    }
    return 1;
}

// A range is "<", the first bound, "-", the second bound, ">"; the values run
// from the first bound to the second, up or down, each written with as many
// digits as the longer bound was typed with. Ranges further right on the line
// vary fastest.
int Util::expand_rep_core(const std::string& prefix, std::string_view line, std::ostringstream& out)
{
    enum { TEXT, FIRST, SECOND } state = TEXT;
    size_t head_end = 0;
    long bound[2] = {0, 0};
    int digits[2] = {0, 0};
    bool closed = false;
    size_t i = 0;
    for (; i < line.size() && !closed; ++i) {
        const char c = line[i];
        if (state == TEXT) {
            if (c == '<') {
                head_end = i;
                state = FIRST;
            }
            continue;
        }
        if (state == FIRST && c == '-') {
            state = SECOND;
            continue;
        }
        if (state == SECOND && c == '>') {
            closed = true;
            continue;
        }
        const int k = state == FIRST ? 0 : 1;
        if (!is_digit(c) || digits[k] == MAX_BOUND_DIGITS) {
            out << prefix << line;      // malformed range
            return 0;
        }
        bound[k] = bound[k] * 10 + (c - '0');
        ++digits[k];
    }
    if (state == TEXT) {
        out << prefix << line;
        return 1;
    }
    if (!closed) {
        out << prefix << line;          // range not closed
        return 0;
    }

    const std::string head = prefix + std::string(line.substr(0, head_end));
    const std::string_view rest = line.substr(i);
    const int width = std::max(digits[0], digits[1]);
    const long step = bound[0] > bound[1] ? -1 : 1;
    for (long v = bound[0];; v += step) {
        if (!expand_rep_core(head + zero_padded(v, width), rest, out))
            return 0;
        if (v == bound[1])
            break;
    }
    return 1;
}
