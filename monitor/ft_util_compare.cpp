// Comparators of expected values and the register report.
//
// A comparator is "operator,type,size": the operator ("==", "!=", ">=", ">",
// "<=", "<") with the expected value on its left, the number type ("ufix",
// "sfix", "flt") and the part of the word compared ("8B" all of it, "4BU" the
// upper half, "4BL" the lower half moved up).
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "kisim/ki_util.h"
#include "monitor/ft_mon.h"
#include "monitor/ft_util.h"
#include "monitor/ft_value_text.h"
#include "monitor/ft_yaml.h"

namespace {

const char* const DEFAULT_COMPARATOR = "==,ufix,8B";
constexpr unsigned long long UPPER_HALF = 0xFFFFFFFF00000000ull;
// A core stopped by a monitor call: EXC_MONC with EXS_STOP.
constexpr unsigned long long EXS_STOPPED_BY_MONC = 0x100000000001ull;
// EXS bits that count: the state (1:0) and the exception bits 24 to 63.
constexpr unsigned long long EXS_COMPARED_BITS = 0xFFFFFFFFFF000003ull;

// In the order of COMPARATOR_OPERATORS.
enum class Op { EQ, NE, GE, GT, LE, LT, NONE };
static_assert(std::size(COMPARATOR_OPERATORS) == static_cast<size_t>(Op::NONE));

Op parse_op(const std::string& s)
{
    const auto* found = std::find(std::begin(COMPARATOR_OPERATORS), std::end(COMPARATOR_OPERATORS), s);
    return static_cast<Op>(found - std::begin(COMPARATOR_OPERATORS));
}

// Host comparisons, so that floating values follow IEEE 754: +0 == -0, and
// a NaN is unordered with everything.
template <typename T>
bool holds(Op op, T e, T a)
{
    switch (op) {
    case Op::EQ: return e == a;
    case Op::NE: return e != a;
    case Op::GE: return e >= a;
    case Op::GT: return e > a;
    case Op::LE: return e <= a;
    case Op::LT: return e < a;
    case Op::NONE: break;
    }
    return false;
}

double as_double(unsigned long long w)
{
    double d;
    std::memcpy(&d, &w, sizeof d);
    return d;
}

float upper_as_float(unsigned long long w)
{
    const unsigned u = static_cast<unsigned>(w >> 32);
    float f;
    std::memcpy(&f, &u, sizeof f);
    return f;
}

}  // namespace

bool Util::compare_by_comparator(unsigned long long expected, unsigned long long actual,
                                 const std::string& comparator)
{
    const std::vector<std::string> fields = split(comparator, ",");
    if (fields.size() < 3)
        return false;   // no verdict without all three fields
    const std::string& op_text = fields[0];
    const std::string& type = fields[1];
    const std::string& size = fields[2];

    if (size == "4BU") {
        expected &= UPPER_HALF;
        actual &= UPPER_HALF;
    } else if (size == "4BL") {
        expected <<= 32;
        actual <<= 32;
    } else if (size != "8B") {
        output_mes("No such size %s\n", size.c_str());
        return false;
    }
    if (type != "ufix" && type != "sfix" && type != "flt")
        return false;
    const Op op = parse_op(op_text);
    if (op == Op::NONE) {
        output_mes("No such comparator %s\n", op_text.c_str());
        return false;
    }
    if (type == "ufix")
        return holds(op, expected, actual);
    if (type == "sfix")
        return holds(op, static_cast<long long>(expected), static_cast<long long>(actual));
    if (size == "8B")
        return holds(op, as_double(expected), as_double(actual));
    return holds(op, upper_as_float(expected), upper_as_float(actual));
}

// One comparator per 64-bit word of the entry's data, counted from its start
// address: an item with a comparator gives it to each full 16 characters of
// its data text; an item without one gives the default once. The characters
// are those of the text before ";" without "_" and blanks, a keyword's own
// included, so that a word written as 13 digits and "$0$" keeps its
// comparator as it always has.
std::vector<std::string> Util::make_comparator(const YamlNode& entry)
{
    std::vector<std::string> list;
    const YamlNode* data = entry.find("data");
    if (data == nullptr || !data->is_sequence())
        return list;
    for (size_t i = 0; i < data->size(); ++i) {
        const YamlNode& item = (*data)[i];
        if (!item.is_scalar() && !item.is_null())
            break;
        const std::string_view text = item.text();
        const ValueReading value = read_value(text, VALUE_IMAGE_DATA);
        if (!value)
            continue;   // the loader refuses it: the test fails
        const std::string_view before = text.substr(0, text.find(';'));
        const auto characters = static_cast<size_t>(
            std::count_if(before.begin(), before.end(), [](char c) { return c != '_' && c != ' '; }));
        if (value.comparator.empty())
            list.push_back(DEFAULT_COMPARATOR);
        else
            list.insert(list.end(), characters / 16, value.comparator);
    }
    return list;
}

// The comparator of a register's value text, as the register's loader reads
// it.
std::string Util::make_comparator4SVR(std::string text)
{
    return read_value(text, VALUE_IMAGE_DATA).comparator;
}

int Util::compare_user_reg(const char* name, const unsigned long long* expected, const unsigned long long* actual,
                           std::ostringstream& report, const std::string& comparator, unsigned long long mask,
                           int flag)
{
    const std::string expected_text = add_space(*expected);
    const std::string actual_text = add_space(*actual);
    const std::string reg = name;
    if (reg == "IC")
        mask = 0;
    unsigned long long e = *expected & mask;
    unsigned long long a = *actual & mask;
    if (flag == 0 && reg == "EXS") {
        e = EXS_STOPPED_BY_MONC;
        a = *actual & EXS_COMPARED_BITS;
    }
    const bool pass = comparator.empty() ? e == a : compare_by_comparator(e, a, comparator);

    std::string block = "\n   REG NAME      : " + reg;
    if (!pass)
        block += "                   : BAD";
    block += "\n     ACTUAL      : " + actual_text + "\n";
    block += "     EXPECT      : " + expected_text + "\n";
    if (mask != ~0ull)
        block += "     MASK        : " + add_space(mask) + "\n";

    const unsigned long long mode = monitor->mode;
    if ((!pass && !(mode & mode_bit(MODE_BIT_ERR_INFO_EN))) || (pass && (mode & mode_bit(MODE_BIT_ERR_INFO_ET))))
        output_oss(report, "%s", block.c_str());
    return pass ? 1 : 0;
}

std::string Util::add_space(unsigned long long value)
{
    char digits[17];
    std::snprintf(digits, sizeof digits, "%016llx", value);
    std::string out;
    for (int i = 0; i < 16; ++i) {
        if (i > 0 && i % 4 == 0)
            out += ' ';
        out += digits[i];
    }
    return out;
}

bool Util::vector_finder(const std::vector<int>& list, int value)
{
    for (int v : list)
        if (v == value)
            return true;
    return false;
}
