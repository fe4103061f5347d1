#include "monitor/ft_value_text.h"

#include <algorithm>
#include <cstdio>
#include <span>

#include "monitor/ft_message_text.h"

namespace {

bool ignored(char c)
{
    return c == '_' || c == ' ';
}

bool hex_digit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool decimal_digit(char c)
{
    return c >= '0' && c <= '9';
}

// Walks the characters of a text that are not ignored; the walk stays
// in place, so a well-formed text costs no copy.
class Cursor {
public:
    Cursor(std::string_view text, size_t end) : text_(text), end_(end) { skip(); }
    bool done() const { return pos_ >= end_; }
    char peek() const { return text_[pos_]; }
    // The character at the cursor, which moves on; '\0' at the end.
    char take()
    {
        if (done())
            return '\0';
        const char c = text_[pos_++];
        skip();
        return c;
    }

private:
    void skip()
    {
        while (pos_ < end_ && ignored(text_[pos_]))
            ++pos_;
    }
    std::string_view text_;
    size_t end_;
    size_t pos_ = 0;
};

std::string quoted(char c)
{
    char text[16];
    if (c >= 0x20 && c < 0x7F)
        std::snprintf(text, sizeof text, "'%c'", c);
    else
        std::snprintf(text, sizeof text, "byte 0x%02x", static_cast<unsigned char>(c));
    return text;
}

ValueProblem problem(std::string reason, char keyword = 0)
{
    return ValueProblem{std::move(reason), keyword};
}

// The keywords of one value. The reader resolves one "$" keyword and one
// "%" keyword (every copy of it) and one "@" keyword (every copy), and a
// "$" keyword rewrites the whole value: a second different keyword of a
// kind, or "$" beside the others, would be left in the text and cut the
// value short.
struct Keywords {
    std::string first[3];       // "$", "@", "%": the first keyword of each kind
    int count = 0;

    // false when the keyword k (its kind at index) may not join the others
    bool add(int index, std::string k)
    {
        ++count;
        if (first[index].empty()) {
            first[index] = std::move(k);
            return true;
        }
        return first[index] == k;
    }
    bool mixed() const { return !first[0].empty() && (!first[1].empty() || !first[2].empty()); }
};

// One keyword from its opening character on; empty when it is well formed.
ValueProblem keyword_at(Cursor& c, Keywords& seen)
{
    std::string text;
    // The next character of the keyword, also kept in text ('\0' at the end).
    const auto next = [&] {
        const char ch = c.take();
        if (ch != '\0')
            text += ch;
        return ch;
    };
    const char open = next();
    if (open == '$') {
        // "$x$" or "$x,m$": x any character, m one hexadecimal digit.
        const char x = next();
        if (x == '\0' || x == '$' || x == ',')
            return problem("the keyword " + text + " is cut short", '$');
        const char close = next();
        if (close == ',') {
            const char m = next();
            if (!hex_digit(m) || next() != '$')
                return problem("the keyword " + text + " is not $x,m$", '$');
        } else if (close != '$') {
            return problem("the keyword " + text + " is not $x$", '$');
        }
        if (!seen.add(0, text))
            return problem("a value holds one \"$\" keyword", '$');
        return {};
    }
    // "@d@" and "%d%", d a decimal digit: a logical node.
    const char d = next();
    const char close = next();
    if (!decimal_digit(d) || close != open)
        return problem(std::string("the keyword ") + text + " is not " + open + "d" + open, open);
    if (!seen.add(open == '@' ? 1 : 2, text))
        return problem(std::string("a value holds one \"") + open + "\" keyword", open);
    return {};
}

// The comparator after ";": "operator,type,size", empty fields skipped.
ValueProblem comparator_problem(std::string_view text)
{
    std::string clean;
    for (char c : text)
        if (!ignored(c))
            clean += c;
    if (clean.empty())
        return {};      // nothing after ";": no comparator
    if (clean.find(';') != std::string::npos)
        return problem("a second \";\" after the comparator " + message_text(clean));
    struct Field {
        const char* what;
        std::span<const std::string_view> names;
    };
    static const Field FIELDS[] = {
        {"operator", COMPARATOR_OPERATORS}, {"type", COMPARATOR_TYPES}, {"size", COMPARATOR_SIZES}};
    size_t field = 0;
    size_t start = 0;
    while (start <= clean.size()) {
        const size_t comma = std::min(clean.find(',', start), clean.size());
        const std::string_view piece = std::string_view(clean).substr(start, comma - start);
        start = comma + 1;
        if (piece.empty())
            continue;
        if (field == 3)
            return problem("the comparator " + message_text(clean) + " has more than operator,type,size");
        const Field& f = FIELDS[field++];
        if (std::find(f.names.begin(), f.names.end(), piece) == f.names.end()) {
            std::string list;
            for (const std::string_view name : f.names)
                list += (list.empty() ? "" : ", ") + std::string(name);
            return problem("\"" + message_text(piece) + "\" is no comparator " + f.what + " (" + list + ")");
        }
    }
    if (field < 3)
        return problem("the comparator " + message_text(clean) + " is not operator,type,size");
    return {};
}

}  // namespace

ValueProblem value_problem(std::string_view text, const ValueRule& rule)
{
    const size_t semicolon = text.find(';');
    const size_t end = semicolon == std::string_view::npos ? text.size() : semicolon;
    Cursor c(text, end);
    if (!c.done() && c.peek() == '0') {
        Cursor after_zero = c;
        after_zero.take();
        if (!after_zero.done() && after_zero.peek() == 'x') {
            after_zero.take();
            c = after_zero;
        }
    }
    size_t digits = 0;      // a keyword stands for one digit
    Keywords seen;
    while (!c.done()) {
        const char ch = c.peek();
        if (hex_digit(ch)) {
            c.take();
            ++digits;
            continue;
        }
        if (rule.keywords && (ch == '$' || ch == '@' || ch == '%')) {
            if (ValueProblem p = keyword_at(c, seen))
                return p;
            ++digits;
            continue;
        }
        return problem(quoted(ch) + " is no hexadecimal digit" +
                       (ch == '$' || ch == '@' || ch == '%' ? ", and this value takes no keyword" : ""));
    }
    if (seen.mixed())
        return problem("a \"$\" keyword stands alone in a value", '$');
    if (digits == 0)
        return problem("it holds no digit");
    switch (rule.length) {
    case ValueRule::Length::Word:
        if (digits > 16)
            return problem(std::to_string(digits) + " digits: a value holds at most 16");
        break;
    case ValueRule::Length::Words:
        if (digits > 16 && digits % 16 != 0)
            return problem(std::to_string(digits) + " digits: a register value holds at most 16, or whole words of 16");
        break;
    case ValueRule::Length::Any:
        break;
    }
    if (semicolon == std::string_view::npos)
        return {};
    if (!rule.comparator)
        return problem("a comparator has no place in this value");
    return comparator_problem(text.substr(semicolon + 1));
}

bool is_decimal(std::string_view text)
{
    return !text.empty() && std::all_of(text.begin(), text.end(), decimal_digit);
}

void drop_hex_prefix(std::string& text)
{
    if (text.rfind("0x", 0) == 0)
        text.erase(0, 2);
}
