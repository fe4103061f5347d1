// The small rules the test runs share: trace-file names, the poll count
// and the PCI address handed to setpci.
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "monitor/ft_run_common.h"

namespace {

TEST(RunCommon, TraceFileNamesStayInTheWorkingDirectory)
{
    struct {
        const char* test;
        int core, card;
        const char* name;
    } cases[] = {
        {"FT00010_U000", 0, 0, "FT00010_U000_c0_n0.log"},
        {"FT00010_U000", 17, 7, "FT00010_U000_c17_n7.log"},
        {"../../etc/x", 1, 0, ".._.._etc_x_c1_n0.log"},
        {"/abs", 0, 1, "_abs_c0_n1.log"},
    };
    for (const auto& c : cases) {
        const std::string name = trace_file_name(c.test, c.core, c.card);
        EXPECT_EQ(name, c.name);
        EXPECT_EQ(name.find('/'), std::string::npos);
    }
    // A long name is kept whole rather than cut to a name of another test.
    const std::string long_name(150, 'F');
    EXPECT_EQ(trace_file_name(long_name, 0, 0), long_name + "_c0_n0.log");
}

TEST(RunCommon, PollCountOfWaitAndInterval)
{
    EXPECT_EQ(poll_count(120, 500), 240000u);
    EXPECT_EQ(poll_count(0, 500), 0u);
    EXPECT_EQ(poll_count(1, 0), 1000000u);   // an interval of 0 counts as 1 us
    EXPECT_EQ(poll_count(7, 3), 2333333u);    // the quotient, rounded down
    // Counts beyond 32 bits stay whole: 5000 s in 1 us steps is 5e9 polls,
    // not the 705,032,704 that a 32-bit count would leave (12 minutes).
    EXPECT_EQ(poll_count(5000, 1), 5000000000ull);
    EXPECT_EQ(poll_count(4295, 1), 4295000000ull);
    // A wait too long to count in microseconds gives the most polls there
    // are, never a product that wrapped round to a short wait.
    const uint64_t longest = UINT64_MAX / 1000000;
    EXPECT_EQ(poll_count(longest, 1), longest * 1000000);
    EXPECT_EQ(poll_count(longest + 1, 1), UINT64_MAX);
    EXPECT_EQ(poll_count(UINT64_MAX, 500), UINT64_MAX / 500);
}

TEST(RunCommon, SetpciTakesOnlyAPciAddress)
{
    for (const char* good : {"0000:03:00.0", "03:00.1", "ab:cd.e"})
        EXPECT_TRUE(valid_slot_text(good)) << good;
    for (const char* bad : {"", "03:00.0; reboot", "$(id)", "03 00", "-s", "0000:03:00.0\n", "x"})
        EXPECT_FALSE(valid_slot_text(bad)) << bad;
    EXPECT_FALSE(valid_slot_text(std::string(33, '0')));
}

}  // namespace
