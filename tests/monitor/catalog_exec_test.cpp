// Catalog execution: grouping of test lines by FT file, option lines,
// exclude lists, signed FT files and the interrupt file between groups.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "ft_test_root.h"
#include "monitor/ft_catalog_groups.h"
#include "monitor/ft_shutdown.h"
#include "platform/orvsig/orvsig_container.h"

namespace {

using Groups = std::vector<CatalogGroup>;

TEST(CatalogGroups, ConsecutiveLinesOfOneFileShareAGroup)
{
    const Groups groups = group_catalog_lines({"FT00001_U001", "FT00001_U002", "FT00002_U001", "FT00001_U003"},
                                              {"FT00002.orv", "FT00001.orv"});
    const Groups expected = {{"FT00001.orv", {"FT00001_U001", "FT00001_U002"}},
                             {"FT00002.orv", {"FT00002_U001"}},
                             {"FT00001.orv", {"FT00001_U003"}}};
    EXPECT_EQ(groups, expected);
}

TEST(CatalogGroups, WildcardsAndMissingFiles)
{
    const std::vector<std::string> dir = {"FT00003.orv", "FT00001.orv", "FT00012.orv"};
    // A wildcard key: one group per matching file, in directory order.
    EXPECT_EQ(group_catalog_lines({"FT0000*_U001"}, dir),
              (Groups{{"FT00003.orv", {"FT0000*_U001"}}, {"FT00001.orv", {"FT0000*_U001"}}}));
    // A key without "_" is the whole line.
    EXPECT_EQ(group_catalog_lines({"FT00012"}, dir), (Groups{{"FT00012.orv", {"FT00012"}}}));
    // No FT file for the key: no group.
    EXPECT_TRUE(group_catalog_lines({"FT00009_U001"}, dir).empty());
    EXPECT_TRUE(group_catalog_lines({}, dir).empty());
}

TEST(CatalogGroups, FtFileNames)
{
    const struct {
        const char* name;
        bool ft;
    } cases[] = {{"FT00001.orv", true}, {"FT123456.orv", true}, {"FT0001.orv", false}, {"FT0000001.orv", false},
                 {"FT00001.yml", false}, {"FTabcde.orv", false}, {"XT00001.orv", false}, {"FT00001.orvx", false}};
    for (const auto& c : cases)
        EXPECT_EQ(is_ft_file_name(c.name), c.ft) << c.name;
}

TEST(CatalogGroups, ShuffleIsAPermutation)
{
    Groups groups;
    for (int i = 0; i < 20; ++i)
        groups.push_back({"FT" + std::to_string(10000 + i) + ".orv", {}});
    Groups shuffled = groups;
    shuffle_groups(shuffled);
    auto by_name = [](const CatalogGroup& a, const CatalogGroup& b) { return a.ft_file < b.ft_file; };
    std::sort(shuffled.begin(), shuffled.end(), by_name);
    EXPECT_EQ(shuffled, groups);
}

TEST(CatalogOptions, LineForms)
{
    const struct {
        const char* line;
        bool option;
        const char* name;
        bool valued;
        const char* value;
    } cases[] = {
        {"OPT:verbose\n", true, "verbose", false, ""},
        {"OPT: verbose\n", true, "verbose", false, ""},
        {"OPT:loop = 3\n", true, "loop", true, "3"},
        {"OPT:err_info_mode=EN", true, "err_info_mode", true, "EN"},
        {"OPT:loop=\n", false, "", false, ""},
        {"OPT:\n", false, "", false, ""},
        {"# OPT:verbose\n", false, "", false, ""},
        {"opt:verbose\n", false, "", false, ""},
        {"\n", false, "", false, ""},
    };
    for (const auto& c : cases) {
        std::string name, value;
        bool valued = false;
        ASSERT_EQ(parse_catalog_option(c.line, name, value, valued), c.option) << c.line;
        if (!c.option)
            continue;
        EXPECT_EQ(name, c.name) << c.line;
        EXPECT_EQ(valued, c.valued) << c.line;
        EXPECT_EQ(value, c.value) << c.line;
    }
}

class CatalogRun : public MonitorTest {
protected:
    void SetUp() override
    {
        MonitorTest::SetUp();
        FtStatus = 1;
        write_file(ft_int_file_path(0), "COMMAND=NOP\nWAIT_TM=20\n");
    }

    std::string catalog_path() { return ft_catalog_dir() + "test.cata"; }

    // An FT file of n test documents for any card, sealed as the catalog's
    // FT files are. Their core mode needs two cores, and the monitor's card
    // has one: each passes with its OK line without running on the card.
    void write_ft(const std::string& name, int n)
    {
        std::string yaml;
        for (int i = 1; i <= n; ++i)
            yaml += "- FT_NAME: " + name.substr(0, 7) + "_U00" + std::to_string(i) +
                    "\n  FT_MODE: 0003_0000_0000_0000\n  NODE_RUN_MODE: SINGLE_NODE_PARA\n"
                    "  CORE_RUN_MODE: MASTER_CORE_ONCE\n";
        write_file(ft_ft_dir() + name, orvsig::pack({{"TQ_CONFIG", yaml}}, 2847316059u));
    }
};

TEST_F(CatalogRun, OptionLinesSetTheMonitor)
{
    write_file(catalog_path(), "OPT: verbose\nOPT:kisim_log\nOPT:RANDOM\nOPT:err_abort\nOPT:pio_trans\n"
                               "OPT:loop=3\nOPT:quick_mode=0\nOPT:exclude_list=a/b\nOPT:err_info_mode=ET\n"
                               "OPT:verbose=1\nOPT:loop\nOPT:unknown\n#OPT:cache_bypass\nFT00001_U001\n");
    mon.analyze_catalog_option(catalog_path());
    EXPECT_EQ(mon.mode, (1ull << 50) | (1ull << 51) | (1ull << 15) | (1ull << 52) | (1ull << 31));
    EXPECT_EQ(mon.pio_trans, 1);
    EXPECT_EQ(mon.loop, 3u);
    EXPECT_EQ(mon.quick_mode, 0u);
    EXPECT_EQ(mon.exclude_list, "a/b");

    // A value the command line refuses leaves the option as it was.
    write_file(catalog_path(), "OPT:err_info_mode=XY\nOPT:loop=-1\nOPT:loop=2x\nOPT:quick_mode=x\n");
    mon.analyze_catalog_option(catalog_path());
    EXPECT_EQ(mon.mode & MODE_ERR_INFO_BITS, 1ull << 31);
    EXPECT_EQ(mon.loop, 3u);
    EXPECT_EQ(mon.quick_mode, 0u);
}

TEST_F(CatalogRun, ExcludeLists)
{
    const std::string first = root_ + "/first.ex";
    const std::string second = root_ + "/second.ex";
    write_file(first, "FT12_U7\nFT00001_U002\nnot a name\nFT3\n");
    write_file(second, "FT99999_U999\n");
    write_file(ft_default_ex_list_path(), "FT5_U5\n");
    std::list<std::string> names;
    // An absolute path is split at "/" like any list: its pieces are names
    // relative to the working directory.
    ASSERT_EQ(chdir(root_.c_str()), 0);
    ASSERT_EQ(mon.make_exclude_list(names, "first.ex/second.ex"), 1);
    EXPECT_EQ(names, (std::list<std::string>{"FT00012_U007", "FT00001_U002", "FT99999_U999", "FT00005_U005"}));

    EXPECT_EQ(mon.make_exclude_list(names, "missing.ex"), 0);
    EXPECT_NE(monitor_log().find("cannot open exclude_list \"missing.ex\" ...: No such file or directory\n"),
              std::string::npos);
    ASSERT_EQ(chdir("/"), 0);
}

TEST_F(CatalogRun, RunsEveryGroupWithTheFileParsedAhead)
{
    write_ft("FT00001.orv", 2);
    write_ft("FT00002.orv", 3);
    write_ft("FT00003.orv", 1);
    write_file(catalog_path(), "# three groups\nOPT:verbose\nFT00001_U001\nFT00002_U001\nFT00001_U002\n");
    EXPECT_EQ(mon.exec_catalog(catalog_path(), ""), 1);
    // Each group runs the one test its line selects.
    EXPECT_EQ(mon.ft_count, 1 + 1 + 1);
    EXPECT_EQ(mon.total_ft, 3);
    EXPECT_EQ(mon.parse_slot, -1);
    EXPECT_EQ(FtStatus.load(), 1);
    // A second pass runs the same again.
    EXPECT_EQ(mon.exec_catalog(catalog_path(), ""), 1);
    EXPECT_EQ(mon.ft_count, 3);
}

// The progress lines count the tests the lines select, the documents of an
// FT file once the pass reaches it, and a pass ends with every test done,
// also when its last FT file cannot be read.
TEST_F(CatalogRun, ProgressEndsWithEveryTestDone)
{
    write_ft("FT00001.orv", 2);
    write_file(ft_ft_dir() + "FT00002.orv", "not a container");
    write_file(catalog_path(), "FT00001_U00*\nFT00002_U001\n");
    testing::internal::CaptureStdout();
    mon.exec_catalog(catalog_path(), "");
    std::istringstream out(testing::internal::GetCapturedStdout());
    std::string progress;
    for (std::string line; std::getline(out, line);)
        if (line.rfind("PXR:Function Test running at tq0 : ", 0) == 0)
            progress += line.substr(35) + "\n";
    EXPECT_EQ(progress, "33% done 1/3.\n66% done 2/3.\n100% done 2/2.\n");
}

TEST_F(CatalogRun, NoTestLinesRunNothing)
{
    write_ft("FT00001.orv", 1);
    write_file(catalog_path(), "# nothing\nOPT:verbose\n");
    EXPECT_EQ(mon.exec_catalog(catalog_path(), ""), 0);
    EXPECT_EQ(mon.ft_count, 0);
}

TEST_F(CatalogRun, StopInTheInterruptFileEndsThePass)
{
    write_ft("FT00001.orv", 2);
    write_ft("FT00002.orv", 3);
    write_file(catalog_path(), "FT00001_U001\nFT00002_U001\n");
    write_file(ft_int_file_path(0), "WAIT_TM=20\nCOMMAND = STOP\n");
    EXPECT_EQ(mon.exec_catalog(catalog_path(), ""), -1);
    EXPECT_EQ(mon.ft_count, 1);     // the first file only

    // A missing interrupt file stops as well.
    ASSERT_EQ(unlink(ft_int_file_path(0).c_str()), 0);
    mon.ft_count = 0;
    EXPECT_EQ(mon.exec_catalog(catalog_path(), ""), -1);
}

// A signed file that cannot be unpacked, or unpacks to no test document,
// fails its group; the run goes on with the next.
TEST_F(CatalogRun, UnreadableSignedFilesFail)
{
    const struct {
        const char* what;
        std::string content;
    } cases[] = {
        {"not a container", "- FT_NAME: plain\n"},
        {"wrong key", orvsig::pack({{"TQ_CONFIG", "- FT_NAME: x\n"}}, 1)},
        {"other section", orvsig::pack({{"ATB", "- FT_NAME: x\n"}}, 2847316059u)},
        {"empty section", orvsig::pack({{"TQ_CONFIG", ""}}, 2847316059u)},
        {"only a comment", orvsig::pack({{"TQ_CONFIG", "# nothing\n"}}, 2847316059u)},
        {"only a document marker", orvsig::pack({{"TQ_CONFIG", "---\n"}}, 2847316059u)},
        {"an empty sequence", orvsig::pack({{"TQ_CONFIG", "[]\n"}}, 2847316059u)},
    };
    for (const auto& c : cases) {
        FtStatus = 1;
        write_file(ft_ft_dir() + "FT00001.orv", c.content);
        write_ft("FT00002.orv", 2);
        write_file(catalog_path(), "FT00001_U001\nFT00002_U001\n");
        mon.ft_count = 0;
        EXPECT_EQ(mon.exec_catalog(catalog_path(), ""), 1) << c.what;
        EXPECT_EQ(mon.ft_count, 1) << c.what;     // FT00002_U001
        EXPECT_EQ(FtStatus.load(), 0) << c.what;
    }
}

}  // namespace
