// Value keywords of test files, the check of a value text before it is
// read, and the logical nodes and cores of a document's scenario.
//
// One FT file serves every core and card that runs it, so a value may name
// "this core" or "the card playing logical node d":
//   $x$     adds n x 16^k (n: the core the value is loaded for, k: the
//           number of characters after the keyword)
//   $x,m$   adds m x n x 16^k (m one hexadecimal digit)
//   @d@     becomes the decimal number of the card of logical node d
//   %d%     adds c x 16^k, c the first core that card runs
// The "$" and "%" forms stand as a "0" digit when the rest is read.
#include <algorithm>
#include <string>
#include <vector>

#include "kisim/ki_util.h"
#include "monitor/ft_message_text.h"
#include "monitor/ft_mon.h"
#include "monitor/ft_util.h"
#include "monitor/ft_value_text.h"
#include "monitor/ft_yaml.h"

namespace {

int hex_value(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The hexadecimal digits that str2data reads from text: the first piece
// before ";", without "_" and blanks, without "0x", up to the first
// character that is not a digit.
std::string data_digits(const std::string& text)
{
    const std::vector<std::string> pieces = split(text, ";");
    if (pieces.empty())
        return {};
    std::string t;
    for (char c : pieces.front())
        if (c != '_' && c != ' ')
            t += c;
    size_t i = t.rfind("0x", 0) == 0 ? 2 : 0;
    const size_t start = i;
    while (i < t.size() && hex_value(t[i]) >= 0)
        ++i;
    return t.substr(start, i - start);
}

// digits + addend x 16^k, written as lower-case hexadecimal as wide as the
// digits but at least 16 (a 64-bit word), the sum wrapping at that width.
// A long value is a series of 64-bit words, so every word of it is kept.
std::string hex_sum(const std::string& digits, unsigned long long addend, size_t k)
{
    const size_t width = std::max<size_t>(16, digits.size());
    std::vector<int> nibble(width, 0);      // least significant first
    for (size_t i = 0; i < digits.size(); ++i)
        nibble[digits.size() - 1 - i] = hex_value(digits[i]);
    unsigned carry = 0;
    for (size_t i = k; i < width && (addend != 0 || carry != 0); ++i) {
        const unsigned s = static_cast<unsigned>(nibble[i]) + static_cast<unsigned>(addend & 0xF) + carry;
        nibble[i] = static_cast<int>(s & 0xF);
        carry = s >> 4;
        addend >>= 4;
    }
    static const char HEX[] = "0123456789abcdef";
    std::string out(width, '0');
    for (size_t i = 0; i < width; ++i)
        out[width - 1 - i] = HEX[nibble[i]];
    return out;
}

// base + addend x 16^k where the keyword of length len at p reads as "0".
std::string add_at_keyword(const std::string& value, size_t p, size_t len, unsigned long long addend)
{
    std::string copy = value;
    strReplace(copy, value.substr(p, len), "0");
    return hex_sum(data_digits(copy), addend, value.size() - (p + len));
}

int decimal_digit(char c)
{
    return (c >= '0' && c <= '9') ? c - '0' : 0;
}

bool starts_with(std::string_view s, std::string_view head)
{
    return s.substr(0, head.size()) == head;
}

// Where a value stands, for the error message: " (FT file ..., test ...,
// key ...)"; empty without a key.
std::string value_place(const FT_Monitor& m, const std::string& key)
{
    if (key.empty())
        return {};
    std::string place = " (";
    if (m.current_doc != nullptr)
        place += "FT file " + m.current_doc->file() + ", ";
    return place + "test " + m.FT_NAME + ", key " + key + ")";
}

// A malformed keyword of the kind '$', '@' or '%' in value (without "_").
void report_keyword(Util& util, const FT_Monitor& m, char kind, const std::string& value, const std::string& key)
{
    if (kind == '@')
        util.output_err("PXR: [Error]  found illegal description of counter TQ address. %s%s \n",
                        message_text(value).c_str(), value_place(m, key).c_str());
    else
        util.output_err("PXR: [Error]  Illegal description of special keywork %s%s\n",
                        message_text(value).c_str(), value_place(m, key).c_str());
}

}  // namespace

int Util::check_value(const std::string& text, const ValueRule& rule, const std::string& key)
{
    const ValueProblem p = value_problem(text, rule);
    if (!p)
        return 1;
    if (p.keyword != 0) {
        std::string value = text;
        std::erase(value, '_');
        report_keyword(*this, *monitor, p.keyword, value, key);
    } else {
        output_err("PXR: [Error] malformed value \"%s\": %s%s\n", message_text(text).c_str(), p.reason.c_str(),
                   value_place(*monitor, key).c_str());
    }
    return 0;
}

int Util::check_and_replace_geta(std::string& value, Node* node, int n, const std::string& key)
{
    std::erase(value, '_');

    if (const size_t p = value.find('$'); p != std::string::npos) {
        const size_t comma = value.find(',');
        const size_t len = comma != std::string::npos ? 5 : 3;
        const int m = comma != std::string::npos ? hex_value(value.c_str()[comma + 1]) : 1;
        if (p + len > value.size() || value[p + len - 1] != '$' || m < 0) {
            report_keyword(*this, *monitor, '$', value, key);
            return 0;
        }
        const long long product = static_cast<long long>(m) * n;
        value = add_at_keyword(value, p, len, static_cast<unsigned long long>(product));
    }

    if (const size_t p = value.find('@'); p != std::string::npos) {
        const int card = p + 3 <= value.size() && value[p + 2] == '@'
                             ? find_phys_node(static_cast<unsigned>(decimal_digit(value[p + 1])), node)
                             : -1;
        if (card < 0) {
            report_keyword(*this, *monitor, '@', value, key);
            return 0;
        }
        strReplace(value, value.substr(p, 3), std::to_string(card));
    }

    if (const size_t p = value.find('%'); p != std::string::npos) {
        int first_core = -1;
        if (p + 3 <= value.size() && value[p + 2] == '%') {
            const int card = find_phys_node(static_cast<unsigned>(decimal_digit(value[p + 1])), node);
            const auto it = monitor->test_cores.find(card);
            if (it != monitor->test_cores.end() && !it->second.empty())
                first_core = it->second.front();
        }
        if (first_core < 0) {
            report_keyword(*this, *monitor, '%', value, key);
            return 0;
        }
        value = add_at_keyword(value, p, 3, static_cast<unsigned long long>(first_core));
    }
    return 1;
}

int Util::get_l_node_num(const YamlNode& doc)
{
    int count = 0;
    for (const YamlEntry e : doc["SCENARIO"].in_document_order())
        if (starts_with(e.key, "L_NODE"))
            ++count;
    return count;
}

int Util::get_l_core_num(const YamlNode& doc)
{
    int count = 0;
    for (const YamlEntry e : doc["SCENARIO"]["L_NODE0"].in_document_order())
        if (starts_with(e.key, "L_CORE"))
            ++count;
    return count;
}

int Util::find_phys_node(unsigned logical, Node* /*node*/)
{
    for (const auto& [card, cores] : monitor->test_cores)
        if (card >= 0 && card < MAX_CARDS && monitor->logical_node[card] == logical)
            return card;
    return -1;
}
