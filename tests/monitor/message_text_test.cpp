// Texts of a file as messages quote them, and the hints for keys of any
// length.
#include <gtest/gtest.h>

#include <string>

#include "monitor/ft_known_keys.h"
#include "monitor/ft_message_text.h"

namespace {

TEST(MessageText, LongTextsAreCutWithTheirLength)
{
    const std::string limit(MESSAGE_TEXT_LIMIT, 'k');
    EXPECT_EQ(message_text(""), "");
    EXPECT_EQ(message_text("SRO5"), "SRO5");
    EXPECT_EQ(message_text(limit), limit);
    EXPECT_EQ(message_text(limit + "x"), limit + "... (201 bytes in all)");
    EXPECT_EQ(message_text(std::string(1000000, 'z')), std::string(200, 'z') + "... (1000000 bytes in all)");
}

// A cut never splits a character of several bytes: the one that would be
// split goes whole.
TEST(MessageText, CutsBetweenCharacters)
{
    const std::string three_bytes = "\xe3\x80\x80";     // an ideographic space
    const std::string text = std::string(MESSAGE_TEXT_LIMIT - 1, 'k') + three_bytes + "tail";
    EXPECT_EQ(message_text(text), std::string(MESSAGE_TEXT_LIMIT - 1, 'k') + "... (" +
                                      std::to_string(text.size()) + " bytes in all)");
}

// A key far longer than any known key is close to none: no hint is looked
// for (the distance to each known key costs the product of the lengths).
TEST(MessageText, NoHintForAKeyOfNoSaneLength)
{
    EXPECT_EQ(known_key_hint(KeyLevel::Node, std::string(1000000, 'X')), "");
    EXPECT_EQ(known_key_hint(KeyLevel::Node, "P_TQMEN" + std::string(100, ' ')), "");
    EXPECT_EQ(known_key_hint(KeyLevel::Node, "P_TQMEN"), "did you mean \"P_TQMEM\"?");
}

}  // namespace
