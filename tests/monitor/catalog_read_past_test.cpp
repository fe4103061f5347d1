// The catalog lines that look meant as test or option lines but are read
// past, and why; every other line is taken or is a comment.
#include <gtest/gtest.h>

#include <string>

#include "monitor/ft_catalog_groups.h"

namespace {

// Feeds single catalog lines to catalog_line_read_past and compares the text it returns, word for
// word, with the reason in the same row. The rows need no catalog file and no monitor, and none
// depends on another, so they can be added or reordered freely. Rewording a message means changing
// its rows here too.
TEST(CatalogLinesReadPast, Table)
{
    // Shared by the rows with a blank or tab before "FT" and those starting with a small "f"; "a
    // note" resembles no test line and so gives no reason.
    const std::string test_line = "a test line begins with a capital \"F\" in its first column";
    const struct {
        const char* line;
        std::string reason;     // empty: taken, or a comment
    } cases[] = {
        {"FT00010_U000\n", ""},
        {"FT0001*\n", ""},
        {"# FT00010_U000\n", ""},
        {"\n", ""},
        {" \t\r\n", ""},
        {"a note\n", ""},
        {"OPT:verbose\n", ""},
        {"OPT: loop = 3\n", ""},
        {"OPT:err_info_mode=EN\n", ""},
        {" FT00010_U000\n", test_line},
        {"\tFT00010_U000\n", test_line},
        {"ft00010_u000\n", test_line},
        {"fT00010_U000", test_line},
        {"opt:verbose\n", "an option line begins with \"OPT:\" in capitals"},
        {"Opt:loop=3\n", "an option line begins with \"OPT:\" in capitals"},
        {"OPT:exclude_lsit=skip.lst\n", "exclude_lsit is no catalog option"},
        {"OPT:Verbose\n", "Verbose is no catalog option"},
        {"OPT:verbose=1\n", "verbose takes no value"},
        {"OPT:loop\n", "loop needs a value: OPT:loop=<value>"},
        {"OPT:loop=\n", "no value follows \"=\""},
        {"OPT:\n", "no option name follows \"OPT:\""},
        {"OPT:=3\n", "no option name follows \"OPT:\""},
        {"OPT:loop=4294967295\n", ""},
        {"OPT:quick_mode=0\n", ""},
        {"OPT:exclude_list=-1\n", ""},
        {"OPT:loop=-1\n", "loop needs a decimal number up to 4294967295, not \"-1\""},
        {"OPT:loop=2x\n", "loop needs a decimal number up to 4294967295, not \"2x\""},
        {"OPT:loop=4294967296\n", "loop needs a decimal number up to 4294967295, not \"4294967296\""},
        {"OPT:quick_mode=x\n", "quick_mode needs a decimal number up to 4294967295, not \"x\""},
        {"OPT:err_info_mode=et\n", "err_info_mode needs ES, ED, ET or EN, not \"et\""},
        {"OPT:err_info_mode=XX\n", "err_info_mode needs ES, ED, ET or EN, not \"XX\""},
        {"OPT:exclude-list=a\n",
         "an option is written OPT:name or OPT:name=value, the name of letters and \"_\" only"},
    };
    // EXPECT_EQ lets the remaining rows run after a mismatch. The rows pin the numeric limit from
    // both sides: loop=4294967295 gives an empty reason, 4294967296 is reported, and the quoted
    // value leaves out the line's newline.
    for (const auto& c : cases)
        EXPECT_EQ(catalog_line_read_past(c.line), c.reason) << c.line;
}

}  // namespace
