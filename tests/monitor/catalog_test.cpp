#include <fnmatch.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <random>
#include <sstream>
#include <string>

#include "ft_test_root.h"

namespace {

TEST(StrMatch, Table)
{
    const struct {
        const char* pattern;
        const char* text;
        int match;
    } cases[] = {
        {"*U002", "FT00001_U002", 1}, {"FT0000?_U002", "FT00001_U002", 1}, {"", "", 1},
        {"", "a", 0},                 {"*", "", 1},                         {"?", "", 0},
        {"ab", "abc", 0},             {"abc", "ab", 0},                     {"a*c", "abbbc", 1},
        {"a*c", "abbbd", 0},          {"*.orv", "FT00001.orv", 1},          {"*.orv", "FT00001.orv.bak", 0},
        {"FT*", "ft00001", 0},        {"**a", "a", 1},                      {"*a*", "bbb", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Util::strmatch(c.pattern, c.text), c.match) << c.pattern << " / " << c.text;
}

// Against the C library's own wildcard matcher over random patterns of a, b,
// "*" and "?".
TEST(StrMatch, AgreesWithFnmatch)
{
    std::mt19937 rng(12345);
    const auto random_text = [&](const char* alphabet, int n, int max_len) {
        std::string s;
        const int len = static_cast<int>(rng() % (max_len + 1));
        for (int i = 0; i < len; ++i)
            s += alphabet[rng() % n];
        return s;
    };
    for (int i = 0; i < 20000; ++i) {
        const std::string pattern = random_text("ab*?", 4, 8);
        const std::string text = random_text("ab", 2, 10);
        const int expected = fnmatch(pattern.c_str(), text.c_str(), 0) == 0 ? 1 : 0;
        ASSERT_EQ(Util::strmatch(pattern.c_str(), text.c_str()), expected) << pattern << " / " << text;
    }
}

std::string expand(Util& util, const std::string& text)
{
    std::istringstream in(text);
    std::ostringstream out;
    EXPECT_EQ(util.expand_rep(in, out), 1);
    return out.str();
}

TEST(ExpandRep, Table)
{
    Util util;
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"x<1-3>y", "x1y\nx2y\nx3y\n"},
        {"<08-10>", "08\n09\n10\n"},
        {"<1-10>", "01\n02\n03\n04\n05\n06\n07\n08\n09\n10\n"},
        {"<3-1>", "3\n2\n1\n"},
        {"<5-5>", "5\n"},
        {"a<1-2>b<1-2>", "a1b1\na1b2\na2b1\na2b2\n"},
        // A bound without digits is 0, written with at least one digit.
        {"a<->b<1-2>c", "a0b1c\na0b2c\n"},
        {"<-2>", "0\n1\n2\n"},
        {"<2->", "2\n1\n0\n"},
        {"x<3>y", "x<3>y\n"},
        {"x<1-", "x<1-\n"},
        {"a<1-2>b<3>\nz<1-2>", "a1b<3>\nz1\nz2\n"},
        {"key: 1 # note <1-3>", "key: 1 #\n"},
        {"plain: text\n\nlast", "plain: text\n\nlast\n"},
        {"q: \"a#b\"", "q: \"a#\n"},
        // Bounds are at most nine decimal digits; anything else is written
        // as it stands.
        {"<000000001-000000002>", "000000001\n000000002\n"},
        {"x<1234567890-1>", "x<1234567890-1>\n"},
        {"x<1-a>", "x<1-a>\n"},
        {"x< 1-2>", "x< 1-2>\n"},
        {"x<1-2-3>", "x<1-2-3>\n"},
        {"a < b", "a < b\n"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(expand(util, c.in), c.out) << c.in;
}

// Ranges whose lines would pass the bound of an FT file's text write
// nothing of their line and end the expansion with 0.
TEST(ExpandRep, ExpansionIsBounded)
{
    Util util;
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"x<0-999999999>y\nz", ""},
        {"a<1-2>\nx<0-99999><0-99999>\nz", "a1\na2\n"},
    };
    for (const auto& c : cases) {
        std::istringstream in(c.in);
        std::ostringstream out;
        EXPECT_EQ(util.expand_rep(in, out), 0) << c.in;
        EXPECT_EQ(out.str(), c.out) << c.in;
    }
}

// Any number of ranges on a line: twelve two-valued ranges count in binary,
// and a line of 40,000 ranges (far more than could nest as calls) expands.
TEST(ExpandRep, ManyRangesOnOneLine)
{
    Util util;
    std::string binary;
    for (unsigned v = 0; v < 4096; ++v) {
        binary += "b";
        for (int bit = 11; bit >= 0; --bit)
            binary += (v >> bit & 1) ? "1" : "0";
        binary += "\n";
    }
    std::string twelve = "b";
    for (int i = 0; i < 12; ++i)
        twelve += "<0-1>";
    EXPECT_EQ(expand(util, twelve), binary);

    std::string many;
    std::string many_expanded;
    for (int i = 0; i < 40000; ++i) {
        many += "<1-1>,";
        many_expanded += "1,";
    }
    EXPECT_EQ(expand(util, many), many_expanded + "\n");
}

// Well-formed ranges against a short reference written in Python.
TEST_F(MonitorTest, ExpandRepAgreesWithPythonReference)
{
    std::mt19937 rng(99);
    const std::string pieces[] = {"a", "key: ", "  - ", "0x", "_", ": ", "z9", " #c", "#<1-2>"};
    std::string text;
    for (int line = 0; line < 300; ++line) {
        const int ranges = static_cast<int>(rng() % 4);
        for (int r = 0; r <= ranges; ++r) {
            text += pieces[rng() % std::size(pieces)];
            if (r == ranges)
                break;
            // Small values, typed with up to two leading zeros.
            const auto bound = [&] {
                std::string b = std::to_string(rng() % 13);
                return std::string(rng() % 3, '0') + b;
            };
            text += "<" + bound() + "-" + bound() + ">";
        }
        text += "\n";
    }
    text += "last<1-2>";     // the last line counts without its newline

    const std::string in = root_ + "/in.txt";
    const std::string ref = root_ + "/ref.txt";
    write_file(in, text);
    const char* script = R"(
import re, sys
def expand(prefix, line, out):
    m = re.search(r'<(\d+)-(\d+)>', line)
    if not m:
        out.append(prefix + line)
        return
    a, b = m.group(1), m.group(2)
    w = max(len(a), len(b))
    a, b = int(a), int(b)
    step = -1 if a > b else 1
    for v in range(a, b + step, step):
        expand(prefix + line[:m.start()] + str(v).zfill(w), line[m.end():], out)
text = open(sys.argv[1]).read()
lines = text.split('\n')
if text.endswith('\n'):
    lines.pop()
out = []
for line in lines:
    if '#' in line:
        line = line[:line.index('#') + 1]
    expand('', line + '\n', out)
open(sys.argv[2], 'w').write(''.join(out))
)";
    ASSERT_EQ(run_program({"python3", "-c", script, in, ref}), 0);
    EXPECT_EQ(expand(*util, text), read_file(ref));
}

TEST_F(MonitorTest, ExtractMultiCardCatalog)
{
    if (!group_)
        GTEST_SKIP() << "the group roruzez is missing and cannot be created (not root)";
    const std::string catalog = root_ + "/cat";
    const std::string mtq = ft_mtq_catalog_path(27045);
    write_file(catalog, "# FT60001_U001\nFT60001_U001\nFT00001_U001\n\nFT6\nFT6abc\n FT60002_U001\nFT69999_U999");
    EXPECT_EQ(util->extract_mtq_catalog(catalog.c_str(), mtq), 1);
    EXPECT_EQ(read_file(mtq), "FT60001_U001\nFT6\nFT69999_U999");

    write_file(catalog, "FT00001_U001\n\n");
    EXPECT_EQ(util->extract_mtq_catalog(catalog.c_str(), mtq), 0);
    EXPECT_TRUE(file_exists(mtq));
    EXPECT_EQ(read_file(mtq), "");

    EXPECT_EQ(util->extract_mtq_catalog((root_ + "/missing").c_str(), mtq), 0);
    // A card-pair catalog that cannot be written is never taken for one
    // without tests.
    errno = 0;
    EXPECT_EQ(util->extract_mtq_catalog(catalog.c_str(), root_ + "/missing/tmp.cata"), -1);
    EXPECT_EQ(errno, ENOENT);

    // Lines of any length are copied whole, and the next line stays a line.
    const std::string long_line = "FT60003_U001 " + std::string(300, 'x') + "\n";
    write_file(catalog, long_line + "FT60004_U001\nFT00002_U001 " + std::string(300, 'y') + "\nFT60005_U001\n");
    EXPECT_EQ(util->extract_mtq_catalog(catalog.c_str(), mtq), 1);
    EXPECT_EQ(read_file(mtq), long_line + "FT60004_U001\nFT60005_U001\n");
}

TEST_F(MonitorTest, CountTestLines)
{
    const std::string catalog = root_ + "/cat";
    // A line is read in pieces of 199 bytes; each piece that begins with
    // "F" counts.
    write_file(catalog, "FT00001_U001\n#F\nOPT: loop=2\nF" + std::string(250, 'x') + "\n" + std::string(250, 'F') +
                            "\nFT2");
    EXPECT_EQ(util->wc(catalog.c_str()), 5);
    EXPECT_EQ(util->count_all_ft(catalog.c_str()), 5);

    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    const std::string missing = root_ + "/missing";
    EXPECT_EQ(util->count_all_ft(missing.c_str()), 0);
    EXPECT_EQ(util->wc(missing.c_str()), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), missing + ": cannot open the child catalog: No such file or directory.\n");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "cannot open master catalog " + missing + ": No such file or directory\n");
}

}  // namespace
