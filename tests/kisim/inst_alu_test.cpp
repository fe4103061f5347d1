// Scalar integer instructions: which operands and flags each passes, what it
// writes and what it returns. Values are worked out by hand.
#include <gtest/gtest.h>

#include "core_fixture.h"
#include "tests/support/inst_encoder.h"

namespace {

using namespace isa;

// One instruction run on a fresh card, so rows do not depend on their order.
struct AluCase {
    const char* what;
    data_t word;      // destination S3; operands in S1 and S2 unless immediate
    data_t s1, s2;
    // Counts as an input where the instruction reads its destination, as MRG, CMOV, SLD and SRD
    // do. Elsewhere a value such as 0x55 shows that the register is overwritten.
    data_t old;       // S3 before
    // Checked even when an exception is expected: ADX still delivers the wrapped sum, and a
    // division by zero delivers 0.
    data_t expected;  // S3 after
    exe_except_t exc;
};

// Builds the register form that most rows share. The caller adds flags such as CX and the d field,
// which selects variants: the remainder for DIV, the minimum for CMX, the condition for CMOV.
constexpr data_t R(unsigned long long op, unsigned flags = 0, uint32_t d = 0)
{
    return word(op, X(3, flags), S(1), S(2), d);
}

// The less obvious results: LDZ finds its highest one at bit 44, so 63 - 44 = 19. SRL by 68 shifts
// by 68 & 63 = 4. SLD shifts the pair x:z left and keeps the upper word, so by 70 it gives z << 6.
// DVS sees a zero divisor in 0x100000000 because it uses the low 32 bits. LEA would give 9 instead
// of 10 if its immediate z counted as all ones. ADDI adds just y and d, 1 + 0xFFFFFFFF; the 5 in
// S2 stays out.
const AluCase kAlu[] = {
    // Logic.
    {"AND", R(OPC_AND), 0xFF00FF00FF00FF00, 0x0FF00FF00FF00FF0, 0, 0x0F000F000F000F00, 0},
    {"OR", R(OPC_OR), 0xFF00000000000000, 0x00000000000000FF, 0, 0xFF000000000000FF, 0},
    {"XOR", R(OPC_XOR), 0xFFFF0000FFFF0000, 0x0F0F0F0F0F0F0F0F, 0, 0xF0F00F0FF0F00F0F, 0},
    {"EQV", R(OPC_EQV), 0xFFFF0000FFFF0000, 0x0F0F0F0F0F0F0F0F, 0, 0x0F0FF0F00F0FF0F0, 0},
    {"NND", R(OPC_NND), 0xFF00FF00FF00FF00, 0x0FF00FF00FF00FF0, 0, 0x00F000F000F000F0, 0},
    {"AND with an M-immediate z of (0)1", word(OPC_AND, X(3), S(1), M(0, 1)), 0x1234, 0, 0, 0x1234,
     0},
    {"AND with z = (0)0", word(OPC_AND, X(3), S(1), M(0, 0)), 0x1234, 0, 0, 0, 0},
    {"OR with z = (4)0", word(OPC_OR, X(3), I(0), M(4, 0)), 0, 0, 0, 0xF000000000000000, 0},
    {"MRG takes y where z is 1", R(OPC_MRG), 0xAAAAAAAAAAAAAAAA, 0x00000000FFFF0000,
     0x1111111111111111, 0x11111111AAAA1111, 0},
    {"MRG with z 0 keeps x", R(OPC_MRG), 0xAAAAAAAAAAAAAAAA, 0, 0x1111111111111111,
     0x1111111111111111, 0},
    {"MRG with z all ones copies y", R(OPC_MRG), 0xAAAAAAAAAAAAAAAA, ~0ull, 0x1111111111111111,
     0xAAAAAAAAAAAAAAAA, 0},
    // Bit counts and reversals.
    {"LDZ", R(OPC_LDZ), 0, 0x0000100000000000, 0, 19, 0},
    {"LDZ of 0", R(OPC_LDZ), 0, 0, 0, 64, 0},
    {"PCNT", R(OPC_PCNT), 0, 0xF0F0000000000001, 0, 9, 0},
    {"PCNT of all ones", R(OPC_PCNT), 0, ~0ull, 0, 64, 0},
    {"BRV of 1", R(OPC_BRV), 0, 1, 0, 0x8000000000000000, 0},
    {"BRV", R(OPC_BRV), 0, 0x0000000000000F06, 0, 0x60F0000000000000, 0},
    {"BSWP whole word", R(OPC_BSWP), 0, 0x0102030405060708, 0, 0x0807060504030201, 0},
    {"BSWP halves", word(OPC_BSWP, X(3), I(1), S(2)), 0, 0x0102030405060708, 0,
     0x0403020108070605, 0},
    // Conditional move: cw2 0 integer (cw 1: 32-bit), cw2 1 floating.
    {"CMOV taken", R(OPC_CMOV, 0, 0x01), 5, 0x77, 0x66, 0x77, 0},
    {"CMOV not taken keeps x", R(OPC_CMOV, 0, 0x02), 5, 0x77, 0x66, 0x66, 0},
    {"CMOV 32-bit", R(OPC_CMOV, 0, 0x80 | 0x02), 0x80000000, 0x77, 0x66, 0x77, 0},
    {"CMOV double NaN", R(OPC_CMOV, 0, 0x40 | 0x08), 0x7FF8000000000000, 0x77, 0x66, 0x77, 0},
    // Add, subtract, multiply.
    {"ADD", R(OPC_ADD), 0xFFFFFFFFFFFFFFFF, 2, 0, 1, 0},
    {"ADD 32-bit", R(OPC_ADD, CX), 0x00000001FFFFFFFF, 0x100000002, 0, 1, 0},
    {"ADX overflow", R(OPC_ADX), 0x7FFFFFFFFFFFFFFF, 1, 0, 0x8000000000000000, EXC_XOFE},
    {"ADS sign-extends", R(OPC_ADS), 0x7FFFFFFF, 1, 0, 0xFFFFFFFF80000000, EXC_XOFE},
    {"ADS zero-extends with cx", R(OPC_ADS, CX), 0x7FFFFFFF, 1, 0, 0x80000000, EXC_XOFE},
    {"SUB", R(OPC_SUB), 1, 2, 0, ~0ull, 0},
    {"SBX overflow", R(OPC_SBX), 0x8000000000000000, 1, 0, 0x7FFFFFFFFFFFFFFF, EXC_XOFE},
    {"SBS", R(OPC_SBS), 5, 7, 0, 0xFFFFFFFFFFFFFFFE, 0},
    {"MPY", R(OPC_MPY), 0x100000001, 0x100000001, 0, 0x200000001, 0},
    {"MPX overflow", R(OPC_MPX), 0x100000000, 0x100000000, 0, 0, EXC_XOFE},
    {"MPD", R(OPC_MPD), 0xFFFFFFFF, 0xFFFFFFFE, 0, 2, 0},
    {"MPS", R(OPC_MPS), 0x10000, 0x8000, 0, 0xFFFFFFFF80000000, EXC_XOFE},
    // Divide: d bit 0 selects the remainder.
    {"DIV", R(OPC_DIV), 100, 7, 0, 14, 0},
    {"DIV remainder", R(OPC_DIV, 0, 1), 100, 7, 0, 2, 0},
    {"DIV by zero", R(OPC_DIV), 100, 0, 0x55, 0, EXC_DIVE},
    {"DVX", R(OPC_DVX), uint64_t(-7), 2, 0, uint64_t(-3), 0},
    {"DVX remainder", R(OPC_DVX, 0, 1), uint64_t(-7), 2, 0, uint64_t(-1), 0},
    {"DVX by zero", R(OPC_DVX), 1, 0, 0x55, 0, EXC_DIVE},
    {"DVS by zero", R(OPC_DVS), 1, 0x100000000, 0x55, 0, EXC_DIVE},
    // Compare, maximum, minimum.
    {"CPX below", R(OPC_CPX), 0x8000000000000000, 1, 0, 0xC0FFFFFFFFFFFFFF, 0},
    {"CMP equal", R(OPC_CMP), 5, 5, 9, 0, 0},
    {"CMP unsigned below", R(OPC_CMP), 1, ~0ull, 0, 0xC000000000000002, 0},
    {"CPS", R(OPC_CPS), 3, 1, 0, 2, 0},
    {"CMX maximum", R(OPC_CMX), uint64_t(-5), 3, 0, 3, 0},
    {"CMX minimum", R(OPC_CMX, 0, 0x80), uint64_t(-5), 3, 0, uint64_t(-5), 0},
    {"CMS minimum", R(OPC_CMS, 0, 0x80), 0xFFFFFFFB, 3, 0, uint64_t(-5), 0},
    // Shifts: count in Y, value in Z.
    {"SLL", R(OPC_SLL), 4, 0x0F00000000000001, 0, 0xF000000000000010, 0},
    {"SRL", R(OPC_SRL), 68, 0xF000000000000000, 0, 0x0F00000000000000, 0},
    {"SRAX", R(OPC_SRAX), 4, 0x8000000000000000, 0, 0xF800000000000000, 0},
    {"SRA uses count & 31", R(OPC_SRA), 33, 0x80000000, 0, 0xFFFFFFFFC0000000, 0},
    {"SLA overflow", R(OPC_SLA), 1, 0x40000000, 0, 0xFFFFFFFF80000000, EXC_XOFE},
    {"SLAX overflow", R(OPC_SLAX), 1, 0x4000000000000000, 0, 0x8000000000000000, EXC_XOFE},
    {"SLD by 0 keeps x", R(OPC_SLD), 0, 0xAB00000000000000, 0x1234, 0x1234, 0},
    {"SLD by 64 gives z", R(OPC_SLD), 64, 0xAB00000000000000, 0x1234, 0xAB00000000000000, 0},
    {"SLD by 70", R(OPC_SLD), 70, 0xAB00000000000003, 0x1234, 0xC0000000000000C0, 0},
    {"SLD by 8", R(OPC_SLD), 8, 0xAB00000000000000, 0x1234, 0x00000000001234AB, 0},
    {"SRD by 8", R(OPC_SRD), 8, 0x00000000000000CD, 0x1234, 0xCD00000000000012, 0},
    {"SRD by 64 gives z", R(OPC_SRD), 64, 0xCD, 0x1234, 0xCD, 0},
    // Address arithmetic.
    {"LEA sign-extends d", word(OPC_LEA, X(3), S(1), S(2), 0xFFFFFFFF), 10, 5, 0, 14, 0},
    {"LEA with cx shifts d up", word(OPC_LEA, X(3, CX), S(1), S(2), 0x1), 10, 5, 0,
     0x10000000F, 0},
    {"LEA immediate z is 0", word(OPC_LEA, X(3), S(1), M(0, 1), 0), 10, 5, 0, 10, 0},
    {"ADDI does not sign-extend d", word(OPC_ADDI, X(3), S(1), S(2), 0xFFFFFFFF), 1, 5, 0,
     0x100000000, 0},
};

TEST(Alu, Instructions)
{
    for (const AluCase& t : kAlu) {
        SCOPED_TRACE(t.what);
        // A new card per row keeps registers and the accumulating PSW flags of one row out of the
        // next.
        StepCard c;
        // Bits 6 to 11 enable the exceptions whose flags are bits 0 to 5. Without them exec1 would
        // return EXC_NOML for the overflow and division rows, as the Fold tests show.
        c.r.PSW = 0x3F << 6;   // every arithmetic exception enabled
        c.S(1) = t.s1;
        c.S(2) = t.s2;
        c.S(3) = t.old;
        EXPECT_EQ(c.exec1(t.word), t.exc);
        EXPECT_EQ(c.S(3), t.expected);
        // The instruction record must carry the same value as the register.
        EXPECT_EQ(c.inst->result, t.expected);
        EXPECT_EQ(c.S(1), t.s1);   // operands are read, not written back
        EXPECT_EQ(c.S(2), t.s2);
    }
}

TEST(Alu, DestinationMayBeAnOperand)
{
    StepCard c;
    c.S(4) = 0x1234;
    EXPECT_EQ(c.exec1(word(OPC_AND, X(4), S(4), S(4))), EXC_NOML);
    EXPECT_EQ(c.S(4), 0x1234u);
    EXPECT_EQ(c.exec1(word(OPC_SUB, X(4), S(4), S(4))), EXC_NOML);
    EXPECT_EQ(c.S(4), 0u);
    // With 3 as both count and value the result is 3 << 3 = 24, so both operands have to be read
    // before S4 is written.
    c.S(4) = 3;
    EXPECT_EQ(c.exec1(word(OPC_SLL, X(4), S(4), S(4))), EXC_NOML);
    EXPECT_EQ(c.S(4), 24u);
}

TEST(Alu, TraceSlotsHoldTheOperands)
{
    StepCard c;
    c.S(1) = 7;
    // The immediate -2 is sign-extended to 64 bits, and M(1, 0) is a single leading one. Their sum
    // drops the carry: 0xFFFFFFFFFFFFFFFE + 0x8000000000000000 gives 0x7FFFFFFFFFFFFFFE.
    c.exec1(word(OPC_ADD, X(3), I(-2), M(1, 0)));
    EXPECT_EQ(c.inst->yval, ~1ull);
    EXPECT_EQ(c.inst->zval, 0x8000000000000000u);
    EXPECT_EQ(c.S(3), 0x7FFFFFFFFFFFFFFEu);
    // The same M(1, 0) as in the ADD above, but LEA takes an immediate z as 0, and the trace slot
    // shows the value used, not the encoded one.
    c.exec1(word(OPC_LEA, X(3), I(1), M(1, 0)));
    EXPECT_EQ(c.inst->zval, 0u);   // memory-form z
}

// ---- Folding of the arithmetic exceptions -------------------------------------

TEST(Fold, DisabledExceptionIsOnlyAFlag)
{
    StepCard c;
    FILE* trace = std::tmpfile();
    c.core.trace_file = trace;
    // A marker: an exception that is not enabled must leave ICE alone.
    c.r.ICE = 0x99;
    c.S(1) = 0x7FFFFFFFFFFFFFFF;
    c.S(2) = 1;
    EXPECT_EQ(c.exec1(R(OPC_ADX)), EXC_NOML);
    // The flag is set although nothing stops; its enable bit would be 2 + 6 = 8.
    EXPECT_EQ(c.r.PSW & 63, 1u << 2);   // XOFE is flag bit 2
    EXPECT_EQ(c.r.ICE, 0x99u);
    // The core must not keep a stream that is closed below.
    c.core.trace_file = nullptr;
    // Besides going back to the start, this is the repositioning C requires between writing a
    // stream and reading it.
    std::rewind(trace);
    char line[512] = {};
    // The first trace line is read only to get past it; the second fgets overwrites it with the
    // exception line.
    ASSERT_NE(std::fgets(line, sizeof line, trace), nullptr);
    ASSERT_NE(std::fgets(line, sizeof line, trace), nullptr);
    EXPECT_STREQ(line, "Exception  Fixed point OverFlow, \n");
    std::fclose(trace);
}

TEST(Fold, EnabledExceptionStopsAndNamesTheInstruction)
{
    StepCard c;
    c.r.PSW = 1ull << 11;   // DIVE enabled
    // Differs from the instruction address used below, so ICE can be told apart from a copy of
    // this value.
    c.r.TMP_ICE = 0x500;
    c.S(1) = 1;
    c.S(2) = 0;
    EXPECT_EQ(c.exec1(R(OPC_DIV), 0x1200), EXC_DIVE);
    EXPECT_EQ(c.r.PSW & 63, 1u << 5);
    // ICE names the dividing instruction, whose address is exec1's second argument, while IC has
    // already moved on by the 8 bytes of one instruction.
    EXPECT_EQ(c.r.ICE, 0x1200u);
    EXPECT_EQ(c.r.IC, 0x1208u);
    // Flags accumulate; an enabled one among disabled ones alone stops.
    c.S(1) = 0x7FFFFFFFFFFFFFFF;
    c.S(2) = 1;
    // DIVE is still enabled and its old flag still set, yet this returns EXC_NOML: what stops is
    // an exception raised by the instruction itself, not a flag left from before.
    EXPECT_EQ(c.exec1(R(OPC_ADX)), EXC_NOML);
    EXPECT_EQ(c.r.PSW & 63, (1u << 5) | (1u << 2));
}

}  // namespace
