// The progress lines of a run: the tests done against the tests it selects.
#include <cstdio>

#include "monitor/ft_mon.h"
#include "monitor/ft_util.h"

void FT_Monitor::begin_progress(int32_t line_selections)
{
    total_ft = line_selections;
    ft_count = 0;
    ft_count2 = 0;
    total_shown = 0;
}

void FT_Monitor::recount_file_tests(int32_t lines, int32_t selected)
{
    total_ft += selected - lines;
}

// A line for the first tests only once a tenth of them is done, then about
// every tenth, and always for the last.
void FT_Monitor::count_test_done()
{
    ++ft_count;
    // More tests than counted never read as more than all.
    if (ft_count > total_ft)
        total_ft = ft_count;
    const bool quiet = ft_count - ft_count2 < total_ft / 10 && ft_count < total_ft;
    if (!quiet)
        print_progress();
}

void FT_Monitor::end_progress()
{
    if (ft_count > 0 && (ft_count2 != ft_count || total_shown != total_ft))
        print_progress();
}

// One line per card of the process: a card-pair process does each test on
// both cards.
void FT_Monitor::print_progress()
{
    ft_count2 = ft_count;
    total_shown = total_ft;
    const int percent = static_cast<int>(100.0f * static_cast<float>(ft_count) / static_cast<float>(total_ft));
    for (const auto& entry : active_cores)
        std::printf("PXR:Function Test running at tq%d : %d%% done %d/%d.\n", entry.first, percent, ft_count, total_ft);
    Util::flush_stdout();
}
