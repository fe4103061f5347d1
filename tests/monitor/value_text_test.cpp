// The reader of value texts: what each kind of place accepts, what it reads,
// and why a text is refused.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "monitor/ft_value_text.h"

namespace {

// Sixteen digits in nineteen characters, as "_" does not count. The tables build their lengths
// from it: WORD + "0" is 17 digits, one too many for a single word, and WORD + WORD is 32, exactly
// two words.
const std::string WORD = "0123_4567_89ab_cdef";

// Checks acceptance only; what an accepted text reads as is left to Readings. Keywords count
// towards the length: fifteen digits and "$0$" fill one word, and "$0$" with 31 zeros makes 32
// digits, two whole words, which the core register rule takes.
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
        {"12;==,ufix,8B,8B", VALUE_CORE_REGISTER},  // fields after the size are not read
        {"12;==,ufix,8B;note", VALUE_CARD_REGISTER},    // nor is a further ";"
        {"3f00_0000_0000_0000;monc", VALUE_PROGRAM_WORD},   // a program word's note
        {WORD + WORD, VALUE_CORE_REGISTER},
        {WORD + WORD + WORD + ";!=,ufix,8B", VALUE_CORE_REGISTER},
        {"0x" + WORD + WORD, VALUE_CORE_REGISTER},
        {"$0$" + std::string(31, '0'), VALUE_CORE_REGISTER},
        {"123", VALUE_IMAGE_DATA},
        {std::string(17, '1') + ";==,ufix,8B", VALUE_IMAGE_DATA},
        {"0x0102", VALUE_DIGITS},
    };
    // The second read_value call runs only when the expectation fails, since gtest evaluates a
    // streamed message on failure alone.
    for (const auto& c : cases)
        EXPECT_TRUE(read_value(c.text, c.rule)) << c.text << ": " << read_value(c.text, c.rule).reason;
}

// The same text can be refused with a different reason under another rule, so each row names both.
// WORD + "0" has 17 digits: the number and card register rules state the limit of 16, while the
// core register rule also mentions whole words of 16. With 33 digits a core register text is still
// refused, being neither within 16 nor a multiple of it.
TEST(ValueText, MalformedTextsSayWhy)
{
    const struct {
        std::string text;
        const ValueRule& rule;
        // Compared in full, so a change of wording in the reader has to be made here too. Where
        // several characters are wrong the first is named: "12zz" reports one 'z'.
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
        {"12;<,ufix", VALUE_CORE_REGISTER, "the comparator <,ufix is not operator,type,size"},
        {"3f00;monc", VALUE_WORD, "a comparator has no place in this value"},
    };
    for (const auto& c : cases) {
        // One reading is kept so that the refusal and its reason come from the same call. Both
        // checks are EXPECT, so a failing row does not hide the rows after it.
        const ValueReading r = read_value(c.text, c.rule);
        EXPECT_FALSE(r) << c.text;
        EXPECT_EQ(r.reason, c.reason) << c.text;
    }
}

// A malformed keyword, or one given twice, is refused with why.
TEST(ValueText, MalformedKeywords)
{
    const struct {
        const char* text;
        // The quoted part starts at the keyword's opening sign, not at the start of the text:
        // "0$0,g$" is reported as $0,g. Repeating an identical "$" or "%" keyword is refused like
        // two different ones, whereas "@1@@1@" is accepted in WellFormedTexts.
        const char* reason;
    } cases[] = {
        {"12$", "the keyword $ is cut short"},
        {"$0", "the keyword $0 is not $x$"},
        {"$00", "the keyword $00 is not $x$"},
        {"0$0,g$", "the keyword $0,g is not $x,m$"},
        {"$0,1", "the keyword $0,1 is not $x,m$"},
        {"$0$$1$", "a value holds one \"$\" keyword"},
        {"$0$$0$", "a value holds one \"$\" keyword"},
        {"$0$@1@", "a \"$\" keyword stands alone in a value"},
        {"%0%$0$", "a \"$\" keyword stands alone in a value"},
        {"@x@", "the keyword @x@ is not @d@"},
        {"@1", "the keyword @1 is not @d@"},
        {"@0@@1@", "a value holds one \"@\" keyword"},
        {"%0", "the keyword %0 is not %d%"},
        {"%0%%1%", "a value holds one \"%\" keyword"},
        {"%0%%0%", "a value holds one \"%\" keyword"},
    };
    for (const auto& c : cases) {
        // All rows use a rule that takes keywords, so the reason concerns the keyword's form.
        // Under VALUE_NUMBER a "$" would already be refused for having no place there.
        const ValueReading r = read_value(c.text, VALUE_CORE_REGISTER);
        EXPECT_FALSE(r) << c.text;
        EXPECT_EQ(r.reason, c.reason) << c.text;
    }
}

// What a text reads as: "_" and blanks ignored, "0x" dropped once, the
// comparator in its three fields; a long register value in words of 16
// digits; a data text in its digits, as many as it has.
TEST(ValueText, Readings)
{
    const struct {
        std::string text;
        const ValueRule& rule;
        // Expected words in the order they stand in the text. It stays empty for data texts, which
        // are read into digits instead, and for a row that must be refused.
        std::vector<unsigned long long> words;
        // Digits come out in lower case, without prefix or "_", and a keyword leaves a zero in its
        // place: "0x0A_bC" gives "0abc" and "1$0$" gives "10".
        std::string digits;
        // The three fields joined again by commas, with blanks, "_" and anything further dropped:
        // "7d ; >= , sfix ,_4BL ; note" gives ">=,sfix,4BL". It is empty when nothing follows the
        // ";", and also for a program word, whose "monc" is a note.
        std::string comparator;
    } cases[] = {
        {"0x0102", VALUE_NUMBER, {0x102}, "", ""},
        {" 0 x 12 ", VALUE_NUMBER, {0x12}, "", ""},
        {"ffffFFFFffffFFFF", VALUE_NUMBER, {~0ull}, "", ""},
        {"3f00_0000_0000_0000;monc", VALUE_PROGRAM_WORD, {0x3f00000000000000}, "", ""},
        {"0601_0$0$ 00_0000_0000", VALUE_PROGRAM_WORD, {0x0601000000000000}, "", ""},
        {"5;==,ufix,8B,8B", VALUE_CARD_REGISTER, {5}, "", "==,ufix,8B"},
        {"7d ; >= , sfix ,_4BL ; note", VALUE_CORE_REGISTER, {0x7d}, "", ">=,sfix,4BL"},
        {"5;;<,flt,4BU", VALUE_CORE_REGISTER, {5}, "", "<,flt,4BU"},
        {"12;", VALUE_CORE_REGISTER, {0x12}, "", ""},
        {WORD + "_" + WORD + ";!=,ufix,8B", VALUE_CORE_REGISTER, {0x0123456789abcdef, 0x0123456789abcdef}, "",
         "!=,ufix,8B"},
        {"0x" + WORD + WORD, VALUE_CORE_REGISTER, {0x0123456789abcdef, 0x0123456789abcdef}, "", ""},
        {"0x0A_bC", VALUE_IMAGE_DATA, {}, "0abc", ""},
        {"1$0$", VALUE_IMAGE_DATA, {}, "10", ""},
        {"00%0%%0%", VALUE_IMAGE_DATA, {}, "", ""},
    };
    for (const auto& c : cases) {
        const ValueReading r = read_value(c.text, c.rule);
        // A row with neither words nor digits expects a refusal, as "00%0%%0%" does for its second
        // "%" keyword. There is no reading to compare then, so the remaining checks are skipped.
        if (c.words.empty() && c.digits.empty()) {
            EXPECT_FALSE(r) << c.text;
            continue;
        }
        // Stops the test here, because the checks below are meaningful only for an accepted text.
        ASSERT_TRUE(r) << c.text << ": " << r.reason;
        EXPECT_EQ(r.comparator, c.comparator) << c.text;
        if (!c.words.empty()) {
            // The count must match before the loop, which asks word_at for as many words as the
            // row expects.
            ASSERT_EQ(r.word_count(), c.words.size()) << c.text;
            for (size_t k = 0; k < c.words.size(); ++k)
                EXPECT_EQ(r.word_at(k), c.words[k]) << c.text << " word " << k;
        }
        // Compared for each accepted row, so a text read into words must also leave the digits
        // empty.
        EXPECT_EQ(r.digits, c.digits) << c.text;
    }
}

// Decimal numbers of names and keys ("SR05", a card number, "tqslot3"):
// digits only, as many as the place takes.
TEST(ValueText, DecimalNumbers)
{
    const struct {
        std::string text;
        // A limit on the length of the text, not on its value: "007" needs a limit of 3, and "123"
        // is refused with a limit of 2.
        size_t most_digits;
        // Nine digits are the most that is read even where the limit is higher: with a limit of
        // 12, "999999999" gives its number and "1234567890" gives -1. Nine digits fit a 32-bit
        // int. Signs, a leading blank and bytes outside ASCII give -1 as well, although the usual
        // library conversions would take the first two.
        int number;     // -1: none
    } cases[] = {
        {"0", 1, 0},           {"05", 2, 5},         {"007", 3, 7},          {"17", 2, 17},
        {"123456789", 9, 123456789},                 {"999999999", 12, 999999999},
        {"", 2, -1},           {"123", 2, -1},       {"1234567890", 12, -1}, {"1a", 2, -1},
        {" 1", 2, -1},         {"+1", 2, -1},        {"-1", 2, -1},          {"\xd9\xa1", 2, -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(decimal_number(c.text, c.most_digits), c.number) << "\"" << c.text << "\" " << c.most_digits;
}

}  // namespace
