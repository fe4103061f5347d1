// Operand readers, immediates and the sixteen conditions.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "kisim/ki_inst_operand.h"
#include "kisim/ki_regs.h"

namespace {

// The M-immediate built bit by bit from its definition.
data_t m_immediate_oracle(unsigned v)
{
    // The low six bits give the length of the leading run. Bit 6 chooses its digit: clear means
    // ones followed by zeros, set means zeros followed by ones. So 65 is one zero and then 63
    // ones, and 0 has an empty run and gives 0.
    const unsigned m = v & 63;
    data_t w = 0;
    for (unsigned k = 0; k < 64; ++k) {        // k counts from bit 63 down
        const bool in_leading = k < m;
        const bool one = (v & 64) ? !in_leading : in_leading;
        if (one)
            w |= 1ull << (63 - k);
    }
    return w;
}

TEST(Operand, AllMImmediates)
{
    // Both functions must agree with the oracle over the whole 7-bit range.
    for (unsigned v = 0; v < 128; ++v) {
        EXPECT_EQ(zsr_imm(v), m_immediate_oracle(v)) << v;
        EXPECT_EQ(bit_imm(v), m_immediate_oracle(v)) << v;
    }
    // Fixed values at the ends of both halves of the range, so that the check does not rest on the
    // oracle alone.
    EXPECT_EQ(zsr_imm(0), 0u);
    EXPECT_EQ(zsr_imm(64), ~0ull);
    EXPECT_EQ(zsr_imm(1), 0x8000000000000000u);
    EXPECT_EQ(zsr_imm(65), 0x7FFFFFFFFFFFFFFFu);
    EXPECT_EQ(zsr_imm(63), 0xFFFFFFFFFFFFFFFEu);
    EXPECT_EQ(zsr_imm(127), 1u);
}

TEST(Operand, SignExtension)
{
    struct Case {
        data_t v;
        int n;
        data_t r;
    };
    // n is the width in bits, and anything above it is dropped before extending: 0x1FF at width 8
    // is 0xFF and gives -1, and 2 at width 1 gives 0. Width 64 must return the value unchanged.
    const Case cases[] = {
        {0x40, 7, 0xFFFFFFFFFFFFFFC0}, {0x3F, 7, 63}, {0x7F, 7, ~0ull}, {0xFFFFFFFF, 32, ~0ull},
        {0x7FFFFFFF, 32, 0x7FFFFFFF}, {0x80000000, 32, 0xFFFFFFFF80000000}, {0x1FF, 8, ~0ull},
        {1, 1, ~0ull}, {2, 1, 0}, {0x8000000000000000, 64, 0x8000000000000000},
    };
    for (const Case& t : cases)
        EXPECT_EQ(sign_ext(t.v, t.n), t.r) << std::hex << t.v << " " << t.n;
}

// Gives each test its own register block in which SRi holds 0x1000 + i, so a value read back names
// the register it came from. The fixture owns the block and frees it in the destructor.
struct Readers : testing::Test {
    user_reg_pre_t* regs = new user_reg_pre_t{};
    Readers()
    {
        for (int i = 0; i < 64; ++i)
            regs->SR[i] = 0x1000 + i;
        regs->unassigned_3[0] = 0x5A5A;   // the word after SR63
    }
    ~Readers() override { delete regs; }
};

TEST_F(Readers, RegisterFormsReadTheLowSixBits)
{
    // 69 is 64 + 5 and must select register 5, and 127 must select register 63. The opcodes passed
    // here change how some immediates are read, but must not affect a register read.
    for (data_t v : {5ull, 69ull, 127ull}) {
        const data_t s = 0x1000 + (v & 63);
        EXPECT_EQ(rr_read_ysr(regs, 1, v, 0), s);
        EXPECT_EQ(rr_read_ysr_u(regs, 1, v), s);
        EXPECT_EQ(rr_read_zsr(regs, 1, v, OPC_LCR), s);
        EXPECT_EQ(rm_read_ysr(regs, 1, v), s);
        EXPECT_EQ(rm_read_zsr(regs, 1, v), s);
        EXPECT_EQ(rv_read_ysr(regs, 1, v, OPC_VAND), s);
        EXPECT_EQ(rv_read_zsr(regs, 1, v), s);
    }
}

TEST_F(Readers, ImmediateFormsByReaderAndOpcode)
{
    // The same field 0x40 is -64 when read as a signed 7-bit number and 64 when read unsigned. LSV
    // and LVS take the unsigned reading although they go through the signed reader.
    EXPECT_EQ(rr_read_ysr(regs, 0, 0x40, 0), 0xFFFFFFFFFFFFFFC0u);   // -64
    EXPECT_EQ(rr_read_ysr(regs, 0, 0x3F, 0), 63u);
    EXPECT_EQ(rr_read_ysr_u(regs, 0, 0x40), 64u);
    EXPECT_EQ(rr_read_ysr(regs, 0, 0x40, OPC_LSV), 64u);
    EXPECT_EQ(rr_read_ysr(regs, 0, 0x40, OPC_LVS), 64u);
    for (data_t opc : {OPC_LHM, OPC_SHM, OPC_LCR, OPC_TSCR, OPC_SCR})
        EXPECT_EQ(rr_read_zsr(regs, 0, 64, opc), 0u) << opc;
    // With other opcodes the same field is an M-immediate, and 64 stands for all ones. That makes
    // it a good probe for the zero expected above.
    EXPECT_EQ(rr_read_zsr(regs, 0, 64, 0), ~0ull);
    EXPECT_EQ(rr_read_zsr(regs, 0, 64, OPC_AND), ~0ull);
    EXPECT_EQ(rm_read_zsr(regs, 0, 64), 0u);
    EXPECT_EQ(rm_read_ysr(regs, 0, 0x7F), ~0ull);
    EXPECT_EQ(rrm_read_zsr(regs, 0, 1), 0u);
    EXPECT_EQ(rvm_read_zsr(regs, 0, 1), 0u);
    EXPECT_EQ(rv_read_ysr(regs, 0, 0x40, OPC_VMV), 64u);
    // For VAND and VEQV y is an M-immediate, so 1 means only bit 63 set. VADD reads the same field
    // as the plain number 1.
    EXPECT_EQ(rv_read_ysr(regs, 0, 1, OPC_VAND), 0x8000000000000000u);
    EXPECT_EQ(rv_read_ysr(regs, 0, 1, OPC_VEQV), 0x8000000000000000u);
    EXPECT_EQ(rv_read_ysr(regs, 0, 1, OPC_VADD), 1u);
    EXPECT_EQ(rv_read_zsr(regs, 0, 65), 0x7FFFFFFFFFFFFFFFu);
}

TEST_F(Readers, SecondWordsOfPairs)
{
    // The second word is the one after the named register, so 4 leads to register 5.
    EXPECT_EQ(rw_read_ysr1(regs, 1, 4), 0x1005u);
    // The field is cut to six bits before one is added: 0x80 | 10 becomes 10 and leads to register
    // 11.
    EXPECT_EQ(rw_read_zsr1(regs, 1, 0x80 | 10), 0x100Bu);
    // The pair of register 63 ends in the word after SR63.
    EXPECT_EQ(rw_read_ysr1(regs, 1, 63), 0x5A5Au);
    EXPECT_EQ(rw_read_zsr1(regs, 1, 63), 0x5A5Au);
    // An immediate z gets its lowest bit flipped, so 2 becomes 3 and 3 becomes 2. An immediate y
    // is incremented instead, so 3 becomes 4.
    EXPECT_EQ(rw_read_zsr1(regs, 0, 2), zsr_imm(3));
    EXPECT_EQ(rw_read_zsr1(regs, 0, 3), zsr_imm(2));
    EXPECT_EQ(rw_read_ysr1(regs, 0, 3), 4u);
    EXPECT_EQ(rw_read_ysr1(regs, 0, 0x3F), 0xFFFFFFFFFFFFFFC0u);   // 63 + 1 wraps to -64
}

// ---- Conditions ---------------------------------------------------------------

// The meaning of each condition code, as the answer for a value that is
// greater than zero, less than zero, zero, or NaN (codes 0..15 left to right).
enum class Sign { POS, NEG, ZERO, NAN_ };
// The strings show that a condition code is a mask: bit 0 accepts positive values, bit 1 negative
// ones, bit 2 zero and bit 3 NaN. Code 5, for example, is true for positive values and zero, which
// is "greater or equal". Code 0 is never true and code 15 is true for all four.
const char* truth_of(Sign s)
{
    switch (s) {
    case Sign::POS: return "0101010101010101";
    case Sign::NEG: return "0011001100110011";
    case Sign::ZERO: return "0000111100001111";
    default: return "0000000011111111";
    }
}

// Evaluates the condition for codes 0 to 15 in the column order of truth_of, so the two strings
// compare directly. The parameter is a plain function pointer, so the lambdas passed in cannot
// capture and must spell out their opcode and flags as constants.
std::string truth_row(bool (*test)(data_t code, data_t v), data_t v)
{
    std::string s;
    for (data_t code = 0; code < 16; ++code)
        s += test(code, v) ? '1' : '0';
    return s;
}

// Oracles: the host compares; denormal operands count as zeros.
Sign sign_of_double(data_t bits)
{
    const double v = std::bit_cast<double>(bits);
    // NaN has to be sorted out first. It compares false with everything, so it would otherwise
    // fall through to NEG.
    if (std::isnan(v))
        return Sign::NAN_;
    // The comparison covers -0 as well, and the subnormal test keeps a tiny negative number from
    // counting as NEG.
    if (v == 0 || std::fpclassify(v) == FP_SUBNORMAL)
        return Sign::ZERO;
    return v > 0 ? Sign::POS : Sign::NEG;
}

Sign sign_of_single(data_t bits)
{
    // A single sits in bits 63 to 32, and the lower half is discarded.
    const float v = std::bit_cast<float>(uint32_t(bits >> 32));
    if (std::isnan(v))
        return Sign::NAN_;
    if (v == 0 || std::fpclassify(v) == FP_SUBNORMAL)
        return Sign::ZERO;
    return v > 0 ? Sign::POS : Sign::NEG;
}

// Callers that test a 32-bit form narrow the value to int32_t first, and widening it again keeps
// the sign.
Sign sign_of_int(int64_t v)
{
    return v > 0 ? Sign::POS : v < 0 ? Sign::NEG : Sign::ZERO;
}

const data_t kDoubles[] = {
    0x0000000000000000, 0x8000000000000000,                    // +0, -0
    0x0000000000000001, 0x800FFFFFFFFFFFFF,                    // denormals
    0x0010000000000000, 0x8010000000000000,                    // smallest normals
    0x3FF0000000000000, 0xBFF0000000000000,                    // +-1
    0x7FF0000000000000, 0xFFF0000000000000,                    // +-infinity
    0x7FF8000000000000, 0xFFF8000000000000,                    // quiet NaNs
    0x7FF0000000000001, 0xFFF4000000000000,                    // signalling NaNs
    0x7FEFFFFFFFFFFFFF,
};

// Several lower halves are filled with ones or stray bits, so a reader that looked at them would
// go wrong: 0x80000000FFFFFFFF must still be a zero.
const data_t kSingles[] = {
    0x0000000000000000, 0x80000000FFFFFFFF,                    // zeros, low half ignored
    0x00000001FFFFFFFF, 0x807FFFFF00000000,                    // denormals
    0x3F80000000000000, 0xBF80000012345678,                    // +-1
    0x7F800000FFFFFFFF, 0xFF80000000000001,                    // infinities, not NaNs
    0x7FC0000000000000, 0xFFC0000000000000, 0x7F80000100000000,   // NaNs
    0x0080000000000000,
};

// Several values change sign class with the width: 0x80000000 is positive in 64 bits but negative
// in 32, 0x100000000 is positive or zero, and 0x8000000000000001 is negative or +1.
const data_t kIntegers[] = {
    0, 1, ~0ull, 0x8000000000000000, 0x7FFFFFFFFFFFFFFF, 0xFFFFFFFF00000000, 0x0000000080000000,
    0x0000000100000000, 0x00000000FFFFFFFF, 0x8000000000000001,
};

TEST(Condition, BranchOnDouble)
{
    for (data_t v : kDoubles)
        EXPECT_EQ(truth_row([](data_t c, data_t x) { return cfx_cond(OPC_BCF, 0, c, x); }, v),
                  truth_of(sign_of_double(v)))
            << std::hex << v;
}

TEST(Condition, BranchOnSingleInTheUpperHalf)
{
    // The second argument is now 1, which makes BCF read a single instead of a double.
    for (data_t v : kSingles)
        EXPECT_EQ(truth_row([](data_t c, data_t x) { return cfx_cond(OPC_BCF, 1, c, x); }, v),
                  truth_of(sign_of_single(v)))
            << std::hex << v;
}

TEST(Condition, BranchOnIntegers)
{
    for (data_t v : kIntegers) {
        EXPECT_EQ(truth_row([](data_t c, data_t x) { return cfx_cond(OPC_BC, 0, c, x); }, v),
                  truth_of(sign_of_int(int64_t(v))))
            << std::hex << v;
        // BCS reads bits 31..0 as a signed 32-bit value; cx does not matter.
        EXPECT_EQ(truth_row([](data_t c, data_t x) { return cfx_cond(OPC_BCS, 1, c, x); }, v),
                  truth_of(sign_of_int(int32_t(uint32_t(v)))))
            << std::hex << v;
    }
}

TEST(Condition, ConditionalMoveForms)
{
    // The first argument of cfw_cond_move selects the 32-bit form and the second floating point.
    // The three loops run through all four combinations: 64-bit and 32-bit integer, double, and
    // single in the upper half.
    for (data_t v : kIntegers) {
        EXPECT_EQ(truth_row([](data_t c, data_t x) { return cfw_cond_move(0, 0, c, x); }, v),
                  truth_of(sign_of_int(int64_t(v))));
        EXPECT_EQ(truth_row([](data_t c, data_t x) { return cfw_cond_move(1, 0, c, x); }, v),
                  truth_of(sign_of_int(int32_t(uint32_t(v)))));
    }
    for (data_t v : kDoubles)
        EXPECT_EQ(truth_row([](data_t c, data_t x) { return cfw_cond_move(0, 1, c, x); }, v),
                  truth_of(sign_of_double(v)));
    for (data_t v : kSingles)
        EXPECT_EQ(truth_row([](data_t c, data_t x) { return cfw_cond_move(1, 1, c, x); }, v),
                  truth_of(sign_of_single(v)));
}

}  // namespace
