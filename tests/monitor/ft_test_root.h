// Test support: a temporary PXRUN_ROOT holding the monitor's directories,
// file helpers, and the group that the monitor gives its files.
#pragma once

#include <ftw.h>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "monitor/ft_mon.h"
#include "monitor/ft_paths.h"
#include "monitor/ft_util.h"
#include "tests/support/run_program.h"

inline std::string read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// How often what stands in text.
inline int count(const std::string& text, const std::string& what)
{
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

inline void write_file(const std::string& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

inline bool file_exists(const std::string& path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

// The group of the monitor's files exists (created here when running as
// root); false when it does not and cannot be created.
inline bool ensure_file_group()
{
    if (getgrnam("roruzez") != nullptr)
        return true;
    if (geteuid() != 0)
        return false;
    run_program({"groupadd", "-f", "roruzez"});
    return getgrnam("roruzez") != nullptr;
}

// Every test of the monitor runs below a root of its own, so that nothing
// it does reaches the host's fixed paths.
class MonitorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/pxrun-test-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root_ = tmpl;
        setenv("PXRUN_ROOT", root_.c_str(), 1);
        for (const char* dir : {"/var/opt/orv/tq3/td/ft/result", "/var/opt/orv/tq3/td/ft/catalog",
                                "/var/opt/orv/tq3/td/ft/FTs", "/var/opt/orv/tq3/td/ft/int",
                                "/var/opt/orv/tq3/zar/td", "/opt/orv/tq3/td/ft", "/proc/sys/vm"})
            ASSERT_EQ(run_program({"mkdir", "-p", root_ + dir}), 0);
        group_ = ensure_file_group();
        util = mon.util;
    }

    void TearDown() override
    {
        unsetenv("PXRUN_ROOT");
        nftw(root_.c_str(), [](const char* p, const struct stat*, int, struct FTW*) { return remove(p); }, 16,
             FTW_DEPTH | FTW_PHYS);
    }

    // The monitor log lines written so far.
    std::string monitor_log() { return read_file(ft_monitor_log_path()); }

    std::string root_;
    bool group_ = false;
    FT_Monitor mon;
    Util* util = nullptr;
};
