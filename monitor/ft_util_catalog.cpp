// Catalog and test-file text: name matching, the multi-card catalog, test
// line counts and range expansion.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "monitor/ft_paths.h"
#include "monitor/ft_text_line.h"
#include "monitor/ft_util.h"

namespace {
// A bound of a range is at most nine decimal digits (it must fit in a
// signed 32-bit number).
constexpr int MAX_BOUND_DIGITS = 9;

bool is_digit(char c)
{
    return c >= '0' && c <= '9';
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

int Util::extract_mtq_catalog(const char* catalog, const std::string& path)
{
    FILE* in = std::fopen(catalog, "r");
    if (in == nullptr)
        return 0;
    FILE* out = ft_fopen(path.c_str(), "w");
    if (out == nullptr) {
        const int e = errno;
        std::fclose(in);
        errno = e;
        return -1;
    }
    // A line is copied whole, whatever its length.
    int copied = 0;
    std::string line;
    while (read_text_line(in, line)) {
        if (is_card_pair_line(line)) {
            std::fwrite(line.data(), 1, line.size(), out);
            copied = 1;
        }
    }
    // A card-pair pass must never run a catalog cut short.
    int e = std::ferror(out) ? (errno != 0 ? errno : EIO) : 0;
    if (std::fclose(out) != 0 && e == 0)
        e = errno;
    std::fclose(in);
    if (e != 0) {
        errno = e;
        return -1;
    }
    return copied;
}

// A multi-card test is named FT6xxxx_Uxxx (FT numbers 60000 to 69999).
// The scan accepts what it always has: "FT6" followed by a number, or by
// nothing but blanks.
bool Util::is_card_pair_line(const std::string& line)
{
    int ft = 0;
    int unit = 0;
    return std::sscanf(line.c_str(), "FT6%04d_U%03d", &ft, &unit) != 0;
}

int Util::count_all_ft(const char* catalog)
{
    FILE* in = std::fopen(catalog, "r");
    if (in == nullptr) {
        std::fprintf(stderr, "cannot open master catalog %s: %s\n", catalog, std::strerror(errno));
        return 0;
    }
    std::fclose(in);
    return wc(catalog);
}

int Util::wc(const char* catalog)
{
    FILE* in = std::fopen(catalog, "r");
    if (in == nullptr) {
        std::printf("%s: cannot open the child catalog: %s.\n", catalog, std::strerror(errno));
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
        if (expand_rep_core(std::string(), line, out) < 0)
            return 0;
    }
    return 1;
}

namespace {
// One "<a-b>" of a line, or why the line holds none.
struct RangeScan {
    enum { NONE, MALFORMED, CLOSED } kind = NONE;
    size_t head_end = 0;        // where the "<" stands
    size_t rest = 0;            // first byte after the ">"
    long bound[2] = {0, 0};
    int digits[2] = {0, 0};
};

RangeScan scan_range(std::string_view line)
{
    RangeScan r;
    enum { TEXT, FIRST, SECOND } state = TEXT;
    for (size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (state == TEXT) {
            if (c == '<') {
                r.head_end = i;
                state = FIRST;
            }
            continue;
        }
        if (state == FIRST && c == '-') {
            state = SECOND;
            continue;
        }
        if (state == SECOND && c == '>') {
            r.kind = RangeScan::CLOSED;
            r.rest = i + 1;
            return r;
        }
        const int k = state == FIRST ? 0 : 1;
        if (!is_digit(c) || r.digits[k] == MAX_BOUND_DIGITS) {
            r.kind = RangeScan::MALFORMED;
            return r;
        }
        r.bound[k] = r.bound[k] * 10 + (c - '0');
        ++r.digits[k];
    }
    r.kind = state == TEXT ? RangeScan::NONE : RangeScan::MALFORMED;   // unclosed
    return r;
}

// A range's place in the output line and the value it stands at.
struct RangeDigits {
    size_t at;
    int width;
    long first, last, step, value;
};

// Writes v with leading zeros into the width digits at text[at].
void put_padded(std::string& text, size_t at, long v, int width)
{
    for (int k = width - 1; k >= 0; --k, v /= 10)
        text[at + static_cast<size_t>(k)] = static_cast<char>('0' + v % 10);
}
}  // namespace

// A range is "<", the first bound, "-", the second bound, ">"; the values run
// from the first bound to the second, up or down, each written with as many
// digits as the longer bound was typed with (at least one: a bound without
// digits is 0). Ranges further right on the line vary fastest. The line is
// built once with every range at its first value and then counted through
// like an odometer, so a line of any number of ranges costs memory of one
// output line.
int Util::expand_rep_core(const std::string& prefix, std::string_view line, std::ostringstream& out)
{
    std::string text = prefix;
    std::vector<RangeDigits> ranges;
    for (std::string_view rest = line;;) {
        const RangeScan r = scan_range(rest);
        if (r.kind == RangeScan::NONE) {
            text += rest;
            break;
        }
        if (r.kind == RangeScan::MALFORMED) {
            // The line from this range on is written as it stands, after the
            // first value of every range before it.
            out << text << rest;
            return 0;
        }
        text += rest.substr(0, r.head_end);
        const int width = std::max({r.digits[0], r.digits[1], 1});
        const long step = r.bound[0] > r.bound[1] ? -1 : 1;
        ranges.push_back({text.size(), width, r.bound[0], r.bound[1], step, r.bound[0]});
        text.append(static_cast<size_t>(width), '0');
        put_padded(text, ranges.back().at, r.bound[0], width);
        rest = rest.substr(r.rest);
    }

    // Every combination of values gives one line of the same length.
    const unsigned long long written = static_cast<unsigned long long>(std::max<std::streamoff>(out.tellp(), 0));
    unsigned long long lines = 1;
    for (const RangeDigits& r : ranges) {
        const unsigned long long values = static_cast<unsigned long long>(std::labs(r.last - r.first)) + 1;
        lines = lines > MAX_EXPANDED_TEXT / values ? MAX_EXPANDED_TEXT + 1 : lines * values;
    }
    if (written > MAX_EXPANDED_TEXT || lines > (MAX_EXPANDED_TEXT - written) / std::max<size_t>(text.size(), 1))
        return -1;
    for (;;) {
        out << text;
        size_t k = ranges.size();
        for (; k > 0 && ranges[k - 1].value == ranges[k - 1].last; --k) {
            RangeDigits& r = ranges[k - 1];
            r.value = r.first;
            put_padded(text, r.at, r.value, r.width);
        }
        if (k == 0)
            return 1;
        RangeDigits& r = ranges[k - 1];
        r.value += r.step;
        put_padded(text, r.at, r.value, r.width);
    }
}
