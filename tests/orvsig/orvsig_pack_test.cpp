// The packing tool orvsig_pack, run as a user runs it: a plain file sealed
// as the section the monitor opens FT files with, several named sections
// under a key of one's own, and command lines it refuses.
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "platform/orvsig/orvsig.h"
#include "tests/support/run_program.h"

namespace {

constexpr unsigned MONITOR_KEY = 2847316059u;

class OrvsigPack : public ::testing::Test {
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/orvsig-pack-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
    }
    void TearDown() override { run_program_collecting({"rm", "-rf", "--", dir_}); }

    static int pack(std::vector<std::string> args)
    {
        args.insert(args.begin(), ORVSIG_PACK_BIN);
        return run_program_collecting(args);
    }

    std::string file(const std::string& name, const std::string& text)
    {
        const std::string path = dir_ + "/" + name;
        std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
        return path;
    }

    // A section of a sealed file as the monitor unpacks it; nothing when
    // the file, the section or the key does not give it.
    static std::optional<std::string> unpack(const std::string& path, const char* section, unsigned key)
    {
        const long long n = orvsig_off_memsize(section, path.c_str());
        if (n < 0)
            return std::nullopt;
        std::string buffer(static_cast<size_t>(n), '\0');
        if (orvsig_off2mem(key, section, path.c_str(), buffer.data()) == -1)
            return std::nullopt;
        return buffer;
    }

    std::string dir_;
};

TEST_F(OrvsigPack, PlainFileBecomesTheSectionTheMonitorOpens)
{
    const std::string yaml = "- FT_NAME: FT00001_U001\n  FT_MODE: 0\n";
    const std::string sealed = dir_ + "/FT00001.orv";
    ASSERT_EQ(pack({sealed, file("FT00001.yaml", yaml)}), 0);
    EXPECT_EQ(unpack(sealed, "TQ_CONFIG", MONITOR_KEY), yaml);
    EXPECT_EQ(unpack(sealed, "TQ_CONFIG", MONITOR_KEY + 1), std::nullopt);

    // Packing again replaces the file.
    ASSERT_EQ(pack({sealed, file("empty.yaml", "")}), 0);
    EXPECT_EQ(unpack(sealed, "TQ_CONFIG", MONITOR_KEY), "");
}

TEST_F(OrvsigPack, NamedSectionsUnderAKeyOfOnesOwn)
{
    std::string binary;
    for (int i = 0; i < 300; ++i)
        binary += static_cast<char>(i);
    const std::string a = file("a.yaml", "first\n");
    const std::string b = file("b.bin", binary);
    const struct {
        const char* key_text;
        unsigned key;
    } keys[] = {{"0x10", 16u}, {"4294967295", 0xFFFFFFFFu}};
    for (const auto& [key_text, key] : keys) {
        const std::string sealed = dir_ + "/sections.orv";
        ASSERT_EQ(pack({"-k", key_text, sealed, "ATB=" + a, "TQ_CONFIG=" + b}), 0) << key_text;
        EXPECT_EQ(unpack(sealed, "ATB", key), "first\n") << key_text;
        EXPECT_EQ(unpack(sealed, "TQ_CONFIG", key), binary) << key_text;
        EXPECT_EQ(unpack(sealed, "TQ_CONFIG", MONITOR_KEY), std::nullopt) << key_text;
    }
}

TEST_F(OrvsigPack, CommandLinesItRefuses)
{
    const std::string in = file("in.yaml", "x: 1\n");
    const std::string out = dir_ + "/out.orv";
    const struct {
        std::vector<std::string> args;
        int status;
    } cases[] = {
        {{}, 2},
        {{out}, 2},
        {{"-k", "0x100000000", out, in}, 2},      // more than 32 bits
        {{"-k", "12z", out, in}, 2},
        {{"-k", "", out, in}, 2},
        {{out, in, in}, 2},                       // several files need section names
        {{out, "=" + in}, 2},                     // an empty section name
        {{out, std::string(256, 'S') + "=" + in}, 2},
        {{out, dir_ + "/missing.yaml"}, 1},
        {{dir_ + "/no/such/dir/out.orv", in}, 1},
    };
    for (const auto& c : cases) {
        std::string line;
        for (const std::string& a : c.args)
            line += a + " ";
        EXPECT_EQ(pack(c.args), c.status) << line;
        EXPECT_NE(access(out.c_str(), F_OK), 0) << line << ": nothing is written";
    }
}

}  // namespace
