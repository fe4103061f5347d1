// The process driver's pure parts: the pair order, the wave schedule for 2
// to 8 cards, and the state read from a card's status file.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "ft_test_root.h"
#include "monitor/ft_driver.h"

namespace {

using Waves = std::vector<std::vector<int>>;

TEST(Driver, PairsComeInColexicographicOrder)
{
    std::vector<int> codes;
    foreach_comb(8, 2, [&](const int* p) { codes.push_back(p[0] * 10 + p[1]); });
    ASSERT_EQ(codes.size(), 28u);
    const std::vector<int> head = {1, 2, 12, 3, 13, 23, 4, 14, 24, 34};
    EXPECT_EQ(std::vector<int>(codes.begin(), codes.begin() + 10), head);
    EXPECT_EQ(codes[26], 57);
    EXPECT_EQ(codes[27], 67);
    // Colexicographic: by the larger member, then by the smaller.
    for (size_t i = 1; i < codes.size(); ++i)
        EXPECT_LT(codes[i - 1] % 10 * 10 + codes[i - 1] / 10, codes[i] % 10 * 10 + codes[i] / 10);

    std::vector<std::vector<int>> triples;
    foreach_comb(4, 3, [&](const int* p) { triples.push_back({p[0], p[1], p[2]}); });
    EXPECT_EQ(triples, (std::vector<std::vector<int>>{{0, 1, 2}, {0, 1, 3}, {0, 2, 3}, {1, 2, 3}}));
}

TEST(Driver, WavesOfTheNamedCardSets)
{
    EXPECT_EQ(plan_waves({0, 1, 2, 3}), (Waves{{1, 23}, {2, 13}, {12, 3}}));
    EXPECT_EQ(plan_waves({1, 3}), (Waves{{13}}));
    EXPECT_TRUE(plan_waves({5}).empty());
    EXPECT_TRUE(plan_waves({}).empty());
    const Waves all = plan_waves({0, 1, 2, 3, 4, 5, 6, 7});
    ASSERT_EQ(all.size(), 7u);
    EXPECT_EQ(all.front(), (std::vector<int>{1, 23, 45, 67}));
    EXPECT_EQ(all.back(), (std::vector<int>{34, 25, 16, 7}));
}

// For every set of 2 to 8 of the 8 slots: each pair of present cards runs
// exactly once, no card twice in a wave, and no wave could have taken a
// pending pair of free cards (it is filled greedily in pair order).
TEST(Driver, WavesForEveryCardSet)
{
    std::vector<int> order;
    foreach_comb(8, 2, [&](const int* p) { order.push_back(p[0] * 10 + p[1]); });
    for (unsigned set = 0; set < 256; ++set) {
        std::vector<int> cards;
        for (int c = 0; c < 8; ++c)
            if (set & (1u << c))
                cards.push_back(c);
        if (cards.size() < 2)
            continue;
        const Waves waves = plan_waves(cards);
        std::set<int> seen;
        std::set<int> pending;
        for (size_t i = 0; i < cards.size(); ++i)
            for (size_t j = i + 1; j < cards.size(); ++j)
                pending.insert(cards[i] * 10 + cards[j]);
        const size_t pairs = pending.size();
        for (const auto& wave : waves) {
            bool busy[8] = {};
            for (int code : wave) {
                ASSERT_TRUE(pending.count(code)) << set << " " << code;
                ASSERT_FALSE(busy[code / 10] || busy[code % 10]) << set;
                busy[code / 10] = busy[code % 10] = true;
            }
            for (int code : wave)
                pending.erase(code);
            for (int code : pending)
                ASSERT_TRUE(busy[code / 10] || busy[code % 10]) << "wave left out pair " << code << " of set " << set;
            seen.insert(wave.begin(), wave.end());
        }
        EXPECT_TRUE(pending.empty()) << set;
        EXPECT_EQ(seen.size(), pairs) << set;
        // An odd number n of cards needs n waves, an even one n - 1 at least.
        const size_t n = cards.size();
        EXPECT_GE(waves.size(), n % 2 ? n : n - 1) << set;
    }
}

TEST(Driver, CommandTextSplitsIntoArguments)
{
    char text[] = "-a cat.cata -n 1";
    char* slots[8] = {};
    ASSERT_EQ(split_command_text(text, slots, 6), 5);
    EXPECT_EQ(slots[0], nullptr);
    EXPECT_STREQ(slots[1], "-a");
    EXPECT_STREQ(slots[4], "1");
    char longer[] = "a b c d";
    EXPECT_EQ(split_command_text(longer, slots, 2), 3);     // cut after two words
    EXPECT_STREQ(slots[2], "b");
}

class StatusState : public MonitorTest {};

TEST_F(StatusState, StateOfTheStatusFile)
{
    const struct {
        const char* file;
        const char* state;
    } cases[] = {
        {"PID=1\nSTATE=GOOD\nEN_TIME=x\n", "GOOD\n"},
        {"STATE = RUN\nSTATE=ERROR\n", "ERROR\n"},        // the last line wins
        {"STATE\t=\tGO OD\n", "GOOD\n"},
        {"STATE=ABCDEFGHIJKL\n", "ABCDEFGHI"},            // cut to 9 characters
        {"STATE=\n", "\n"},
        {"PID=1\n", ""},
        {"STATE=GOOD", "GOOD"},
        {"\n=x\nSTATEX=RUN\n", ""},
    };
    for (const auto& c : cases) {
        write_file(ft_status_file_path(3), c.file);
        EXPECT_EQ(check_result(3), std::optional<std::string>(c.state)) << c.file;
    }
    testing::internal::CaptureStdout();
    EXPECT_EQ(check_result(4), std::nullopt);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("cannot open status file"), std::string::npos);
}

}  // namespace
