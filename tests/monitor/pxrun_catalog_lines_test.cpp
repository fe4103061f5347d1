// The test lines of a catalog as an editor may leave them, through pxrun.
#include <gtest/gtest.h>

#include <string>

#include "ft_test_root.h"
#include "pxrun_sandbox.h"

namespace {

// Blanks and tabs at the end of a test line, invisible in an editor, are no
// part of the test's name, with a newline or a carriage return and newline
// after them, in the single-card and in the card-pair pass.
TEST_F(Sandbox, TrailingBlanksOfATestLineAreNoPartOfTheName)
{
    sandbox("2", "0x1", "1");
    for (const char* ft : {"FT00001.orv", "FT00002.orv", "FT00003.orv", "FT60001.orv"})
        write_ft(ft);
    const std::string cata = catalog("FT00001_U001 \nFT00002_U001\t\nFT00003_U001 \r\nFT60001_U001 \t\n");
    EXPECT_EQ(finish(start({"-a", cata})), 0);
    const std::string out = output();
    EXPECT_EQ(out.find("[Error]"), std::string::npos) << out;
    EXPECT_NE(out.find("  TQ0: GOOD\n  TQ1: GOOD\n"), std::string::npos) << out;
    EXPECT_NE(out.find("  TQ0-1: GOOD\n"), std::string::npos) << out;
    for (const char* test : {"FT00001_U001", "FT00002_U001", "FT00003_U001"})
        EXPECT_EQ(count(card_log(0), "Node0." + std::string(test) + " <RESULT: OK >\n"), 1) << test << card_log(0);
}

}  // namespace
