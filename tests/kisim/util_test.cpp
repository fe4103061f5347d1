/*
 * Checks small text, number and output helpers against literal expected results. The text helpers
 * run through tables whose failure messages show the input; the others use direct checks. The
 * tests share no state, so their order does not matter, and the output test opens and closes its
 * own temporary file.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "kisim/ki_util.h"

namespace {

using Pieces = std::vector<std::string>;

TEST(Split, Pieces)
{
    // Each character of delims separates by itself and empty pieces are dropped, so "a,,b," gives
    // a and b. Without delimiters the text stays one piece, unless it is empty.
    const struct {
        const char* text;
        const char* delims;
        Pieces pieces;
    } cases[] = {
        {"a,,b,", ",", {"a", "b"}},
        {",,", ",", {}},
        {"abc", ",", {"abc"}},
        {"a b\tc", " \t", {"a", "b", "c"}},
        {"", ",", {}},
        {"abc", "", {"abc"}},
        {"", "", {}},
        {",x", ",", {"x"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(split(c.text, c.delims), c.pieces) << '"' << c.text << '"';
}

TEST(StrReplace, NoRescanOfReplacement)
{
    // In "aaaa" the two matches of "aa" each become "a", giving "aa"; scanning the result again
    // would shrink it to "a".
    const struct {
        const char *text, *from, *to, *result;
    } cases[] = {
        {"aaaa", "aa", "a", "aa"},
        {"banana", "a", "aa", "baanaanaa"},
        {"abc", "x", "y", "abc"},
        {"abc", "", "y", "abc"},   // an empty pattern changes nothing (and terminates)
        {"a-b-c", "-", "", "abc"},
    };
    for (const auto& c : cases) {
        std::string s = c.text;
        strReplace(s, c.from, c.to);
        EXPECT_EQ(s, c.result) << c.text << " " << c.from << "->" << c.to;
    }
}

TEST(Str2Data, Literals)
{
    // Digits are hexadecimal with or without 0x. Underscores and spaces drop out, leading
    // semicolons are skipped, and "12G4" ends at the G with 0x12.
    const struct {
        const char* text;
        unsigned long long value;
    } cases[] = {
        {"0x1F", 31},
        {"1F", 31},
        {"0000_0001 0000_0000", 0x100000000ull},
        {"ff;ufix", 255},
        {";12", 0x12},
        {"____", 0},
        {"0X10", 0},            // upper-case X is no prefix
        {"12G4", 0x12},
        {"FFFFFFFFFFFFFFFFF", ~0ull},   // beyond 64 bits saturates
        {"", 0},                // no piece at all
        {";;;", 0},
        {"0x", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(str2data(c.text), c.value) << '"' << c.text << '"';
}

TEST(ReverseEndian, ByteCounts)
{
    const unsigned long long v = 0x1122334455667788ull;
    EXPECT_EQ(reverse_endian(v, 8), 0x8877665544332211ull);
    EXPECT_EQ(reverse_endian(v, 4), 0x88776655ull);
    EXPECT_EQ(reverse_endian(v, 2), 0x8877ull);
    EXPECT_EQ(reverse_endian(v, 1), 0x88ull);
    EXPECT_EQ(reverse_endian(v, 0), 0ull);
    EXPECT_EQ(reverse_endian(v, -3), 0ull);
    // A ninth step pushes the first reversed byte, 0x88, out of the top and brings in a zero at
    // the bottom.
    EXPECT_EQ(reverse_endian(v, 9), 0x7766554433221100ull);
}

TEST(ShowAddSpace, Names)
{
    EXPECT_STREQ(show_add_space(0), "TQ_REGISTER_ADDRESS_SPACE[2]");
    EXPECT_STREQ(show_add_space(2), "GX_SYSTEM_ADDRESS_SPACE");
    EXPECT_STREQ(show_add_space(4), "TQ_REGISTER_ADDRESS_SPACE[4]");
    EXPECT_STREQ(show_add_space(5), "TQ_CR_ADDRESS_SPACE");
    EXPECT_STREQ(show_add_space(6), "TQ_MEMORY_ADDRESS_SPACE");
    for (unsigned t : {1u, 3u, 7u, 8u, 1000u})
        EXPECT_STREQ(show_add_space(t), "") << t;
}

TEST(OutputRes, WritesExactlyTheFormattedText)
{
    FILE* f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    output_res(f, "%s=%03d", "x", 7);
    output_log("dropped %d", 1);
    std::rewind(f);
    char buf[32] = {};
    // A count of five also shows that the output_log call in between added nothing to f.
    EXPECT_EQ(std::fread(buf, 1, sizeof buf - 1, f), 5u);
    EXPECT_STREQ(buf, "x=007");
    std::fclose(f);
}

}  // namespace
