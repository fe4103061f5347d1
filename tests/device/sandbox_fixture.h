// Test support: a sandbox of emulated cards below a temporary PXRUN_ROOT,
// built by tools/sandbox.
#pragma once

#include <ftw.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/emu_card.h"
#include "tests/support/run_program.h"

// Gives device tests a throwaway file tree under /tmp and points PXRUN_ROOT at it, so that the
// sandbox script run by make builds its cards there. A test calls make first, then reads files
// with slurp or opens nodes by node_path. Teardown releases idle cards before it deletes the tree.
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
        // Depth-first order empties a directory before remove reaches it, and FTW_PHYS deletes a
        // link itself instead of following it out of the root.
        nftw(root_.c_str(), [](const char* p, const struct stat*, int, struct FTW*) { return remove(p); }, 16,
             FTW_DEPTH | FTW_PHYS);
    }

    void make(const std::string& cards, const std::string& cores, const std::string& gib)
    {
        std::string out;
        ASSERT_EQ(run_program_collecting({sandbox_script(), cards, cores, gib}, &out), 0) << out;
    }

    std::string node_path(int slot) const { return root_ + "/dev/tqslot" + std::to_string(slot); }

    std::string root_;
};
