// Value texts of FT files and translation-table files, and the one reader
// of them: it gives the value of a text, or the reason the text has none.
// Checking and reading are one step, so every place that reads a value of
// a kind reads what the check accepted, and a text reads alike wherever it
// stands. A pure function of the text, cheap enough to run on every value
// of every test: a text of one word is read without allocating.
//
// A value text is hexadecimal digits; "_" and blanks are ignored and a
// leading "0x" is allowed. Where the place takes them, value keywords let
// one FT file serve every core and card that runs it; each stands in the
// place of one digit:
//   $x$     adds n at its digit (n: the core the value is loaded for, x any
//           character)
//   $x,m$   adds m x n there (m one hexadecimal digit)
//   @d@     the digit is the card that plays logical node d
//   %d%     adds the first core that the card of logical node d runs
// A "$" keyword stands alone in a value, a "%" keyword is given once, and
// every "@" keyword of a value names the same node. What follows ";" is a
// comparator where the place compares with one, a note where the place
// takes one, and refused elsewhere.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

// What a place reads as a value.
struct ValueRule {
    enum class Length {
        Word,       // one 64-bit word: 1 to 16 digits
        Words,      // 1 to 16 digits, or whole 64-bit words of 16 digits each
        Any,        // 1 digit or more (cut into units by the place)
    };
    enum class After {
        Nothing,    // nothing may follow ";"
        Comparator, // ";" and a comparator "operator,type,size" may follow
        Note,       // whatever follows ";" is a note, not read
    };
    bool keywords;
    After after;
    Length length;
};

// A number the monitor reads as it is: an address, a size, a mode word, a
// table's directory word, a DMA control word, a host PIO field.
inline constexpr ValueRule VALUE_NUMBER{false, ValueRule::After::Nothing, ValueRule::Length::Word};
// One word with value keywords: a translation-table entry, a DMA descriptor
// word.
inline constexpr ValueRule VALUE_WORD{true, ValueRule::After::Nothing, ValueRule::Length::Word};
// A program word, which may carry a note (its mnemonic, say).
inline constexpr ValueRule VALUE_PROGRAM_WORD{true, ValueRule::After::Note, ValueRule::Length::Word};
// A card register.
inline constexpr ValueRule VALUE_CARD_REGISTER{true, ValueRule::After::Comparator, ValueRule::Length::Word};
// A core register: a long value fills consecutive registers or elements.
inline constexpr ValueRule VALUE_CORE_REGISTER{true, ValueRule::After::Comparator, ValueRule::Length::Words};
// A data text of a memory image, cut into units; its last unit may be shorter.
inline constexpr ValueRule VALUE_IMAGE_DATA{true, ValueRule::After::Comparator, ValueRule::Length::Any};
// A data text of a host PIO map, cut into units.
inline constexpr ValueRule VALUE_DIGITS{false, ValueRule::After::Nothing, ValueRule::Length::Any};

// The fields of a comparator "operator,type,size".
inline constexpr std::string_view COMPARATOR_OPERATORS[] = {"==", "!=", ">=", ">", "<=", "<"};
inline constexpr std::string_view COMPARATOR_TYPES[] = {"ufix", "sfix", "flt"};
inline constexpr std::string_view COMPARATOR_SIZES[] = {"8B", "4BU", "4BL"};

// The logical nodes a "@d@" or "%d%" keyword can name: d is one digit.
inline constexpr int KEYWORD_NODES = 10;

// What the value keywords stand for where a value is loaded.
struct KeywordNumbers {
    int core = 0;                               // n of "$x$"
    std::array<int, KEYWORD_NODES> card;        // per logical node: its card, -1 when none
    std::array<int, KEYWORD_NODES> first_core;  // the first core that card runs, -1 when none

    KeywordNumbers()
    {
        card.fill(-1);
        first_core.fill(-1);
    }
};

struct ValueReading {
    std::string reason;                     // why the text is no value; empty when it is one
    std::string comparator;                 // "operator,type,size"; empty when the text carries none
    unsigned long long word = 0;            // Word, and Words of one word: the value
    std::vector<unsigned long long> words;  // Words of more than one word: each word in order
    std::string digits;                     // Any: every digit, lower case, keywords resolved

    explicit operator bool() const { return reason.empty(); }
    // Words: how many words the value fills, and word k of them.
    size_t word_count() const { return words.empty() ? 1 : words.size(); }
    unsigned long long word_at(size_t k) const { return words.empty() ? word : words[k]; }
};

// The value of text as a place of the kind rule reads it, the keywords
// standing for numbers. Without numbers the keywords are checked and read
// as digits 0 (the form of the text, and how many digits it has, do not
// depend on them).
//
// A keyword's number is added at its digit with the carry going left;
// what carries past the first digit of the value is lost: past the 16th
// digit from the right for one word, past the text's first digit for a
// long register value or a data text (which keep their number of digits).
ValueReading read_value(std::string_view text, const ValueRule& rule, const KeywordNumbers* numbers = nullptr);

// The value of the digits of a reading (lower-case hexadecimal, as
// ValueReading::digits holds them): a unit of up to 16 digits cut from them.
unsigned long long digits_value(std::string_view digits);

// Whether text is one or more decimal digits and nothing else.
bool is_decimal(std::string_view text);

// The number that text writes in 1 to most_digits decimal digits and
// nothing else (leading zeros allowed); -1 for any other text. most_digits
// is at most 9, so that every such number fits an int.
int decimal_number(std::string_view text, size_t most_digits);
