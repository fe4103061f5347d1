#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "ft_test_root.h"

namespace {

// The main thread and the shutdown sweeper update the same file: no update
// may be lost.
TEST_F(MonitorTest, ConcurrentStatusUpdatesAreNotLost)
{
    const std::string path = ft_status_file_path(0);
    std::string initial;
    for (int t = 0; t < 4; ++t)
        initial += "K" + std::to_string(t) + "=0\n";
    write_file(path, initial);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int i = 1; i <= 50; ++i)
                Util::update_status_file(path, "K" + std::to_string(t), std::to_string(i));
        });
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(read_file(path), "K0=50\nK1=50\nK2=50\nK3=50\n");
}

}  // namespace
