// The shape of value texts: what each kind of place accepts, and why a text
// is refused.
#include <gtest/gtest.h>

#include <string>

#include "monitor/ft_value_text.h"

namespace {

const std::string WORD = "0123_4567_89ab_cdef";

TEST(ValueText, WellFormedTexts)
{
    const struct {
        std::string text;
        const ValueRule& rule;
    } cases[] = {
        {"0", VALUE_NUMBER},
        {"0000_0000_0000_1000", VALUE_NUMBER},
        {"0x1000", VALUE_NUMBER},
        {"0x" + WORD, VALUE_NUMBER},                // "0x" is no digit of the word
        {" 12 34 ", VALUE_NUMBER},
        {"ffffFFFFffffFFFF", VALUE_NUMBER},
        {"0000_0000_0000_000$0$", VALUE_WORD},      // a keyword stands for one digit
        {"0000_0000_0020_000$0,8$", VALUE_WORD},
        {"0000_0000_0000_000@1@", VALUE_WORD},
        {"0x@1@@1@", VALUE_WORD},                   // one keyword, twice
        {"000@0@000%1%", VALUE_WORD},
        {"0000_0000_0000_000%0%", VALUE_WORD},
        {"12;==,ufix,8B", VALUE_CARD_REGISTER},
        {"12 ; >= , sfix , 4BL", VALUE_CORE_REGISTER},
        {"12;", VALUE_CORE_REGISTER},               // nothing after ";": no comparator
        {"12;<,,flt,_4BU", VALUE_CORE_REGISTER},    // empty fields are skipped
        {WORD + WORD, VALUE_CORE_REGISTER},
        {WORD + WORD + WORD + ";!=,ufix,8B", VALUE_CORE_REGISTER},
        {"0x" + WORD + WORD, VALUE_CORE_REGISTER},
        {"$0$" + std::string(31, '0'), VALUE_CORE_REGISTER},
        {"123", VALUE_IMAGE_DATA},
        {std::string(17, '1') + ";==,ufix,8B", VALUE_IMAGE_DATA},
        {"0x0102", VALUE_DIGITS},
    };
    for (const auto& c : cases)
        EXPECT_FALSE(value_problem(c.text, c.rule)) << c.text << ": " << value_problem(c.text, c.rule).reason;
}

TEST(ValueText, MalformedTextsSayWhy)
{
    const struct {
        std::string text;
        const ValueRule& rule;
        const char* reason;
    } cases[] = {
        {"12zz", VALUE_NUMBER, "'z' is no hexadecimal digit"},
        {"zz", VALUE_NUMBER, "'z' is no hexadecimal digit"},
        {"-1", VALUE_NUMBER, "'-' is no hexadecimal digit"},
        {"3g00_0000_0000_0000", VALUE_WORD, "'g' is no hexadecimal digit"},
        {"0X12", VALUE_NUMBER, "'X' is no hexadecimal digit"},
        {"12\t", VALUE_NUMBER, "byte 0x09 is no hexadecimal digit"},
        {"1000>", VALUE_NUMBER, "'>' is no hexadecimal digit"},
        {"$0$", VALUE_NUMBER, "'$' is no hexadecimal digit, and this value takes no keyword"},
        {"", VALUE_NUMBER, "it holds no digit"},
        {"0x", VALUE_NUMBER, "it holds no digit"},
        {"__", VALUE_IMAGE_DATA, "it holds no digit"},
        {";==,ufix,8B", VALUE_CORE_REGISTER, "it holds no digit"},
        {WORD + "0", VALUE_NUMBER, "17 digits: a value holds at most 16"},
        {WORD + "0", VALUE_CARD_REGISTER, "17 digits: a value holds at most 16"},
        {WORD + "0", VALUE_CORE_REGISTER, "17 digits: a register value holds at most 16, or whole words of 16"},
        {WORD + WORD + "0", VALUE_CORE_REGISTER, "33 digits: a register value holds at most 16, or whole words of 16"},
        {"12;==,ufix,8B", VALUE_NUMBER, "a comparator has no place in this value"},
        {"12;", VALUE_WORD, "a comparator has no place in this value"},
        {"12;==", VALUE_CORE_REGISTER, "the comparator == is not operator,type,size"},
        {"12;~=,ufix,8B", VALUE_CORE_REGISTER, "\"~=\" is no comparator operator (==, !=, >=, >, <=, <)"},
        {"12;==,int,8B", VALUE_CORE_REGISTER, "\"int\" is no comparator type (ufix, sfix, flt)"},
        {"12;==,ufix,16B", VALUE_IMAGE_DATA, "\"16B\" is no comparator size (8B, 4BU, 4BL)"},
        {"12;==,ufix,8B,8B", VALUE_CORE_REGISTER, "the comparator ==,ufix,8B,8B has more than operator,type,size"},
        {"12;==,ufix,8B;1", VALUE_CORE_REGISTER, "a second \";\" after the comparator ==,ufix,8B;1"},
    };
    for (const auto& c : cases) {
        const ValueProblem p = value_problem(c.text, c.rule);
        EXPECT_EQ(p.reason, c.reason) << c.text;
        EXPECT_EQ(p.keyword, 0) << c.text;
    }
}

// A malformed keyword is told by its kind, so that it is reported as the
// keyword reader reports it.
TEST(ValueText, MalformedKeywordsAreToldByTheirKind)
{
    const struct {
        const char* text;
        char kind;
        const char* reason;
    } cases[] = {
        {"12$", '$', "the keyword $ is cut short"},
        {"$0", '$', "the keyword $0 is not $x$"},
        {"$00", '$', "the keyword $00 is not $x$"},
        {"0$0,g$", '$', "the keyword $0,g is not $x,m$"},
        {"$0,1", '$', "the keyword $0,1 is not $x,m$"},
        {"$0$$1$", '$', "a value holds one \"$\" keyword"},
        {"$0$@1@", '$', "a \"$\" keyword stands alone in a value"},
        {"%0%$0$", '$', "a \"$\" keyword stands alone in a value"},
        {"@x@", '@', "the keyword @x@ is not @d@"},
        {"@1", '@', "the keyword @1 is not @d@"},
        {"@0@@1@", '@', "a value holds one \"@\" keyword"},
        {"%0", '%', "the keyword %0 is not %d%"},
        {"%0%%1%", '%', "a value holds one \"%\" keyword"},
    };
    for (const auto& c : cases) {
        const ValueProblem p = value_problem(c.text, VALUE_CORE_REGISTER);
        EXPECT_EQ(p.keyword, c.kind) << c.text;
        EXPECT_EQ(p.reason, c.reason) << c.text;
    }
}

TEST(ValueText, HexPrefixIsDroppedOnce)
{
    for (const auto& [in, out] : {std::pair{"0x0102", "0102"}, {"0102", "0102"}, {"0x0x1", "0x1"}, {"x0", "x0"}}) {
        std::string text = in;
        drop_hex_prefix(text);
        EXPECT_EQ(text, out) << in;
    }
}

}  // namespace
