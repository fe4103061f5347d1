// Test support: a sandbox of emulated cards below a temporary PXRUN_ROOT,
// built by tools/sandbox.
#pragma once

#include <ftw.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/emu_card.h"

extern char** environ;

// Runs a program without a shell; its exit status, or -1.
inline int sandbox_run(const std::vector<std::string>& args, std::string* output = nullptr)
{
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    int fds[2];
    if (pipe(fds) != 0)
        return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDERR_FILENO);
    pid_t pid;
    const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    std::string text;
    char buf[1024];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof buf)) > 0)
        text.append(buf, size_t(n));
    close(fds[0]);
    if (output)
        *output = text;
    if (rc != 0)
        return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

inline std::string sandbox_script()
{
    return std::string(PXRUN_SOURCE_DIR) + "/tools/sandbox";
}

inline std::string slurp(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// A fresh root per test; cards built with `make(cards, cores, gib)`.
class SandboxTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/pxrun-sandbox-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root_ = tmpl;
        setenv("PXRUN_ROOT", root_.c_str(), 1);
    }

    void TearDown() override
    {
        emu_cards_release_idle();
        unsetenv("PXRUN_ROOT");
        nftw(root_.c_str(), [](const char* p, const struct stat*, int, struct FTW*) { return remove(p); }, 16,
             FTW_DEPTH | FTW_PHYS);
    }

    void make(const std::string& cards, const std::string& cores, const std::string& gib)
    {
        std::string out;
        ASSERT_EQ(sandbox_run({sandbox_script(), cards, cores, gib}, &out), 0) << out;
    }

    std::string node_path(int slot) const { return root_ + "/dev/tqslot" + std::to_string(slot); }

    std::string root_;
};
