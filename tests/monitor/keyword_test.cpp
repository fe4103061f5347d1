#include <gtest/gtest.h>

#include <random>
#include <string>

#include "ft_test_root.h"
#include "monitor/ft_run_common.h"
#include "monitor/ft_value_text.h"
#include "monitor/ft_yaml.h"

namespace {

// Cards 2 and 5 play logical nodes 0 and 1; card 2 runs cores 2, 3 and 4,
// card 5 runs none; card 6 (logical node 2) runs core 9.
class KeywordTest : public MonitorTest {
protected:
    void SetUp() override
    {
        MonitorTest::SetUp();
        mon.test_cores = {{2, {2, 3, 4}}, {5, {}}, {6, {9}}};
        mon.logical_node[2] = 0;
        mon.logical_node[5] = 1;
        mon.logical_node[6] = 2;
        mon.logical_node[0] = 1;    // not a card of the document
    }
};

// The digits of a data text with its keywords resolved for core n: as many
// digits as the text has, a keyword one of them.
TEST_F(KeywordTest, Resolves)
{
    const struct {
        const char* in;
        int n;
        const char* out;
    } cases[] = {
        {"0000_0000_0000_0$0$", 3, "00000000000003"},
        {"0000_0000_0$0$_0000", 3, "00000000030000"},
        {"0000_0000_0000_0$0,2$", 3, "00000000000006"},
        {"0000_0000_0000_0$x,f$", 17, "000000000000ff"},
        {"0x1000_0$0$00", 1, "10000100"},
        {"ffff_ffff_ffff_fff$0$", 16, "0000000000000000"},     // wraps at its first digit
        {"$0$0000000000000000", 1, "10000000000000000"},       // 17 digits
        {"0x@1@@1@", 0, "55"},                                  // the card of node 1, twice
        {"00000000000000%0%", 0, "000000000000002"},
        {"0000_0000_%2%00_0000", 0, "000000009000000"},
        {"0000_1111_2222_3333", 0, "0000111122223333"},
        {"_0x12;==,ufix,8B", 0, "12"},
        // A long value is a series of words: every word is kept and the sum
        // carries across them.
        {"1111111111111111_22222222222222$0$", 5, "1111111111111111222222222222225"},
        {"0000000000000000_FFFFFFFFFFFFFFF$0$", 0x11, "00000000000000010000000000000001"},
        {"0000000000000000_0000000000000000_000000000000$0$000", 2,
         "000000000000000000000000000000000000000000002000"},
        {"FFFFFFFFFFFFFFFF_FFFFFFFFFFFFFF$0$", 16, "0000000000000000000000000000000"},
        {"0000000000000000_000000000000000%2%", 0, "00000000000000000000000000000009"},
    };
    for (const auto& c : cases) {
        const KeywordNumbers numbers = util->keyword_numbers(c.n);
        const ValueReading r = read_value(c.in, VALUE_IMAGE_DATA, &numbers);
        EXPECT_TRUE(r) << c.in << ": " << r.reason;
        EXPECT_EQ(r.digits, c.out) << c.in;
    }
}

// What the keywords stand for: the core given, and per logical node the
// card that plays it and the first core that card runs.
TEST_F(KeywordTest, NumbersOfTheDocumentsCards)
{
    const KeywordNumbers numbers = util->keyword_numbers(7);
    EXPECT_EQ(numbers.core, 7);
    EXPECT_EQ(numbers.card[0], 2);
    EXPECT_EQ(numbers.first_core[0], 2);
    EXPECT_EQ(numbers.card[1], 5);
    EXPECT_EQ(numbers.first_core[1], -1);     // card 5 runs no core
    EXPECT_EQ(numbers.card[2], 6);
    EXPECT_EQ(numbers.first_core[2], 9);
    for (int d = 3; d < KEYWORD_NODES; ++d)
        EXPECT_EQ(numbers.card[static_cast<size_t>(d)], -1) << d;
}

// Texts of up to 32 digits with a "$" keyword, against 128-bit arithmetic:
// a data text keeps its number of digits and wraps there; one register word
// (up to 16 digits) wraps at 64 bits; a register value of two words at 128.
TEST_F(KeywordTest, DollarAgreesWithWideArithmetic)
{
    std::mt19937_64 rng(2024);
    const char* hex = "0123456789abcdef";
    const auto digits_of = [&](unsigned __int128 v, int width) {
        std::string out(static_cast<size_t>(width), '0');
        for (int k = width - 1; k >= 0; --k, v >>= 4)
            out[static_cast<size_t>(k)] = hex[static_cast<unsigned>(v & 15)];
        return out;
    };
    const auto wrapped = [](unsigned __int128 v, int width) {
        return width < 32 ? v & ((static_cast<unsigned __int128>(1) << (4 * width)) - 1) : v;
    };
    for (int i = 0; i < 3000; ++i) {
        const int len = 4 + static_cast<int>(rng() % 29);      // digits with the keyword
        const int p = static_cast<int>(rng() % (len - 2));
        const bool scaled = rng() % 2;
        const int m = scaled ? static_cast<int>(rng() % 16) : 1;
        const int n = static_cast<int>(rng() % 18);
        std::string text;
        for (int k = 0; k < p; ++k)
            text += hex[rng() % 16];
        text += scaled ? std::string("$x,") + hex[m] + "$" : "$x$";
        for (int k = p + 3; k < len; ++k)
            text += hex[rng() % 16];

        const int kw = scaled ? 5 : 3;
        const int after = static_cast<int>(text.size()) - p - kw;
        const int slots = p + 1 + after;
        unsigned __int128 base = 0;
        for (char c : text.substr(0, static_cast<size_t>(p)) + "0" + text.substr(static_cast<size_t>(p + kw)))
            base = base * 16 + static_cast<unsigned>(std::string(hex).find(c));
        unsigned __int128 add = static_cast<unsigned __int128>(m * n);
        add = after < 32 ? add << (4 * after) : 0;
        const unsigned __int128 sum = base + add;

        const KeywordNumbers numbers = util->keyword_numbers(n);
        const ValueReading data = read_value(text, VALUE_IMAGE_DATA, &numbers);
        ASSERT_TRUE(data) << text << ": " << data.reason;
        ASSERT_EQ(data.digits, digits_of(wrapped(sum, slots), slots)) << text << " n=" << n;
        const ValueReading reg = read_value(text, VALUE_CORE_REGISTER, &numbers);
        if (slots <= 16) {
            ASSERT_TRUE(reg) << text;
            ASSERT_EQ(reg.word, static_cast<unsigned long long>(sum)) << text << " n=" << n;
        } else if (slots == 32) {
            ASSERT_TRUE(reg) << text;
            ASSERT_EQ(reg.word_count(), 2u) << text;
            ASSERT_EQ(reg.word_at(0), static_cast<unsigned long long>(sum >> 64)) << text << " n=" << n;
            ASSERT_EQ(reg.word_at(1), static_cast<unsigned long long>(sum)) << text << " n=" << n;
        } else {
            ASSERT_FALSE(reg) << text;
        }
    }
}

// A keyword that is malformed, given twice, or that names a node without a
// card (or a card without a core) is no value, and the reader says why.
TEST_F(KeywordTest, ErrorsSayWhatIsWrongWithTheKeyword)
{
    const struct {
        const char* in;
        const char* reason;
    } cases[] = {
        {"$0", "the keyword $0 is not $x$"},
        {"$00", "the keyword $00 is not $x$"},
        {"00_$0,2", "the keyword $0,2 is not $x,m$"},
        {"0$0,g$", "the keyword $0,g is not $x,m$"},
        {"0$0,", "the keyword $0, is not $x,m$"},
        {"@1", "the keyword @1 is not @d@"},
        {"0@12", "the keyword @12 is not @d@"},
        {"0@7@", "no card of the test plays logical node 7"},
        {"%0", "the keyword %0 is not %d%"},
        {"0000%1%", "the card of logical node 1 runs no core of the test"},
        {"0000%3%", "no card of the test plays logical node 3"},
        {"0x@0@%0", "the keyword %0 is not %d%"},
        {"1@0@_@2@", "a value holds one \"@\" keyword"},
        {"0000_0000_0000_0$0$$0$", "a value holds one \"$\" keyword"},
        {"$0$$0$00000000000000", "a value holds one \"$\" keyword"},
        {"00%0%%0%", "a value holds one \"%\" keyword"},
    };
    const KeywordNumbers numbers = util->keyword_numbers(1);
    for (const auto& c : cases) {
        const ValueReading r = read_value(c.in, VALUE_IMAGE_DATA, &numbers);
        EXPECT_FALSE(r) << c.in;
        EXPECT_EQ(r.reason, c.reason) << c.in;
        EXPECT_TRUE(r.digits.empty()) << c.in;
    }
}

// A value that is refused is named with the test, its file and line, its
// key and why; said once however often the value is read.
TEST_F(KeywordTest, RefusalsNameTheTestTheFileTheLineAndTheKeyOnce)
{
    mon.FT_NAME = "FT00003_U001";
    const std::string what = refused_value("CORE_SVR INIT SR01", "$0", "the keyword $0 is not $x$");
    testing::internal::CaptureStdout();
    EXPECT_TRUE(refuse_in_test(mon, "FT00003.orv", 12, what));
    EXPECT_FALSE(refuse_in_test(mon, "FT00003.orv", 12, what));
    EXPECT_TRUE(refuse_in_test(mon, "FT00003.orv", 13, what));
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "PXR: [Error] FT00003_U001: FT00003.orv:12: CORE_SVR INIT SR01 \"$0\": the keyword $0 is not $x$\n"
              "PXR: [Error] FT00003_U001: FT00003.orv:13: CORE_SVR INIT SR01 \"$0\": the keyword $0 is not $x$\n");
}

TEST_F(KeywordTest, PhysicalCardOfLogicalNode)
{
    EXPECT_EQ(util->find_phys_node(0, nullptr), 2);
    EXPECT_EQ(util->find_phys_node(1, nullptr), 5);     // card 0 has logical 1 but runs nothing
    EXPECT_EQ(util->find_phys_node(2, nullptr), 6);
    EXPECT_EQ(util->find_phys_node(3, nullptr), -1);
}

TEST_F(KeywordTest, LogicalNodesAndCoresOfScenario)
{
    const YamlFile f = yaml_parse(R"(
- SCENARIO:
    L_NODE0: {L_CORE0: {}, L_CORE1: {}, L_TQMEM: [], P_CORE2: {}, L_CORE: x, L_COR: y}
    L_NODE1: {}
    L_NODE: {}
    L_NOD: {}
- SCENARIO: {L_NODE1: {}}
- FT_NAME: x
- SCENARIO: scalar
)",
                                  "ft.yaml");
    const YamlNode& d = f[0];
    EXPECT_EQ(util->get_l_node_num(d[0]), 3);
    EXPECT_EQ(util->get_l_core_num(d[0]), 3);
    EXPECT_EQ(util->get_l_node_num(d[1]), 1);
    EXPECT_EQ(util->get_l_node_num(d[3]), 0);
    const auto error = [&](auto fn) {
        try {
            fn();
        } catch (const YamlError& e) {
            return std::string(e.what());
        }
        return std::string("no error");
    };
    EXPECT_EQ(error([&] { util->get_l_core_num(d[1]); }), "ft.yaml:7: missing key \"L_NODE0\"");
    EXPECT_EQ(error([&] { util->get_l_node_num(d[2]); }), "ft.yaml:8: missing key \"SCENARIO\"");
    EXPECT_EQ(error([&] { util->get_l_core_num(d[2]); }), "ft.yaml:8: missing key \"SCENARIO\"");
}

TEST(NodeSelection, Table)
{
    Util util;
    const std::vector<int> present = {0, 1, 2, 5};
    // Forms are tried in order, so any one-character text ("," too) must be
    // a present card.
    const struct {
        const char* text;
        int result;
        std::vector<int> list;
    } cases[] = {
        {"2", 1, {2}},        {"3", 0, present},     {"all", 1, present},   {"0-2", 1, {0, 1, 2}},
        {"1-5", 0, present},  {"2-1", 1, {}},        {"5,1", 1, {5, 1}},    {"1,1", 1, {1, 1}},
        {"1,3", 0, present},  {"1, 2", 0, present},  {",", 0, present},        {"12", 0, present},
        {"0x2", 0, present},  {"5-5", 1, {5}},       {"1-", 1, {}},         {"8", 0, present},
        {"", 0, present},     {"-", 0, present},     {"0_1", 0, present},   {"1,,2", 1, {1, 2}},
    };
    for (const auto& c : cases) {
        std::vector<int> list = present;
        EXPECT_EQ(util.analyze_nc_option(c.text, list), c.result) << c.text;
        EXPECT_EQ(list, c.list) << c.text;
    }
}

// The operator's line for a selection of no present card.
TEST(NodeSelection, WhatIsWrongWithASelectionOfNoCard)
{
    Util util;
    const struct {
        const char* text;
        std::vector<int> present;
        const char* error;
    } cases[] = {
        {"1", {0, 1}, ""},
        {"all", {0, 1}, ""},
        {"all", {}, ""},      // no card at all is said by discovery
        {"9", {0, 1}, "illegal node specified \"9\" (cards here: 0, 1)"},
        {"0-2", {0, 1}, "illegal node specified \"0-2\" (cards here: 0, 1)"},
        {"0", {}, "illegal node specified \"0\" (cards here: none)"},
        {"1-0", {0, 1}, "the card range \"1-0\" is empty"},
        {"1-", {0, 1}, "the card range \"1-\" is empty"},
        {",,", {0, 1}, "the card list \",,\" is empty"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(util.node_selection_error(c.text, c.present), c.error) << c.text;
}

}  // namespace
