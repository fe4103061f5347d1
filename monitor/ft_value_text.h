// The shape of a value text of an FT file or a table file, checked before
// the text is read as a number: the reader (str2data) stops at the first
// character that is no hexadecimal digit, so "12zz" would read as 0x12,
// "zz" and "-1" as 0. A pure function of the text, cheap enough to run on
// every value of every test.
#pragma once

#include <string>
#include <string_view>

// What a place accepts besides hexadecimal digits. Everywhere "_" and
// blanks are ignored and a leading "0x" is allowed.
struct ValueRule {
    enum class Length {
        Word,       // one 64-bit word: 1 to 16 digits
        Words,      // 1 to 16 digits, or whole 64-bit words of 16 digits each
        Any,        // 1 digit or more (a memory image cut into units)
    };
    bool keywords;      // "$x$", "$x,m$", "@d@", "%d%", each standing for one digit
    bool comparator;    // ";" and a comparator "operator,type,size" may follow
    Length length;
};

// A number the monitor reads as it is: an address, a size, a mode word, a
// table word.
inline constexpr ValueRule VALUE_NUMBER{false, false, ValueRule::Length::Word};
// One word with value keywords: a program word, a translation-table entry,
// a DMA descriptor word.
inline constexpr ValueRule VALUE_WORD{true, false, ValueRule::Length::Word};
// A card register.
inline constexpr ValueRule VALUE_CARD_REGISTER{true, true, ValueRule::Length::Word};
// A core register: a long value fills consecutive registers or elements.
inline constexpr ValueRule VALUE_CORE_REGISTER{true, true, ValueRule::Length::Words};
// A data text of a memory image; its last unit may be shorter.
inline constexpr ValueRule VALUE_IMAGE_DATA{true, true, ValueRule::Length::Any};
// A data text of a host PIO map, cut into units.
inline constexpr ValueRule VALUE_DIGITS{false, false, ValueRule::Length::Any};

// The fields of a comparator "operator,type,size".
inline constexpr std::string_view COMPARATOR_OPERATORS[] = {"==", "!=", ">=", ">", "<=", "<"};
inline constexpr std::string_view COMPARATOR_TYPES[] = {"ufix", "sfix", "flt"};
inline constexpr std::string_view COMPARATOR_SIZES[] = {"8B", "4BU", "4BL"};

struct ValueProblem {
    std::string reason;     // empty: the text is well formed
    char keyword = 0;       // '$', '@' or '%': the fault is a malformed keyword of that kind

    explicit operator bool() const { return !reason.empty(); }
};

// Why text is no value of the kind rule describes; empty when it is one.
ValueProblem value_problem(std::string_view text, const ValueRule& rule);

// Whether text is one or more decimal digits and nothing else.
bool is_decimal(std::string_view text);

// The hexadecimal text without a leading "0x": where a text is cut into
// words or units, the prefix is no part of the first one.
void drop_hex_prefix(std::string& text);
