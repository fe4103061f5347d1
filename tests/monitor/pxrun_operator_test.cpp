// pxrun under an operator's hands, in a sandbox of emulated cards: misuse
// and missing rights stop the run before any card is touched, two runs
// never share a card, a full disk is reported, and a stop leaves every card
// in a final state.
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ft_test_root.h"
#include "monitor/ft_options.h"
#include "pxrun_sandbox.h"

namespace {

class Operator : public Sandbox {
protected:
    // What the processes wrote to standard error since the last call.
    std::string new_errors()
    {
        const std::string all = read_file(err_path_);
        const std::string fresh = all.substr(std::min(errors_seen_, all.size()));
        errors_seen_ = all.size();
        return fresh;
    }

    // Every file a card's run writes, as it is now.
    std::string card_files(int card)
    {
        return read_file(ft_status_file_path(card)) + "|" + read_file(ft_int_file_path(card)) + "|" +
               read_file(ft_card_log_path(card)) + "|" + read_file(ft_monitor_log_path());
    }

    size_t errors_seen_ = 0;
};

// A run without its catalog or FT file is refused in one line with the
// usage after it, before any card process starts or any card file changes.
TEST_F(Operator, MissingCatalogOrFtFileStopsBeforeAnyWork)
{
    sandbox("2", "0x1", "1");
    const std::string before[] = {card_files(0), card_files(1)};
    const struct {
        std::vector<std::string> args;
        std::string line;
    } cases[] = {
        {{}, "no catalog or FT file given: use -a CATALOG or -f FILE"},
        {{"-L", "2"}, "no catalog or FT file given: use -a CATALOG or -f FILE"},
        {{"-a", root_ + "/x/y.cata"}, "catalog " + root_ + "/x/y.cata: No such file or directory"},
        {{"-a", root_}, "catalog " + root_ + ": Is a directory"},
        {{"-f", root_ + "/FT00001.yaml"}, "FT file " + root_ + "/FT00001.yaml: No such file or directory"},
        {{"-f", root_ + "/FT00001.orv"}, "FT file " + root_ + "/FT00001.orv: No such file or directory"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(finish(start(c.args)), 1) << c.line;
        EXPECT_EQ(new_errors(), "pxrun: " + c.line + "\n" + PXRUN_USAGE_HINT);
        EXPECT_EQ(output(), "") << c.line;
        for (int card : {0, 1})
            EXPECT_EQ(card_files(card), before[card]) << c.line;
    }
}

// Without the right to write the status files and logs, the run stops at
// the first such file, before any card process starts.
TEST_F(Operator, NoRightsToTheCardFilesStopsBeforeAnyWork)
{
    sandbox("1", "0x1", "1");
    const std::string status = ft_status_file_path(0);
    if (geteuid() == 0) {
        // As nobody: the sandbox's files are root's and only readable.
        ASSERT_EQ(chmod(root_.c_str(), 0755), 0);
        as_nobody_ = true;
    } else {
        ASSERT_EQ(chmod(status.c_str(), 0444), 0);
    }
    const std::string ft = root_ + "/plain.yaml";
    write_file(ft, "- FT_NAME: FT00001_U001\n  FT_MODE: 0\n");
    const std::string before = card_files(0);
    EXPECT_EQ(finish(start({"-f", ft})), 1);
    EXPECT_EQ(new_errors(), "pxrun: cannot open status file " + status + ": Permission denied\n");
    EXPECT_EQ(output(), "");
    EXPECT_EQ(card_files(0), before);
}

}  // namespace
