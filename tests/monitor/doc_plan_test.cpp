// Skip rules and core run plans of test documents, as tables.
#include <gtest/gtest.h>

#include "monitor/ft_core_plan.h"
#include "monitor/ft_core_sections.h"
#include "monitor/ft_skip.h"
#include "monitor/ft_yaml.h"

namespace {

// The unsigned 64-bit one is needed because the tests use bits up to 60, beyond the width of an
// int. The argument must lie between 0 and 63.
constexpr unsigned long long B(int b)
{
    return 1ull << b;
}

// "FT_MODE" of a test for both NUMA and non-NUMA cards.
constexpr unsigned long long ANY_CARD = B(48) | B(49);

TEST(SkipRules, Table)
{
    // In this table code 0 means the test runs. Code 1 stands for tests ruled out by the never
    // bit, by selection, by exclusion or by quick mode, 2 for those that do not suit the card or
    // have FT_MODE 0, and 32 for multi-card tests in a single-card pass.
    const std::list<std::string> none;
    const std::list<std::string> only_u2 = {"FT00001_U002"};
    const std::list<std::string> excluded = {" \tFT00001_U001\t "};
    // Card 1 has no core 2, so a test naming physical core 2 is skipped although card 0 could run
    // it. Cores 0 and 1 are active on both cards.
    const std::map<int, std::vector<int>> cores = {{0, {0, 1, 2}}, {1, {0, 1}}};
    // The row "multi-card rule first" sets both bit 35 and bit 60 and expects 32, which fixes the
    // order of those two rules. With a quick divisor of 12 no name can run, since the last digit
    // plus one is at most 10.
    struct Case {
        const char* what;
        unsigned long long mode;
        unsigned long long ft_mode;
        std::string name;
        const std::list<std::string>* patterns;
        const std::list<std::string>* excludes;
        std::vector<int> physical;
        unsigned quick;
        int code;
        bool physical_named;
    } cases[] = {
        {"runs", 0, ANY_CARD, "FT00001_U001", &none, &none, {}, 1, 0, false},
        {"FT_MODE 0 passes as skipped", 0, 0, "FT00001_U001", &none, &none, {}, 1, 2, false},
        {"force_exec runs FT_MODE 0", B(54), 0, "FT00001_U001", &none, &none, {}, 1, 0, false},
        {"multi-card test in single pass", 0, ANY_CARD | B(35), "FT00001_U001", &none, &none, {}, 1, 32, false},
        {"multi-card test in pair pass", B(5), ANY_CARD | B(35), "FT00001_U001", &none, &none, {}, 1, 0, false},
        {"never", 0, ANY_CARD | B(60), "FT00001_U001", &none, &none, {}, 1, 1, false},
        {"multi-card rule first", 0, B(35) | B(60), "FT00001_U001", &none, &none, {}, 1, 32, false},
        {"NUMA card, non-NUMA test", B(49), B(49), "FT00001_U001", &none, &none, {}, 1, 2, false},
        {"plain card, NUMA test", 0, B(48), "FT00001_U001", &none, &none, {}, 1, 2, false},
        {"NUMA card, NUMA test", B(49), B(48), "FT00001_U001", &none, &none, {}, 1, 0, false},
        {"no large pages", B(48), ANY_CARD, "FT00001_U001", &none, &none, {}, 1, 2, false},
        {"no large pages allowed", B(48), ANY_CARD | B(52), "FT00001_U001", &none, &none, {}, 1, 0, false},
        {"not selected", 0, ANY_CARD, "FT00001_U001", &only_u2, &none, {}, 1, 1, false},
        {"selected", 0, ANY_CARD, "FT00001_U002", &only_u2, &none, {}, 1, 0, false},
        {"excluded with blanks", 0, ANY_CARD, "FT00001_U001", &none, &excluded, {}, 1, 1, false},
        {"physical cores active", 0, ANY_CARD, "FT00001_U001", &none, &none, {0, 1}, 1, 0, true},
        {"physical core missing on a card", 0, ANY_CARD, "FT00001_U001", &none, &none, {2}, 1, 2, true},
        // Quick mode divisor 4: last digit + 1 a multiple of 4 runs.
        {"quick 3 runs", 0, ANY_CARD, "FT00001_U003", &none, &none, {}, 4, 0, false},
        {"quick 7 runs", 0, ANY_CARD, "FT00001_U007", &none, &none, {}, 4, 0, false},
        {"quick 0 skipped", 0, ANY_CARD, "FT00001_U000", &none, &none, {}, 4, 1, false},
        {"quick 12: every digit skipped", 0, ANY_CARD, "FT00001_U009", &none, &none, {}, 12, 1, false},
    };
    for (const Case& c : cases) {
        SkipFacts f;
        f.mode = c.mode;
        f.ft_mode = c.ft_mode;
        f.name = c.name;
        // The facts hold pointers to the lists and to the core map, so those locals have to
        // outlive the call of decide_skip.
        f.patterns = c.patterns;
        f.excludes = c.excludes;
        f.physical_cores = c.physical;
        f.active_cores = &cores;
        f.quick_mode = c.quick;
        const SkipDecision d = decide_skip(f);
        EXPECT_EQ(d.code, c.code) << c.what;
        // Naming physical cores is reported apart from the code: the row with the missing core
        // expects code 2 and true together.
        EXPECT_EQ(d.names_physical_cores, c.physical_named) << c.what;
    }
}

TEST(CoreModeText, FallsBackToTheLastRecognisedMode)
{
    // Text in the document is used as it stands. Without the keyword the mode bits decide, and bit
    // 7 or bit 11 wins over bit 6 when both are set; with no bit set the text is empty.
    const YamlFile f = yaml_parse("CORE_RUN_MODE: MASTER_CORE_ONCE\n", "t");
    EXPECT_EQ(core_mode_text(f[0].find("CORE_RUN_MODE"), 0), "MASTER_CORE_ONCE");
    EXPECT_EQ(core_mode_text(nullptr, 0), "");
    EXPECT_EQ(core_mode_text(nullptr, B(6)), "SINGLE_CORE_PARA");
    EXPECT_EQ(core_mode_text(nullptr, B(6) | B(7)), "SINGLE_CORE_SERI");
    EXPECT_EQ(core_mode_text(nullptr, B(6) | B(11)), "MULTI_CORE_ROUND");
}

// Describes a single card, number 0, whose active cores are also its test cores. Tests for card
// pairs or named cores overwrite fields of the result before planning.
CorePlanFacts facts(const std::string& text, std::vector<int> active, int l_cores = 0)
{
    CorePlanFacts f;
    f.mode_text = text;
    f.device = 0;
    f.active_cores = {{0, active}};
    f.test_cores = {{0, active}};
    f.logical_core_keys = l_cores;
    return f;
}

// Reduces a plan to the cores of card 0, one list per run, in run order. It throws if a run has no
// entry for card 0, and it hides other cards, so pair tests compare the whole map instead.
std::vector<std::vector<int>> device_cores(const CorePlan& p)
{
    std::vector<std::vector<int>> out;
    for (const CoreRepetition& r : p.runs)
        out.push_back(r.test_cores.at(0));
    return out;
}

TEST(CorePlan, MultiCoreRoundRotatesThroughTheActiveCores)
{
    // Each active core starts one run and the window of two wraps at the end: the run starting at
    // core 3 continues with core 0.
    const CorePlan p = plan_core_runs(facts("MULTI_CORE_ROUND", {0, 1, 2, 3}, 2));
    EXPECT_EQ(device_cores(p), (std::vector<std::vector<int>>{{0, 1}, {1, 2}, {2, 3}, {3, 0}}));
    ASSERT_EQ(p.runs.size(), 4u);
    // An assignment reads card, physical core, logical core. In the wrapped run core 3 therefore
    // plays logical core 0 and core 0 plays logical core 1, following the window and not the core
    // numbers.
    EXPECT_EQ(p.runs[3].assignments, (std::vector<LogicalAssignment>{{0, 3, 0}, {0, 0, 1}}));
    // The mask covers bits 6 to 12, so this also proves that no other mode bit in that range is
    // left set.
    EXPECT_EQ(p.mode & (0x7Full << 6), B(11) | B(12));
    const CorePlan once = plan_core_runs(facts("MULTI_CORE_ONCE", {4, 5, 6}, 3));
    EXPECT_EQ(device_cores(once), (std::vector<std::vector<int>>{{4, 5, 6}}));
}

TEST(CorePlan, ModesTable)
{
    // Plans without runs come in two kinds. A known mode that the card has too few cores for asks
    // for an OK line; an empty or unknown mode text does not. SINGLE_CORE_ONCE takes the first
    // core listed, 3, not the lowest.
    struct Case {
        const char* text;
        std::vector<int> active;
        int l_cores;
        bool ok_line;
        std::vector<std::vector<int>> runs;
        bool serial;
    } cases[] = {
        {"SINGLE_CORE_PARA", {0, 1}, 0, false, {{0, 1}}, false},
        {"SINGLE_CORE_SERI", {0, 1}, 0, false, {{0, 1}}, true},
        {"SINGLE_CORE_ONCE", {3, 1}, 0, false, {{3}}, true},
        {"MASTER_CORE_ROUND", {0, 2, 5}, 0, false, {{0, 2, 5}, {0, 2, 5}, {0, 2, 5}}, false},
        {"MASTER_CORE_ONCE", {0, 2, 5}, 0, false, {{0, 2, 5}}, false},
        {"MASTER_CORE_ROUND", {0}, 0, true, {}, false},
        {"MULTI_CORE_ROUND", {0}, 1, true, {}, false},
        {"MULTI_CORE_ROUND", {0, 1}, 3, true, {}, false},    // more logical cores than active
        {"", {0, 1}, 0, false, {}, false},
        {"SOMETHING_ELSE", {0, 1}, 0, false, {}, false},
    };
    for (const Case& c : cases) {
        const CorePlan p = plan_core_runs(facts(c.text, c.active, c.l_cores));
        EXPECT_EQ(p.ok_line, c.ok_line) << c.text;
        // Comparing the full list also checks the number of runs, which the loop below can't do:
        // with no runs it tests nothing.
        EXPECT_EQ(device_cores(p), c.runs) << c.text;
        for (const CoreRepetition& r : p.runs)
            EXPECT_EQ(r.serial, c.serial) << c.text;
    }
    // A master run: every core logical 1, then the master logical 0.
    const CorePlan m = plan_core_runs(facts("MASTER_CORE_ROUND", {0, 2}, 0));
    ASSERT_EQ(m.runs.size(), 2u);
    // The master is a core number, not an index: the second run takes the second active core,
    // which is 2. That core appears twice in the assignments, and its logical 0 entry has to come
    // last.
    EXPECT_EQ(m.runs[1].master, 2);
    EXPECT_EQ(m.runs[1].assignments, (std::vector<LogicalAssignment>{{0, 0, 1}, {0, 2, 1}, {0, 2, 0}}));
    EXPECT_FALSE(plan_core_runs(facts("", {0, 1})).recognised);
}

TEST(CorePlan, PhysicalCoresRunAsNamed)
{
    // The logical core count is 0 here, so the run's size and members come from the named physical
    // cores alone. Bit 53 in the plan's mode records that choice.
    CorePlanFacts f = facts("MULTI_CORE_ONCE", {0, 1, 2, 3}, 0);
    f.physical_core_numbers = {1, 3};
    const CorePlan p = plan_core_runs(f);
    EXPECT_EQ(device_cores(p), (std::vector<std::vector<int>>{{1, 3}}));
    EXPECT_TRUE(p.mode & B(53));
}

TEST(CorePlan, SingleCoreParaGivesTheDeviceAnEntry)
{
    CorePlanFacts f = facts("SINGLE_CORE_PARA", {0, 1});
    // Card 1 has no active cores in these facts. The plan must still hold an empty entry for it,
    // while card 0 keeps its cores.
    f.device = 1;
    const CorePlan p = plan_core_runs(f);
    ASSERT_EQ(p.runs.size(), 1u);
    EXPECT_EQ(p.runs[0].test_cores, (CardCores{{0, {0, 1}}, {1, {}}}));
}

TEST(CorePlan, VariableNumaHalves)
{
    // The last two rows differ only in FT_MODE: the same low cores and low logical numbers are
    // refused for a NUMA-only test and accepted for one that fits both kinds of card.
    struct Case {
        std::vector<int> active;
        std::vector<int> logical;
        unsigned long long ft_mode;
        bool ok_line;
        std::vector<LogicalAssignment> assigned;
    } cases[] = {
        // Low cores take the low logical numbers in order, high cores the high.
        {{0, 9, 10}, {10, 0, 9}, ANY_CARD, false, {{0, 0, 0}, {0, 9, 9}, {0, 10, 10}}},
        {{0, 1}, {0}, ANY_CARD, true, {}},                    // more cores than logical cores
        {{0, 1}, {0, 9}, ANY_CARD, true, {}},                 // low half runs out
        {{0, 1}, {0, 1}, B(48), true, {}},                    // NUMA-only test needs both halves
        {{0, 1}, {0, 1}, ANY_CARD, false, {{0, 0, 0}, {0, 1, 1}}},
    };
    for (const Case& c : cases) {
        CorePlanFacts f = facts("MULTI_CORE_VARIABLE", c.active);
        f.logical_core_numbers = c.logical;
        f.ft_mode = c.ft_mode;
        const CorePlan p = plan_core_runs(f);
        EXPECT_EQ(p.ok_line, c.ok_line);
        // A refused plan has no runs but still carries mode bit 16 and the spare sections flag,
        // which is why those two checks stand outside the branch.
        if (!c.ok_line) {
            ASSERT_EQ(p.runs.size(), 1u);
            EXPECT_EQ(p.runs[0].assignments, c.assigned);
        } else {
            EXPECT_TRUE(p.runs.empty());
        }
        EXPECT_TRUE(p.mode & B(16));
        // The logical cores beyond the card's stay unused on purpose.
        EXPECT_TRUE(p.spare_core_sections);
    }
}

// The core sections each mode's runs use, by the logical cores the runs give
// their cores; in a card pair the card that plays logical node 1 uses that
// node's sections, and a card the mode gives no logical cores keeps its own.
TEST(CoreSections, EachRunUsesTheSectionsOfItsCores)
{
    using Sections = std::set<CoreSection>;
    // The second argument gives, for each card, the logical node it plays and the logical cores
    // left over from before. It may stay empty for a single card, which then counts as node 0.
    auto used = [](const CorePlanFacts& f, std::map<int, CardBeforePlan> cards = {}) {
        return core_sections_used(plan_core_runs(f), std::move(cards));
    };
    EXPECT_EQ(used(facts("SINGLE_CORE_ONCE", {0, 1, 2, 3})), (Sections{{"L_NODE0", "L_CORE0"}}));
    // Two cores run one after the other, yet both play logical core 0, so the set holds a single
    // section.
    EXPECT_EQ(used(facts("SINGLE_CORE_SERI", {1, 2})), (Sections{{"L_NODE0", "L_CORE0"}}));
    EXPECT_EQ(used(facts("MASTER_CORE_ROUND", {0, 1, 2})), (Sections{{"L_NODE0", "L_CORE0"}, {"L_NODE0", "L_CORE1"}}));
    EXPECT_EQ(used(facts("MULTI_CORE_ROUND", {0, 1, 2, 3}, 2)),
              (Sections{{"L_NODE0", "L_CORE0"}, {"L_NODE0", "L_CORE1"}}));
    CorePlanFacts physical = facts("MULTI_CORE_ONCE", {0, 1, 2, 3}, 0);
    physical.physical_core_numbers = {1, 3};
    // Named cores use P_CORE sections under their own physical numbers, not renumbered from 0.
    EXPECT_EQ(used(physical), (Sections{{"L_NODE0", "P_CORE1"}, {"L_NODE0", "P_CORE3"}}));
    // A card pair: the mode acts on card 1; card 0 runs its cores as its
    // table, left by an earlier test, says.
    CorePlanFacts pair = facts("SINGLE_CORE_PARA", {0, 1});
    // Card 0's earlier table {3, 2} yields L_CORE3 and L_CORE2 under node 0. Card 1 plays node 1,
    // and the mode gives its one core logical number 0, hence L_CORE0 of L_NODE1.
    pair.device = 1;
    pair.active_cores = {{0, {0, 1}}, {1, {0}}};
    pair.test_cores = pair.active_cores;
    EXPECT_EQ(used(pair, {{0, {0, {3, 2}}}, {1, {1, {}}}}),
              (Sections{{"L_NODE0", "L_CORE2"}, {"L_NODE0", "L_CORE3"}, {"L_NODE1", "L_CORE0"}}));
}

TEST(CoreSections, UnusedSectionsInDocumentOrder)
{
    const YamlFile f = yaml_parse("L_NODE0: {L_CORE9: {}, P_TQMEM: {}, L_CORE0: {}, P_CORE2: {}}\n"
                                  "L_NODE1: {L_CORE0: {}}\n"
                                  "HOST: {UIO: []}\n",
                                  "t");
    // Sections are matched by node and core together: L_CORE0 is used under L_NODE0 but still
    // reported under L_NODE1. P_TQMEM and HOST are no core sections and stay out of the result.
    const auto unused = unused_core_sections(f[0], {{"L_NODE0", "L_CORE0"}});
    std::vector<CoreSection> names;
    for (const auto& u : unused)
        names.push_back(u.first);
    EXPECT_EQ(names,
              (std::vector<CoreSection>{{"L_NODE0", "L_CORE9"}, {"L_NODE0", "P_CORE2"}, {"L_NODE1", "L_CORE0"}}));
    EXPECT_EQ(unused.front().second->line(), 1);
}

// The card sections the runs use are those of the logical nodes their cards
// play, a card that runs no core included: every card of a single-card run
// plays node 0, the cards of a pair nodes 0 and 1.
TEST(NodeSections, EachCardOfTheRunsUsesItsNode)
{
    using Names = std::set<std::string>;
    auto used = [](const CorePlanFacts& f, const std::map<int, CardBeforePlan>& cards) {
        return node_sections_used(plan_core_runs(f), cards);
    };
    EXPECT_EQ(used(facts("SINGLE_CORE_ONCE", {0, 1}), {}), (Names{"L_NODE0"}));
    CorePlanFacts pair = facts("SINGLE_CORE_PARA", {0, 1});
    pair.device = 1;
    pair.active_cores = {{0, {0, 1}}, {1, {0}}};
    // Card 1 is left without a core to run, so its node can only enter the result through the card
    // table passed below.
    pair.test_cores = {{0, {0, 1}}, {1, {}}};
    EXPECT_EQ(used(pair, {{0, {0, {}}}, {1, {1, {}}}}), (Names{"L_NODE0", "L_NODE1"}));
    // Same plan, but card 1 now plays node 0 as well, so both cards share one section name.
    EXPECT_EQ(used(pair, {{0, {0, {}}}, {1, {0, {}}}}), (Names{"L_NODE0"}));
}

TEST(NodeSections, UnusedSectionsInDocumentOrder)
{
    const YamlFile f = yaml_parse("L_NODE2: {P_TQMEM: {}}\n"
                                  "L_NODE0: {L_CORE0: {}}\n"
                                  "HOST: {UIO: []}\n"
                                  "L_NODE1: {}\n",
                                  "t");
    // The result keeps the order of the document, L_NODE2 before L_NODE1, where a sorted container
    // would swap them. L_NODE1 is reported although it is empty, and HOST is not a node section.
    const auto unused = unused_node_sections(f[0], {"L_NODE0"});
    std::vector<std::string> names;
    for (const auto& u : unused)
        names.push_back(u.first);
    EXPECT_EQ(names, (std::vector<std::string>{"L_NODE2", "L_NODE1"}));
    EXPECT_EQ(unused.front().second->line(), 1);
}

}  // namespace
