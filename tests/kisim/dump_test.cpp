// State dumps: the four files of a small card against golden files, the
// sections of an empty card, and what is written when files cannot be.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "kisim/ki_dump.h"
#include "kisim/ki_node.h"
#include "tests/kisim/dump_card.h"
#include "tests/kisim/golden.h"

namespace fs = std::filesystem;

namespace {

// Gives each test an empty directory of its own, so a check such as is_empty sees just what that
// test's dump wrote.
class DumpTest : public ::testing::Test {
protected:
    fs::path dir_;

    void SetUp() override
    {
        // mkdtemp replaces the X's in place, so the template has to be a writable array and not a
        // pointer to a literal.
        char tmpl[] = "/tmp/kisim-dump-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Runs dump_yaml and returns what it printed on standard output.
    static std::string dump(Node& card, const std::string& prefix, int core = 0)
    {
        // GoogleTest allows one stdout capture at a time, so every start here is paired with the
        // GetCapturedStdout below, even when the caller ignores the text.
        testing::internal::CaptureStdout();
        card.dump_yaml(prefix.c_str(), core);
        return testing::internal::GetCapturedStdout();
    }
};

// What a section writer puts into a file.
std::string section(const std::function<void(FILE*)>& write)
{
    char* buf = nullptr;
    size_t len = 0;
    FILE* f = open_memstream(&buf, &len);
    write(f);
    // The stream sets buf and len for good only when it is flushed or closed, so the copy comes
    // after this. The buffer is malloc memory that the caller must free.
    std::fclose(f);
    std::string s(buf, len);
    std::free(buf);
    return s;
}

TEST_F(DumpTest, SmallCardMatchesTheGoldenFiles)
{
    auto card = make_dump_card();
    // The dump does not create directories: with a missing one it writes nothing, as a later test
    // shows.
    fs::create_directories(dir_ / "out");
    EXPECT_EQ(dump(*card, (dir_ / "out" / "run1").string()), "run1\n");

    for (const char* file : {"run1.yaml", "run1_atb.yaml", "run1_dmaatb.yaml", "run1_pciatb.yaml"}) {
        SCOPED_TRACE(file);
        // read_golden expands the "@@" lines first, so both sides are full text, and an empty
        // difference means equal bytes.
        EXPECT_EQ(first_difference(read_file((dir_ / "out" / file).string()),
                                   read_golden(std::string("dump/") + file)),
                  "");
    }
}

TEST_F(DumpTest, EmptyCardSections)
{
    Node card(1, "Exp", 0, 0);
    Core& core = *card.cores[0];
    const std::string path = (dir_ / "table.yaml").string();
    // The rows hold functions, so each dump runs in the loop, in table order. The ATB and DMAATB
    // rows share one path: the empty text expected last also shows that the ATB text written
    // before it is replaced.
    const struct {
        const char* what;
        std::function<std::string()> text;
        std::string expected;
    } cases[] = {
        {"memory: the two header lines only",
         [&] { return section([&](FILE* f) { card.dump_memory("", f); }); },
         "\n      P_TQMEM:\n          INIT:\n"},
        {"ATB: directory 0 although its word is 0",
         [&] { return core.dump_atb(path.c_str()), read_file(path); },
         "00 :\n  DATA: 0000000000000000\n  PSPT: \n"},
        {"DMAATB: no directory", [&] { return card.dump_dmaatb(path.c_str()), read_file(path); },
         ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.text(), c.expected) << c.what;
}

TEST(DumpSections, CoreRegistersWithoutVectorsEndAtSR63)
{
    Node card(1, "Exp", 0, 0);
    card.cores[0]->user_pre->SR[63] = 0x63;
    // With 1 as the last argument no vector register lines follow: 1 + 21 + 8 + 4 + 64 = 98 lines.
    const std::string text = section([&](FILE* f) { card.cores[0]->dump_core_svr("", f, 1); });
    // USRCC, 21 PMCs, PSW..PMMR (8), 4 PMCRs, 64 SRs.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 98);
    EXPECT_TRUE(text.starts_with("            USRCC: 0000000000000000 \n"));
    EXPECT_TRUE(text.ends_with("            SR63: 0000000000000063 \n"));
}

TEST(DumpFileName, PartAfterTheLastSeparator)
{
    const struct {
        const char* path;
        const char* name;
    } cases[] = {
        {"run1", "run1"},
        {"out/run1", "run1"},
        {"/a/b/snap3", "snap3"},
        {"C:\\dumps\\run1", "run1"},
        {"a\\b/c", "b/c"},    // a backslash takes precedence over a slash
        {"out/", ""},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GetFileName(c.path), c.name) << c.path;
}

TEST_F(DumpTest, NothingWhenTheMainFileCannotBeCreated)
{
    auto card = make_dump_card();
    // The name is printed even though no file results, so this output is no sign of success.
    EXPECT_EQ(dump(*card, (dir_ / "missing" / "run1").string()), "run1\n");
    EXPECT_TRUE(fs::is_empty(dir_));
}

TEST_F(DumpTest, NothingForACoreTheCardDoesNotHave)
{
    auto card = make_dump_card();
    // The card has one core, so 0 is the sole valid index and 1 is the first one past the end.
    for (int core : {1, -1, 18}) {
        dump(*card, (dir_ / "run1").string(), core);
        EXPECT_TRUE(fs::is_empty(dir_)) << core;
    }
}

TEST_F(DumpTest, ACompanionThatCannotBeCreatedIsSkipped)
{
    auto card = make_dump_card();
    // Opening a directory for writing fails, which blocks this one file. The main file must still
    // equal its usual golden text, so it does not change when a companion is skipped.
    fs::create_directories(dir_ / "run1_atb.yaml");   // a directory in the way
    dump(*card, (dir_ / "run1").string());
    EXPECT_TRUE(fs::is_directory(dir_ / "run1_atb.yaml"));
    for (const char* file : {"run1.yaml", "run1_dmaatb.yaml", "run1_pciatb.yaml"})
        EXPECT_EQ(first_difference(read_file((dir_ / file).string()),
                                   read_golden(std::string("dump/") + file)),
                  "")
            << file;
}

TEST_F(DumpTest, LongPrefixesAreNotCut)
{
    Node card(1, "Exp", 0, 0);
    // Directory and name each stay below the usual 255-byte limit for one path component, but
    // together they pass 256: 22 + 1 + 150 + 1 + 120 = 294 characters before the suffix.
    const fs::path deep = dir_ / std::string(150, 'd');
    fs::create_directories(deep);
    const std::string name(120, 'n');
    EXPECT_EQ(dump(card, (deep / name).string()), name + "\n");
    for (const char* suffix : {".yaml", "_atb.yaml", "_dmaatb.yaml", "_pciatb.yaml"})
        EXPECT_TRUE(fs::exists(deep / (name + suffix))) << suffix;
    // The main file refers to its companions by bare file name, without the directory, and that
    // name must be whole too.
    EXPECT_NE(read_file((deep / (name + ".yaml")).string()).find("- " + name + "_atb.yaml\n"),
              std::string::npos);
}

}  // namespace
