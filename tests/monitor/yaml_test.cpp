/*
 * Checks the tree that yaml_parse builds from a text and a file name: documents by index, then
 * maps by key, sequences by position and scalars by their text. Maps are also walked in written
 * order and in key order, and the keys helper turns either walk into a list to compare. A failed
 * parse or lookup throws YamlError, whose message starts with the name given to yaml_parse. The
 * functions check1 to check4 instead answer 0 or 1 for a path of keys.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "monitor/ft_yaml.h"

namespace {

// Copies the keys in the order the walk yields them and keeps repeated ones, so the result shows
// both order and duplicates.
std::vector<std::string> keys(YamlEntries entries)
{
    std::vector<std::string> k;
    for (const YamlEntry e : entries)
        k.emplace_back(e.key);
    return k;
}

// No scalar is converted to a number: "0x0010_ff" keeps its prefix and "_", and 1.50 its last
// zero. Only the quotes go. A missing value and "~" are both null, and the text of the missing one
// is empty rather than an error.
TEST(Yaml, ScalarsKeepTheirText)
{
    const YamlFile f = yaml_parse("a: 0x0010_ff\nb: '007'\nc: 1.50\nd:\ne: ~\nf: \"x;==,flt,8B\"\n", "t.yaml");
    const YamlNode& d = f[0];
    EXPECT_EQ(d["a"].text(), "0x0010_ff");
    EXPECT_EQ(d["b"].text(), "007");
    EXPECT_EQ(d["c"].text(), "1.50");
    EXPECT_TRUE(d["d"].is_null());
    EXPECT_EQ(d["d"].text(), "");
    EXPECT_TRUE(d["e"].is_null());
    EXPECT_EQ(d["f"].text(), "x;==,flt,8B");
}

// Map order is the byte order of the key texts; document order is as
// written. Both are checked against a sorted std::map and the written list.
TEST(Yaml, DocumentOrderAndMapOrder)
{
    // A fixed seed gives the same keys on each run. The numbers are reduced with "%", since the
    // standard library's distributions may differ between implementations.
    std::mt19937 rng(7);
    // Mixes the cases, digits and "_" so that byte order differs from an order that ignores case:
    // digits come first, then capitals, "_" and small letters.
    const std::string alphabet = "AZaz_09L";
    std::vector<std::string> written;
    std::map<std::string, std::string> sorted;
    std::string text;
    while (written.size() < 300) {
        std::string k;
        const int len = 1 + static_cast<int>(rng() % 8);
        for (int i = 0; i < len; ++i)
            k += alphabet[rng() % alphabet.size()];
        // A key drawn twice is left out, because the sorted map would hold it once and the written
        // list twice.
        if (sorted.count(k) || k == "_")
            continue;
        const std::string v = std::to_string(rng());
        written.push_back(k);
        sorted[k] = v;
        text += "'" + k + "': " + v + "\n";
    }
    const YamlFile f = yaml_parse(text, "keys.yaml");
    const YamlNode& m = f[0];
    ASSERT_EQ(m.size(), written.size());
    EXPECT_EQ(keys(m.in_document_order()), written);
    std::vector<std::string> in_order;
    for (const auto& kv : sorted)
        in_order.push_back(kv.first);
    EXPECT_EQ(keys(m.in_map_order()), in_order);
    for (const auto& [k, v] : sorted)
        EXPECT_EQ(m[k].text(), v) << k;
    // find reports an absent key with a null pointer, where the [] lookup throws.
    EXPECT_EQ(m.find("no such key"), nullptr);
}

// Both entries of a repeated key survive in map order, in the order written: "b" gives "1" before
// "3". The lookup agrees with that order by returning the first.
TEST(Yaml, DuplicateKeyFindsTheFirstWritten)
{
    const YamlFile f = yaml_parse("b: 1\na: 2\nb: 3\n", "dup.yaml");
    EXPECT_EQ(f[0]["b"].text(), "1");
    EXPECT_EQ(keys(f[0].in_map_order()), (std::vector<std::string>{"a", "b", "b"}));
    std::vector<std::string> values;
    for (const YamlEntry e : f[0].in_map_order())
        values.emplace_back(e.value.text());
    EXPECT_EQ(values, (std::vector<std::string>{"2", "1", "3"}));
}

TEST(Yaml, SequencesDocumentsAndAliases)
{
    const YamlFile f = yaml_parse("- &x {data: [1, 2]}\n- *x\n---\n[a, [b, c]]\n", "seq.yaml");
    ASSERT_EQ(f.size(), 2u);
    const YamlNode& s = f[0];
    ASSERT_TRUE(s.is_sequence());
    EXPECT_EQ(s[1]["data"][1].text(), "2");
    // An alias leads to the very node its anchor names, not to a copy, so the addresses are equal.
    EXPECT_EQ(&s[0], &s[1]);
    EXPECT_EQ(f[1][1][0].text(), "b");
    EXPECT_EQ(yaml_parse("", "empty").size(), 0u);
}

// Errors carry the file name and the line: of the parser's complaint, of
// the map that lacks a key, of the node of the wrong kind.
TEST(Yaml, ErrorsNameFileAndLine)
{
    const struct {
        const char* text;
        // Only the start of the message. Rows ending at "e.yaml:" leave the line and the parser's
        // own wording open.
        const char* what;
    } cases[] = {
        {"a: 1\nb: [1, 2\nc: 3\n", "e.yaml:"},
        {"a: 1\nb:\n  - x\n  - :\n    - {\n", "e.yaml:"},
        {"? [a, b]\n: 1\n", "e.yaml:1: a map key must be a plain value"},
        // Texts on which the parser reads nothing and would report empty
        // documents forever, and aliases that make a node contain itself.
        {",", "e.yaml:1: unexpected text"},
        {"[a, b]\n, x\n", "e.yaml:2: unexpected text"},
        {"{a: 1}\n,\n", "e.yaml:2: unexpected text"},
        {"&a [*a]\n", "e.yaml:1: alias to a node that contains it"},
        {"top: &m\n  x: 1\n  y: {z: *m}\n", "e.yaml:3: alias to a node that contains it"},
    };
    for (const auto& c : cases) {
        try {
            yaml_parse(c.text, "e.yaml");
            ADD_FAILURE() << c.text;
        } catch (const YamlError& e) {
            // Searching backwards from position 0 can match only there, so the result is 0 exactly
            // when the message begins with the expected text.
            EXPECT_EQ(std::string(e.what()).rfind(c.what, 0), 0u) << e.what();
            EXPECT_GT(e.line, 0) << e.what();
        }
    }

    const YamlFile f = yaml_parse("top: 1\nSCENARIO:\n  L_NODE0: scalar\n  list: [1]\n", "doc.yaml");
    const YamlNode& d = f[0];
    // Takes the lookup as a function so that it runs inside the try. A lookup that does not throw
    // yields "no error", which then shows up in the failed comparison.
    const auto what = [](auto fn) {
        try {
            fn();
        } catch (const YamlError& e) {
            return std::string(e.what());
        }
        return std::string("no error");
    };
    EXPECT_EQ(what([&] { d["SCENARIO"]["L_NODE1"]; }), "doc.yaml:3: missing key \"L_NODE1\"");
    EXPECT_EQ(what([&] { d["SCENARIO"]["L_NODE0"]["CORE"]; }),
              "doc.yaml:3: missing key \"CORE\" (the value here is a scalar, not a map)");
    EXPECT_EQ(what([&] { d["SCENARIO"]["list"][1]; }), "doc.yaml:4: sequence has no item 1 (it has 1)");
    EXPECT_EQ(what([&] { d["SCENARIO"].text(); }), "doc.yaml:3: expected a scalar value, found a map");
    // A missing document belongs to no node, so the message has no line.
    EXPECT_EQ(what([&] { f[1]; }), "doc.yaml: no document 1 (there are 1)");
}

// A path that meets a scalar, a sequence or an absent key before its end counts as not found.
// L_NODE0 is a scalar and L_NODE2 a sequence, so asking either for NODE_SVR gives 0.
TEST(Yaml, KeyChecksNeverThrow)
{
    const YamlFile f = yaml_parse("SCENARIO:\n  L_NODE0: scalar\n  L_NODE1:\n    NODE_SVR:\n      INIT: {a: 1}\n"
                                  "  L_NODE2: [x]\n",
                                  "k.yaml");
    const YamlNode& d = f[0];
    EXPECT_EQ(check1(d, "SCENARIO"), 1);
    EXPECT_EQ(check1(d, "NONE"), 0);
    EXPECT_EQ(check2(d, "SCENARIO", "L_NODE0"), 1);
    EXPECT_EQ(check3(d, "SCENARIO", "L_NODE0", "NODE_SVR"), 0);
    EXPECT_EQ(check3(d, "SCENARIO", "L_NODE2", "NODE_SVR"), 0);
    EXPECT_EQ(check3(d, "SCENARIO", "L_NODE1", "NODE_SVR"), 1);
    EXPECT_EQ(check4(d, "SCENARIO", "L_NODE1", "NODE_SVR", "INIT"), 1);
    EXPECT_EQ(check4(d, "SCENARIO", "L_NODE1", "NODE_SVR", "EXPD"), 0);
    EXPECT_EQ(check4(d, "NONE", "L_NODE1", "NODE_SVR", "INIT"), 0);
    EXPECT_EQ(check2(d["SCENARIO"]["L_NODE1"]["NODE_SVR"]["INIT"]["a"], "x", "y"), 0);
}

}  // namespace
