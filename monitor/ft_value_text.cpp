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

bool decimal_digit(char c)
{
    return c >= '0' && c <= '9';
}

const char HEX[] = "0123456789abcdef";

// Walks the characters of a text that are not ignored; the walk stays
// in place, so a well-formed text costs no copy.
class Cursor {
public:
    explicit Cursor(std::string_view text) : text_(text) { skip(); }
    bool done() const { return pos_ >= text_.size(); }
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
        while (pos_ < text_.size() && ignored(text_[pos_]))
            ++pos_;
    }
    std::string_view text_;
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

// One keyword as written: its kind ('$', '@', '%'; 0 for none), the digit
// it stands in (counted from the left) and its number.
struct Keyword {
    char kind = 0;
    size_t slot = 0;
    int factor = 1;     // "$x,m$": m
    int node = 0;       // "@d@", "%d%": d
};

// The digits of a value (the text before ";"): how many there are, the
// last 16 of them as a word, every one of them when asked, and its
// keywords.
struct Scan {
    std::string reason;
    size_t slots = 0;
    unsigned long long word = 0;
    std::string* digits = nullptr;
    Keyword dollar;
    Keyword percent;
    Keyword at;

    void digit(int d)
    {
        word = (word << 4) | static_cast<unsigned>(d);
        if (digits != nullptr)
            *digits += HEX[d];
        ++slots;
    }
};

// The keyword from its opening character on, taken from c into k; false
// after the reason, when it is malformed.
bool take_keyword(Cursor& c, Keyword& k, Scan& s)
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
    k.kind = open;
    k.slot = s.slots;
    if (open == '$') {
        // "$x$" or "$x,m$": x any character, m one hexadecimal digit.
        const char x = next();
        if (x == '\0' || x == '$' || x == ',') {
            s.reason = "the keyword " + text + " is cut short";
            return false;
        }
        const char close = next();
        if (close == ',') {
            const char m = next();
            if (hex_value(m) < 0 || next() != '$') {
                s.reason = "the keyword " + text + " is not $x,m$";
                return false;
            }
            k.factor = hex_value(m);
        } else if (close != '$') {
            s.reason = "the keyword " + text + " is not $x$";
            return false;
        }
        return true;
    }
    // "@d@" and "%d%", d a decimal digit: a logical node.
    const char d = next();
    const char close = next();
    if (!decimal_digit(d) || close != open) {
        s.reason = std::string("the keyword ") + text + " is not " + open + "d" + open;
        return false;
    }
    k.node = d - '0';
    return true;
}

// The keyword at the cursor into the scan; false after the reason.
bool keyword(Cursor& c, Scan& s, const KeywordNumbers* numbers)
{
    Keyword k;
    if (!take_keyword(c, k, s))
        return false;
    switch (k.kind) {
    case '$':
        if (s.dollar.kind != 0) {
            s.reason = "a value holds one \"$\" keyword";
            return false;
        }
        s.dollar = k;
        s.digit(0);
        return true;
    case '%':
        if (s.percent.kind != 0) {
            s.reason = "a value holds one \"%\" keyword";
            return false;
        }
        s.percent = k;
        s.digit(0);
        return true;
    default:
        // Every copy of the card's keyword is its digit.
        if (s.at.kind != 0 && s.at.node != k.node) {
            s.reason = "a value holds one \"@\" keyword";
            return false;
        }
        s.at = k;
        if (numbers == nullptr) {
            s.digit(0);
            return true;
        }
        const int card = numbers->card[static_cast<size_t>(k.node)];
        if (card < 0 || card > 15) {
            s.reason = "no card of the test plays logical node " + std::to_string(k.node);
            return false;
        }
        s.digit(card);
        return true;
    }
}

// The digits of value into s; false after the reason.
bool scan(std::string_view value, bool keywords, const KeywordNumbers* numbers, Scan& s)
{
    Cursor c(value);
    if (!c.done() && c.peek() == '0') {
        Cursor after_zero = c;
        after_zero.take();
        if (!after_zero.done() && after_zero.peek() == 'x') {
            after_zero.take();
            c = after_zero;
        }
    }
    while (!c.done()) {
        const char ch = c.peek();
        if (const int d = hex_value(ch); d >= 0) {
            c.take();
            s.digit(d);
            continue;
        }
        const bool is_keyword = ch == '$' || ch == '@' || ch == '%';
        if (keywords && is_keyword) {
            if (!keyword(c, s, numbers))
                return false;
            continue;
        }
        s.reason = quoted(ch) + " is no hexadecimal digit" + (is_keyword ? ", and this value takes no keyword" : "");
        return false;
    }
    if (s.dollar.kind != 0 && (s.at.kind != 0 || s.percent.kind != 0)) {
        s.reason = "a \"$\" keyword stands alone in a value";
        return false;
    }
    if (s.slots == 0) {
        s.reason = "it holds no digit";
        return false;
    }
    return true;
}

std::string length_problem(size_t digits, ValueRule::Length length)
{
    switch (length) {
    case ValueRule::Length::Word:
        if (digits > 16)
            return std::to_string(digits) + " digits: a value holds at most 16";
        break;
    case ValueRule::Length::Words:
        if (digits > 16 && digits % 16 != 0)
            return std::to_string(digits) + " digits: a register value holds at most 16, or whole words of 16";
        break;
    case ValueRule::Length::Any:
        break;
    }
    return {};
}

// The comparator of the text after the value's ";": its first piece that
// is not empty (further ";" pieces are notes), "operator,type,size" with
// empty fields skipped and fields after the size not read; why it is none,
// empty when it is one (or there is none).
std::string read_comparator(std::string_view rest, std::string& comparator)
{
    std::string clean;
    for (char c : rest) {
        if (c == ';' && !clean.empty())
            break;
        if (!ignored(c) && c != ';')
            clean += c;
    }
    if (clean.empty())
        return {};      // nothing after ";": no comparator
    struct Field {
        const char* what;
        std::span<const std::string_view> names;
    };
    static const Field FIELDS[] = {
        {"operator", COMPARATOR_OPERATORS}, {"type", COMPARATOR_TYPES}, {"size", COMPARATOR_SIZES}};
    size_t field = 0;
    size_t start = 0;
    while (field < 3 && start <= clean.size()) {
        const size_t comma = std::min(clean.find(',', start), clean.size());
        const std::string_view piece = std::string_view(clean).substr(start, comma - start);
        start = comma + 1;
        if (piece.empty())
            continue;
        const Field& f = FIELDS[field++];
        if (std::find(f.names.begin(), f.names.end(), piece) == f.names.end()) {
            std::string list;
            for (const std::string_view name : f.names)
                list += (list.empty() ? "" : ", ") + std::string(name);
            return "\"" + message_text(piece) + "\" is no comparator " + f.what + " (" + list + ")";
        }
        if (!comparator.empty())
            comparator += ',';
        comparator += piece;
    }
    if (field < 3)
        return "the comparator " + message_text(clean) + " is not operator,type,size";
    return {};
}

// Adds amount at digit slot of a text of digits (counted from the left),
// carrying left; what carries past the first digit is lost.
void add_at(std::string& digits, size_t slot, unsigned long long amount)
{
    for (size_t p = slot + 1; p-- > 0 && amount != 0;) {
        const unsigned long long sum = static_cast<unsigned long long>(hex_value(digits[p])) + (amount & 0xF);
        digits[p] = HEX[sum & 0xF];
        amount = (amount >> 4) + (sum >> 4);
    }
}

void add_at(unsigned long long& word, size_t slots, size_t slot, unsigned long long amount)
{
    const size_t below = slots - 1 - slot;
    if (below < 16)
        word += amount << (4 * below);
}

// What the "$" and "%" keywords add; why they cannot be read when a "%"
// keyword names a node without a card or a card without a core, else empty.
std::string addends(const Scan& s, const KeywordNumbers* numbers, unsigned long long& dollar,
                    unsigned long long& percent)
{
    dollar = 0;
    percent = 0;
    if (numbers == nullptr)
        return {};
    if (s.dollar.kind != 0)
        dollar = static_cast<unsigned long long>(s.dollar.factor) * static_cast<unsigned long long>(numbers->core);
    if (s.percent.kind != 0) {
        const size_t d = static_cast<size_t>(s.percent.node);
        if (numbers->card[d] < 0)
            return "no card of the test plays logical node " + std::to_string(d);
        if (numbers->first_core[d] < 0)
            return "the card of logical node " + std::to_string(d) + " runs no core of the test";
        percent = static_cast<unsigned long long>(numbers->first_core[d]);
    }
    return {};
}

ValueReading refusal(std::string reason)
{
    ValueReading r;
    r.reason = std::move(reason);
    return r;
}

}  // namespace

ValueReading read_value(std::string_view text, const ValueRule& rule, const KeywordNumbers* numbers)
{
    const size_t semicolon = text.find(';');
    const std::string_view value = text.substr(0, semicolon);
    ValueReading r;
    // A data text keeps its digits. A long register value is read again for
    // them once it is known to be one: a word needs no copy of its digits.
    const bool keep_digits = rule.length == ValueRule::Length::Any;
    Scan s;
    s.digits = keep_digits ? &r.digits : nullptr;
    if (!scan(value, rule.keywords, numbers, s))
        return refusal(std::move(s.reason));
    if (std::string problem = length_problem(s.slots, rule.length); !problem.empty())
        return refusal(std::move(problem));
    if (semicolon != std::string_view::npos && rule.after == ValueRule::After::Nothing)
        return refusal("a comparator has no place in this value");
    if (semicolon != std::string_view::npos && rule.after == ValueRule::After::Comparator)
        if (std::string problem = read_comparator(text.substr(semicolon + 1), r.comparator); !problem.empty())
            return refusal(std::move(problem));
    unsigned long long dollar = 0;
    unsigned long long percent = 0;
    if (std::string problem = addends(s, numbers, dollar, percent); !problem.empty())
        return refusal(std::move(problem));

    const bool long_words = rule.length == ValueRule::Length::Words && s.slots > 16;
    if (long_words) {
        Scan again;
        again.digits = &r.digits;
        scan(value, rule.keywords, numbers, again);
    }
    if (keep_digits || long_words) {
        if (s.dollar.kind != 0)
            add_at(r.digits, s.dollar.slot, dollar);
        if (s.percent.kind != 0)
            add_at(r.digits, s.percent.slot, percent);
    }
    if (s.dollar.kind != 0)
        add_at(s.word, s.slots, s.dollar.slot, dollar);
    if (s.percent.kind != 0)
        add_at(s.word, s.slots, s.percent.slot, percent);
    r.word = s.word;
    if (long_words) {
        for (size_t k = 0; k < r.digits.size(); k += 16)
            r.words.push_back(digits_value(std::string_view(r.digits).substr(k, 16)));
        r.word = r.words.front();
        r.digits.clear();
    }
    return r;
}

unsigned long long digits_value(std::string_view digits)
{
    unsigned long long w = 0;
    for (char c : digits)
        w = (w << 4) | static_cast<unsigned>(hex_value(c));
    return w;
}

bool is_decimal(std::string_view text)
{
    return !text.empty() && std::all_of(text.begin(), text.end(), decimal_digit);
}

int decimal_number(std::string_view text, size_t most_digits)
{
    constexpr size_t INT_DIGITS = 9;
    if (text.size() > std::min(most_digits, INT_DIGITS) || !is_decimal(text))
        return -1;
    int n = 0;
    for (char c : text)
        n = n * 10 + (c - '0');
    return n;
}
