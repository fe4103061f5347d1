#include <gtest/gtest.h>

#include <random>
#include <string>

#include "ft_test_root.h"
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

TEST_F(KeywordTest, Resolves)
{
    const struct {
        const char* in;
        int n;
        const char* out;
    } cases[] = {
        {"0000_0000_0000_0$0$", 3, "0000000000000003"},
        {"0000_0000_0$0$_0000", 3, "0000000000030000"},
        {"0000_0000_0000_0$0,2$", 3, "0000000000000006"},
        {"0000_0000_0000_0$x,f$", 17, "00000000000000ff"},
        {"0x1000_0$0$00", 1, "0000000010000100"},
        {"ffff_ffff_ffff_fff$0$", 16, "0000000000000000"},     // wraps at 64 bits
        {"$0$0000000000000000", 1, "10000000000000000"},      // 17 digits wide
        {"0x@1@@1@", 0, "0x55"},
        {"1@0@_@2@", 0, "12@2@"},                             // one keyword text a value
        {"00000000000000%0%", 0, "0000000000000002"},
        {"0000_0000_%2%00_0000", 0, "0000000009000000"},
        {"0000_1111_2222_3333", 0, "0000111122223333"},
        {"_0x12;==,ufix,8B", 0, "0x12;==,ufix,8B"},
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
        std::string v = c.in;
        EXPECT_EQ(util->check_and_replace_geta(v, nullptr, c.n), 1) << c.in;
        EXPECT_EQ(v, c.out) << c.in;
    }
}

// Texts of up to 32 digits with a "$" keyword, against 128-bit arithmetic:
// the value as wide as the text (at least 16 digits), wrapping there.
TEST_F(KeywordTest, DollarAgreesWithWideArithmetic)
{
    std::mt19937_64 rng(2024);
    const char* hex = "0123456789abcdef";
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
        unsigned __int128 base = 0;
        for (char c : text.substr(0, p) + "0" + text.substr(p + kw))
            base = base * 16 + static_cast<unsigned>(std::string(hex).find(c));
        const int width = std::max(16, p + 1 + after);
        unsigned __int128 add = static_cast<unsigned __int128>(m * n);
        add = after < 32 ? add << (4 * after) : 0;
        unsigned __int128 sum = base + add;
        if (width < 32)
            sum &= (static_cast<unsigned __int128>(1) << (4 * width)) - 1;
        std::string expected(width, '0');
        for (int k = width - 1; k >= 0; --k, sum >>= 4)
            expected[k] = hex[static_cast<unsigned>(sum & 15)];

        std::string v = text;
        ASSERT_EQ(util->check_and_replace_geta(v, nullptr, n), 1) << text;
        ASSERT_EQ(v, expected) << text << " n=" << n;
    }
}

TEST_F(KeywordTest, ErrorsReportTheKeyword)
{
    const struct {
        const char* in;
        const char* message;
        const char* left;    // the text as it stands after the failed step
    } cases[] = {
        {"$0", "PXR: [Error]  Illegal description of special keywork $0\n", "$0"},
        {"$00", "PXR: [Error]  Illegal description of special keywork $00\n", "$00"},
        {"00_$0,2", "PXR: [Error]  Illegal description of special keywork 00$0,2\n", "00$0,2"},
        {"0$0,g$", "PXR: [Error]  Illegal description of special keywork 0$0,g$\n", "0$0,g$"},
        {"0$0,", "PXR: [Error]  Illegal description of special keywork 0$0,\n", "0$0,"},
        {"@1", "PXR: [Error]  found illegal description of counter TQ address. @1 \n", "@1"},
        {"0@12", "PXR: [Error]  found illegal description of counter TQ address. 0@12 \n", "0@12"},
        {"0@7@", "PXR: [Error]  found illegal description of counter TQ address. 0@7@ \n", "0@7@"},
        {"%0", "PXR: [Error]  Illegal description of special keywork %0\n", "%0"},
        {"0000%1%", "PXR: [Error]  Illegal description of special keywork 0000%1%\n", "0000%1%"},
        {"0000%3%", "PXR: [Error]  Illegal description of special keywork 0000%3%\n", "0000%3%"},
        {"0x@0@%0", "PXR: [Error]  Illegal description of special keywork 0x2%0\n", "0x2%0"},
    };
    for (const auto& c : cases) {
        std::string v = c.in;
        testing::internal::CaptureStdout();
        EXPECT_EQ(util->check_and_replace_geta(v, nullptr, 1), 0) << c.in;
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.message) << c.in;
        EXPECT_EQ(v, c.left) << c.in;
    }
}

// Given the key of the value, the message says where the value stands.
TEST_F(KeywordTest, ErrorsNameTheFileTheTestAndTheKey)
{
    const YamlFile doc = yaml_parse("- FT_NAME: FT00003_U001\n", "FT00003.orv");
    mon.current_doc = &doc[0][0];
    mon.FT_NAME = "FT00003_U001";
    const struct {
        const char* in;
        const char* message;
    } cases[] = {
        {"$0", "PXR: [Error]  Illegal description of special keywork $0 (FT file FT00003.orv, test FT00003_U001, "
               "key CORE_SVR INIT SR01)\n"},
        {"@1", "PXR: [Error]  found illegal description of counter TQ address. @1 (FT file FT00003.orv, test "
               "FT00003_U001, key CORE_SVR INIT SR01) \n"},
    };
    for (const auto& c : cases) {
        std::string v = c.in;
        testing::internal::CaptureStdout();
        EXPECT_EQ(util->check_and_replace_geta(v, nullptr, 1, "CORE_SVR INIT SR01"), 0) << c.in;
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.message) << c.in;
    }
    mon.current_doc = nullptr;
}

// A value text that is no value is named with its place; a malformed
// keyword in it is reported as the keyword reader reports it.
TEST_F(KeywordTest, MalformedValuesAreNamedWithTheirPlace)
{
    const YamlFile doc = yaml_parse("- FT_NAME: FT00003_U001\n", "FT00003.orv");
    mon.current_doc = &doc[0][0];
    mon.FT_NAME = "FT00003_U001";
    const std::string place = " (FT file FT00003.orv, test FT00003_U001, key CORE_SVR INIT SR01)";
    const struct {
        const char* in;
        std::string message;
    } cases[] = {
        {"0000_0012zz", "PXR: [Error] malformed value \"0000_0012zz\": 'z' is no hexadecimal digit" + place + "\n"},
        {"1;==", "PXR: [Error] malformed value \"1;==\": the comparator == is not operator,type,size" + place + "\n"},
        {"0_$0", "PXR: [Error]  Illegal description of special keywork 0$0" + place + "\n"},
        {"@x@", "PXR: [Error]  found illegal description of counter TQ address. @x@" + place + " \n"},
    };
    for (const auto& c : cases) {
        testing::internal::CaptureStdout();
        EXPECT_EQ(util->check_value(c.in, VALUE_CORE_REGISTER, "CORE_SVR INIT SR01"), 0) << c.in;
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.message) << c.in;
    }
    EXPECT_EQ(util->check_value("0000_0000_0000_000$0$;<=,sfix,4BL", VALUE_CORE_REGISTER, "CORE_SVR INIT SR01"), 1);
    mon.current_doc = nullptr;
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
