/*
 * Exercises comparator strings of the form "operator,type,size", first as the rule for comparing
 * two 64-bit words, then as text cut out of memory image entries and register values, and last
 * inside the register comparison that writes report blocks. The first test sweeps combinations of
 * comparators and bit patterns against a reference built here with other arithmetic; the later
 * ones are tables of literal expectations. The tests go through the fixture's util object, and the
 * register test also sets mon.mode before each call, since the mode decides what is printed.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "ft_test_root.h"
#include "monitor/ft_yaml.h"

namespace {

// Reference: the chosen halves taken apart by hand, floating values compared
// in quadruple precision (software arithmetic, not the host's compare).
template <typename T>
bool relation(const std::string& op, T e, T a)
{
    // An operator that matches none of the tests falls through to "<", so callers must pass one of
    // the six known ones. With a NaN on either side only "!=" yields true.
    if (op == "==") return e == a;
    if (op == "!=") return e != a;
    if (op == ">=") return e >= a;
    if (op == ">") return e > a;
    if (op == "<=") return e <= a;
    return e < a;
}

__float128 quad_of_double(unsigned long long w)
{
    // Copying the bytes keeps the exact bit pattern without breaking aliasing rules. Widening to
    // quad is exact even for denormals, so order and equality of the doubles carry over.
    double d;
    std::memcpy(&d, &w, sizeof d);
    return d;
}

__float128 quad_of_float(unsigned w)
{
    float f;
    std::memcpy(&f, &w, sizeof f);
    return f;
}

bool reference(const std::string& op, const std::string& type, const std::string& size, unsigned long long e,
               unsigned long long a)
{
    // "4BU" takes the upper half, while other sizes keep the low 32 bits by truncation. For
    // 0x3F80000012345678 that is 0x3F800000 (1.0 as a float) against 0x12345678. With "8B" the
    // halves are computed but not used.
    const unsigned eh = static_cast<unsigned>(size == "4BU" ? e >> 32 : e);
    const unsigned ah = static_cast<unsigned>(size == "4BU" ? a >> 32 : a);
    if (type == "ufix")
        return size == "8B" ? relation(op, e, a) : relation(op, eh, ah);
    // The same bits are read as signed here: a half of 0xFFFFFFFF becomes -1 and sorts below 1,
    // whereas under "ufix" it is the largest value.
    if (type == "sfix")
        return size == "8B" ? relation(op, static_cast<long long>(e), static_cast<long long>(a))
                            : relation(op, static_cast<int>(eh), static_cast<int>(ah));
    // Any type other than the two above lands here, so the reference holds only for the three type
    // names the sweep uses.
    return size == "8B" ? relation(op, quad_of_double(e), quad_of_double(a))
                        : relation(op, quad_of_float(eh), quad_of_float(ah));
}

TEST_F(MonitorTest, ComparatorAgreesWithReference)
{
    // Each word is paired with each word, itself included, so a NaN also meets its own bit
    // pattern. The 26 words give 676 pairs for each of the 54 comparators.
    const unsigned long long words[] = {
        0, 0x8000000000000000, 0x7FF0000000000000, 0xFFF0000000000000,  // zeros, infinities
        0x7FF8000000000000, 0xFFF8000000000000, 0x7FF0000000000001,     // NaNs
        0x0000000000000001, 0x800FFFFFFFFFFFFF, 0x0010000000000000,     // denormals, smallest normal
        0x3FF0000000000000, 0xBFF0000000000000, 0x7FEFFFFFFFFFFFFF,
        0x3F80000012345678, 0x3F80000000000000, 0x7F80000000000000,     // single in the upper half
        0x7FC0000000000001, 0x0000000100000000, 0x80000001FFFFFFFF,
        0x123456783F800000, 0x00000000FFFFFFFF, 0x00000000BF800000,     // ... and in the lower half
        0x000000007F800000, 0x00000000FFC00000, 0xFFFFFFFF00000001, 0x0000000080000000,
    };
    for (const char* op : {"==", "!=", ">=", ">", "<=", "<"})
        for (const char* type : {"ufix", "sfix", "flt"})
            for (const char* size : {"8B", "4BU", "4BL"}) {
                const std::string comparator = std::string(op) + "," + type + "," + size;
                for (unsigned long long e : words)
                    for (unsigned long long a : words)
                        ASSERT_EQ(util->compare_by_comparator(e, a, comparator), reference(op, type, size, e, a))
                            << comparator << std::hex << " e=" << e << " a=" << a;
            }
}

TEST_F(MonitorTest, ComparatorTable)
{
    // The malformed rows compare 5 with 5, which are equal, so their false verdict can only come
    // from rejecting the comparator. The two rows with 0xFFFFFFFF differ in type alone: -1 < 1
    // holds as signed, 4294967295 < 1 does not as unsigned.
    const struct {
        unsigned long long e, a;
        const char* comparator;
        bool verdict;
    } cases[] = {
        {0x8000000000000000, 0, "==,flt,8B", true},
        {0x7FF8000000000000, 0, "!=,flt,8B", true},
        {0, 0xFFF8000000000000, "!=,flt,8B", true},
        {0x7FF8000000000000, 0, ">=,flt,8B", false},
        {0x00000000FFFFFFFF, 0x0000000000000001, "<,sfix,4BL", true},
        {0x00000000FFFFFFFF, 0x0000000000000001, "<,ufix,4BL", false},
        {0x3F80000000000000, 0x3F80000012345678, "==,flt,4BU", true},
        {5, 5, "==,ufix,16B", false},          // unknown size
        {5, 5, "~=,ufix,8B", false},           // unknown operator
        {5, 5, "==,int,8B", false},            // unknown type
        {5, 5, "==,ufix", false},              // fewer than three fields
        {5, 5, "", false},
        {5, 5, ",,==,,ufix,8B", true},         // empty fields are skipped
        {5, 6, "!=,ufix,8B,junk", true},       // fields beyond the third are ignored
        {7, 3, ">=,ufix,8B", true},            // expected on the left
        {3, 7, ">=,ufix,8B", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(util->compare_by_comparator(c.e, c.a, c.comparator), c.verdict) << c.comparator;
}

TEST_F(MonitorTest, ComparatorsOfMemoryImageEntry)
{
    const YamlFile f = yaml_parse(R"(
- {data: ["0000000000000000_0000000000000000;>=,ufix,8B"]}
- {data: ["0000_0000_0000_0000"]}
- {data: ["0000;<,sfix,4BL", "00000000000000000000000000000000", "0000000000000000;!=,flt,4BU"]}
- {data: ["", ";", "0000000000000000 ; == , flt , 8B ; x"]}
- {data: ["1", {a: b}, "2"]}
- {addr: 0}
- {data: ["0000000000000$0$;!=,ufix,8B", ~]}
- {data: scalar}
)",
                                  "img.yaml");
    // Row i belongs to list item i above. Data without a comparator gets "==,ufix,8B", blanks
    // around the fields vanish, and text after a second semicolon is dropped. An item without a
    // data list yields an empty vector.
    const std::vector<std::vector<std::string>> expected = {
        {">=,ufix,8B", ">=,ufix,8B"},
        {"==,ufix,8B"},
        {"==,ufix,8B", "!=,flt,4BU"},
        {"==,flt,8B"},
        {"==,ufix,8B"},
        {},
        {"!=,ufix,8B"},
        {},
    };
    const YamlNode& list = f[0];
    // Must stop the test on a mismatch, because the loop below indexes the list by the size of the
    // expected table.
    ASSERT_EQ(list.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(util->make_comparator(list[i]), expected[i]) << "entry " << i;
}

TEST_F(MonitorTest, ComparatorOfRegisterValue)
{
    // Only the text between the first and second semicolon counts, with blanks and underscores
    // removed, so " >= , u_fix , 8B" becomes ">=,ufix,8B". Unlike memory image entries, a value
    // without a comparator gives an empty string and no default.
    const struct {
        const char* text;
        const char* comparator;
    } cases[] = {
        {"0000_0001 ; >= , u_fix , 8B", ">=,ufix,8B"},
        {"00000001", ""},
        {"00000001;", ""},
        {";", ""},
        {"", ""},
        {"1;<,sfix,4BL;extra", "<,sfix,4BL"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(util->make_comparator4SVR(c.text), c.comparator) << c.text;
}

TEST_F(MonitorTest, RegisterReportBlocks)
{
    const unsigned long long ALL = ~0ull;
    // In the table, a match prints nothing under ES but a block under ET, and EN keeps the report
    // empty even for a mismatch or together with ET. The MASK line shows up only in blocks whose
    // mask is not all ones. Values print unmasked: 0x10 and 0x1F agree under 0xF0, yet 001f is
    // printed.
    const unsigned long long ES = mode_bit(28), EN = mode_bit(30), ET = mode_bit(31);
    const struct {
        const char* name;
        unsigned long long e, a;
        const char* comparator;
        unsigned long long mask;
        int flag;
        unsigned long long mode;
        int verdict;
        const char* report;
    } cases[] = {
        {"PSW", 0x1234, 0x1234, "", ALL, 1, ES, 1, ""},
        {"PSW", 0x1234, 0x1234, "", ALL, 1, ET,
         1, "\n   REG NAME      : PSW\n     ACTUAL      : 0000 0000 0000 1234\n     EXPECT      : 0000 0000 0000 1234\n"},
        {"SR00", 1, 2, "", ALL, 1, ES, 0,
         "\n   REG NAME      : SR00                   : BAD\n     ACTUAL      : 0000 0000 0000 0002\n"
         "     EXPECT      : 0000 0000 0000 0001\n"},
        {"SR01", 0x100, 0x1FF, "", 0xFF, 1, 0, 0,
         "\n   REG NAME      : SR01                   : BAD\n     ACTUAL      : 0000 0000 0000 01ff\n"
         "     EXPECT      : 0000 0000 0000 0100\n     MASK        : 0000 0000 0000 00ff\n"},
        {"SR02", 1, 2, "", ALL, 1, EN, 0, ""},
        {"IC", 1, 2, "", ALL, 1, ET, 1,
         "\n   REG NAME      : IC\n     ACTUAL      : 0000 0000 0000 0002\n     EXPECT      : 0000 0000 0000 0001\n"
         "     MASK        : 0000 0000 0000 0000\n"},
        {"EXS", 0, 0x0000100000ABCDE1, "", 0, 0, ES, 1, ""},
        {"EXS", 0, 0x0000100000000002, "", ALL, 0, ES, 0,
         "\n   REG NAME      : EXS                   : BAD\n     ACTUAL      : 0000 1000 0000 0002\n"
         "     EXPECT      : 0000 0000 0000 0000\n"},
        {"EXS", 0x0000100000000001, 0x0000100000ABCDE1, "", ALL, 1, EN, 0, ""},
        {"VL", 5, 3, ">=,ufix,8B", ALL, 1, ES, 1, ""},
        {"VL", 3, 5, ">=,ufix,8B", ALL, 1, EN | ET, 0, ""},
        {"VL", 0x10, 0x1F, "==,ufix,8B", 0xF0, 1, ET, 1,
         "\n   REG NAME      : VL\n     ACTUAL      : 0000 0000 0000 001f\n     EXPECT      : 0000 0000 0000 0010\n"
         "     MASK        : 0000 0000 0000 00f0\n"},
    };
    for (const auto& c : cases) {
        // The mode is set before the call, and a new stream is used for each row so that an
        // earlier block can't leak into the next comparison.
        mon.mode = c.mode;
        std::ostringstream report;
        EXPECT_EQ(util->compare_user_reg(c.name, &c.e, &c.a, report, c.comparator, c.mask, c.flag), c.verdict)
            << c.name;
        EXPECT_EQ(report.str(), c.report) << c.name;
    }
}

TEST_F(MonitorTest, GroupedHexAndListMembership)
{
    // Twelve significant digits are padded to sixteen, which gives the leading "0000" group.
    EXPECT_EQ(util->add_space(0x100000000001), "0000 1000 0000 0001");
    EXPECT_EQ(util->add_space(~0ull), "ffff ffff ffff ffff");
    EXPECT_TRUE(util->vector_finder({3, 1, 4}, 4));
    EXPECT_FALSE(util->vector_finder({3, 1, 4}, 2));
    EXPECT_FALSE(util->vector_finder({}, 0));
}

}  // namespace
