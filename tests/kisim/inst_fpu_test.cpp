// Scalar floating-point instructions: which operands, pair words, rounding
// mode and flags reach which arithmetic unit, and where the result goes. The
// units themselves are the oracle; the operands are chosen so that swapped
// operands, a lost sign flip or a wrong rounding mode change the result.
#include <gtest/gtest.h>

#include <bit>
#include <functional>

#include "core_fixture.h"
#include "tests/support/inst_encoder.h"
#include "kisim/arith/ki_arith.h"
#include "kisim/ki_inst_operand.h"

namespace {

using namespace isa;

// The tests run one floating-point instruction on registers filled by preset() and compare the
// outcome with a direct call of the ki_inst_arith function that should do the work. The kFpu table
// pairs each instruction word with such a call, and the main test runs every row in all four
// rounding modes, comparing result, exception and neighbouring registers. The other tests cover
// what a table row can't show: whether the modes differ at all, what the trace fields keep, odd
// registers in a pair, the top registers and a destination that is also an operand. Results are
// compared as bit patterns, never as floating-point values.
constexpr data_t D(double v) { return std::bit_cast<data_t>(v); }
// A single sits in the upper 32 bits of a register with zeros below, so 1.0f becomes
// 0x3F80000000000000.
constexpr data_t F(float v) { return data_t(std::bit_cast<uint32_t>(v)) << 32; }
// Singles are held in the upper half, so bit 63 is the sign of a single as well as of a double and
// of the high word of a quadruple.
constexpr data_t SIGN = 1ull << 63;

// Operand registers.
constexpr data_t S1 = D(1.0), S2 = D(3.0), S3 = F(1.0f), S11 = F(3.0f), S12 = D(0.1);
constexpr data_t S13 = F(0.1f), S8 = 0x2E66ull << 48;   // a half near 0.1
// S4 with S5, and S6 with S7, are quadruples whose high word is in the even register. The low
// words are not zero, so losing or swapping one shows in the result.
constexpr data_t S4 = 0x3FFD555555555555, S5 = 0x5555555555555555;   // about 1/3
constexpr data_t S6 = 0x4000C00000000000, S7 = 0x0000000000000001;   // about 2.375
// S9 needs 29 significant bits and S10 needs 61, more than the 24 of a single and the 53 of a
// double, so converting them has to round.
constexpr data_t S9 = 0x12345679, S10 = (1ull << 60) + 1;
constexpr data_t S14 = D(-2.5), S15 = D(1e300);
constexpr data_t OLD = 0xDDDDDDDDDDDDDDDD;   // destinations before

using Oracle = std::function<exe_except_t(data_t rm, data_t* hi, data_t* lo)>;

// One row of the table: the instruction word and the direct call that yields the expected
// exception and result. A row with a one-word result leaves lo unused.
struct FpuCase {
    const char* what;
    data_t word;
    Oracle oracle;
    bool pair;   // the result is a pair in S[x], S[x + 1]
};

// The same bit selects the minimum in FCM and zero extension of the result in FIX.
const data_t CW = 0x80;   // d bit 7

// CX chooses the single format for the arithmetic rows, FLT and FIX, and the source format for
// CVD, CVS and CVQ. For FIX and FIXX the rounding field is the number in the z field itself: S(9)
// means field 9, not the contents of S9.
const FpuCase kFpu[] = {
    {"FAD double", word(OPC_FAD, X(20), S(1), S(2)),
     [](data_t rm, data_t* r, data_t*) { return ki_inst_arith_faddbl(S1, S2, r, rm); }, false},
    {"FAD single", word(OPC_FAD, X(20, CX), S(3), S(11)),
     [](data_t rm, data_t* r, data_t*) { return ki_inst_arith_fadsgl(S3, S11, r, rm); }, false},
    {"FSB flips the sign of z", word(OPC_FSB, X(20), S(12), S(2)),
     [](data_t rm, data_t* r, data_t*) { return ki_inst_arith_faddbl(S12, S2 ^ SIGN, r, rm); }, false},
    {"FSB single", word(OPC_FSB, X(20, CX), S(11), S(13)),
     [](data_t rm, data_t* r, data_t*) { return ki_inst_arith_fadsgl(S11, S13 ^ SIGN, r, rm); }, false},
    {"FMP double", word(OPC_FMP, X(20), S(12), S(2)),
     [](data_t rm, data_t* r, data_t*) { return ki_inst_arith_fmpdbl(S12, S2, r, rm); }, false},
    {"FMP single overflow", word(OPC_FMP, X(20, CX), S(13), S(13)),
     [](data_t rm, data_t* r, data_t*) { return ki_inst_arith_fmpsgl(S13, S13, r, rm); }, false},
    {"FDV double, y by z", word(OPC_FDV, X(20), S(1), S(2)),
     [](data_t rm, data_t* r, data_t*) { return ki_inst_arith_fdvdbl(S1, S2, r, rm); }, false},
    {"FDV single", word(OPC_FDV, X(20, CX), S(3), S(11)),
     [](data_t rm, data_t* r, data_t*) { return ki_inst_arith_fdvsgl(S3, S11, r, rm); }, false},
    {"FDV by zero", word(OPC_FDV, X(20), S(1), M(0, 0)),
     [](data_t rm, data_t* r, data_t*) { return ki_inst_arith_fdvdbl(S1, 0, r, rm); }, false},
    {"FCP double", word(OPC_FCP, X(20), S(1), S(2)),
     [](data_t rm, data_t* r, data_t*) { return ki_inst_arith_fcpdbl(S1, S2, r, rm); }, false},
    {"FCP single", word(OPC_FCP, X(20, CX), S(11), S(3)),
     [](data_t rm, data_t* r, data_t*) { return ki_inst_arith_fcpsgl(S11, S3, r, rm); }, false},
    {"FCM maximum", word(OPC_FCM, X(20), S(14), S(2)),
     [](data_t rm, data_t* r, data_t*) { return ki_inst_arith_fcmdbl(S14, S2, r, 0, rm); }, false},
    {"FCM minimum", word(OPC_FCM, X(20), S(14), S(2), CW),
     [](data_t rm, data_t* r, data_t*) { return ki_inst_arith_fcmdbl(S14, S2, r, 1, rm); }, false},
    {"FCM single minimum", word(OPC_FCM, X(20, CX), S(11), S(3), CW),
     [](data_t rm, data_t* r, data_t*) { return ki_inst_arith_fcmsgl(S11, S3, r, 1, rm); }, false},
    {"FAQ", word(OPC_FAQ, X(20), S(4), S(6)),
     [](data_t rm, data_t* h, data_t* l) { return ki_inst_arith_faq(S4, S5, S6, S7, h, l, rm); }, true},
    {"FAQ immediate y needs no even y", word(OPC_FAQ, X(20), I(3), S(6)),
     [](data_t rm, data_t* h, data_t* l) { return ki_inst_arith_faq(3, 4, S6, S7, h, l, rm); }, true},
    {"FAQ immediate z pairs with z ^ 1", word(OPC_FAQ, X(20), S(4), M(3, 0)),
     [](data_t rm, data_t* h, data_t* l) {
         // The two immediates pair differently: y = 3 is followed by 4, as in the row above, but z
         // = 3 pairs with 3 ^ 1 = 2, and zsr_imm expands each number separately.
         return ki_inst_arith_faq(S4, S5, zsr_imm(3), zsr_imm(2), h, l, rm);
     }, true},
    {"FSQ flips only the high word of z", word(OPC_FSQ, X(20), S(4), S(6)),
     [](data_t rm, data_t* h, data_t* l) { return ki_inst_arith_faq(S4, S5, S6 ^ SIGN, S7, h, l, rm); },
     true},
    {"FMQ", word(OPC_FMQ, X(20), S(4), S(6)),
     [](data_t rm, data_t* h, data_t* l) { return ki_inst_arith_fmq(S4, S5, S6, S7, h, l, rm); }, true},
    {"FCQ to an odd x", word(OPC_FCQ, X(21), S(6), S(4)),
     [](data_t rm, data_t* r, data_t*) { return ki_inst_arith_fcq(S6, S7, S4, S5, r, rm); }, false},
    {"CVD from single", word(OPC_CVD, X(20), S(3), I(0)),
     [](data_t, data_t* r, data_t*) { return ki_inst_arith_sgl2dbl(S3, r); }, false},
    {"CVD from quadruple", word(OPC_CVD, X(20, CX), S(4), I(0)),
     [](data_t rm, data_t* r, data_t*) { return ki_inst_arith_qad2dbl(S4, S5, r, rm); }, false},
    {"CVS from double", word(OPC_CVS, X(20), S(12), I(0)),
     [](data_t rm, data_t* r, data_t*) { return ki_inst_arith_dbl2sgl(S12, r, rm); }, false},
    {"CVS from double overflows", word(OPC_CVS, X(20), S(15), I(0)),
     [](data_t rm, data_t* r, data_t*) { return ki_inst_arith_dbl2sgl(S15, r, rm); }, false},
    {"CVS from quadruple", word(OPC_CVS, X(20, CX), S(4), I(0)),
     [](data_t rm, data_t* r, data_t*) { return ki_inst_arith_qad2sgl(S4, S5, r, rm); }, false},
    {"CVS from half (z0)", word(OPC_CVS, X(20), S(8), I(1)),
     [](data_t, data_t* r, data_t*) { return ki_inst_arith_hlf2sgl(S8, r); }, false},
    {"CVS z0 wins over cx", word(OPC_CVS, X(20, CX), S(8), I(1)),
     [](data_t, data_t* r, data_t*) { return ki_inst_arith_hlf2sgl(S8, r); }, false},
    {"CVH", word(OPC_CVH, X(20), S(13), I(0)),
     [](data_t rm, data_t* r, data_t*) { return ki_inst_arith_sgl2hlf(S13, r, rm); }, false},
    {"CVQ from double", word(OPC_CVQ, X(20), S(12), I(0)),
     [](data_t, data_t* h, data_t* l) { return ki_inst_arith_dbl2qad(S12, h, l); }, true},
    {"CVQ from single", word(OPC_CVQ, X(20, CX), S(13), I(0)),
     [](data_t, data_t* h, data_t* l) { return ki_inst_arith_sgl2qad(S13, h, l); }, true},
    {"FLT to single", word(OPC_FLT, X(20, CX), S(9), I(0)),
     [](data_t rm, data_t* r, data_t*) { data_t a = S9; return ki_inst_arith_flt(&a, r, 1, rm); },
     false},
    {"FLT to double", word(OPC_FLT, X(20), S(9), I(0)),
     [](data_t rm, data_t* r, data_t*) { data_t a = S9; return ki_inst_arith_flt(&a, r, 0, rm); },
     false},
    {"FLTX", word(OPC_FLTX, X(20), S(10), I(0)),
     [](data_t rm, data_t* r, data_t*) { data_t a = S10; return ki_inst_arith_fltx(&a, r, rm); },
     false},
    {"FIX from double, rounding field 0", word(OPC_FIX, X(20), S(14), I(0)),
     [](data_t rm, data_t* r, data_t*) { return ki_inst_arith_dblfix2sgl(S14, r, 0, 0, rm); }, false},
    {"FIX from double, zero-extended, field 3", word(OPC_FIX, X(20), S(14), M(3, 1), CW),
     [](data_t rm, data_t* r, data_t*) { return ki_inst_arith_dblfix2sgl(S14, r, 1, 3, rm); }, false},
    {"FIX from single, field 9", word(OPC_FIX, X(20, CX), S(13), S(9)),
     [](data_t rm, data_t* r, data_t*) { return ki_inst_arith_sglfix2sgl(S13, r, 0, 9, rm); }, false},
    {"FIXX, field 2", word(OPC_FIXX, X(20), S(14), I(2)),
     [](data_t rm, data_t* r, data_t*) { return ki_inst_arith_dblfix2dbl(S14, r, 2, rm); }, false},
};

void preset(StepCard& c)
{
    // S19 and S22 surround the destinations S20 and S21, so a write to a wrong neighbour replaces
    // OLD and is seen.
    const std::pair<unsigned, data_t> regs[] = {
        {1, S1}, {2, S2}, {3, S3}, {4, S4}, {5, S5}, {6, S6}, {7, S7}, {8, S8}, {9, S9},
        {10, S10}, {11, S11}, {12, S12}, {13, S13}, {14, S14}, {15, S15}, {19, OLD}, {20, OLD}, {21, OLD},
        {22, OLD}};
    for (const auto& [n, v] : regs)
        c.S(n) = v;
}

// The unit is called directly with the same rounding mode that the instruction has to pick up from
// PSW, so a mode lost on the way gives a different result or exception wherever rounding matters.
TEST(Fpu, EachRoundingModeReachesTheUnit)
{
    for (const FpuCase& t : kFpu) {
        for (data_t rm = 0; rm < 4; ++rm) {
            SCOPED_TRACE(testing::Message() << t.what << ", rounding mode " << rm);
            StepCard c;
            preset(c);
            // The rounding mode goes to bits 13 and 12 and the six enable bits to 11 through 6;
            // mode 2 gives 0x2FC0. With all of them enabled, the step must return exactly what the
            // unit reports.
            c.r.PSW = rm << 12 | 0x3F << 6;   // every arithmetic exception enabled
            data_t hi = 0, lo = 0;
            const exe_except_t want = t.oracle(rm, &hi, &lo);
            // The mask keeps the six-bit register number and drops the CX flag above it.
            const unsigned x = (t.word >> 48) & 63;
            EXPECT_EQ(c.exec1(t.word), want);
            EXPECT_EQ(c.S(x), hi);
            // A pair puts its low word in the next register; any other result must leave that
            // register alone.
            EXPECT_EQ(c.S(x + 1), t.pair ? lo : OLD);
            EXPECT_EQ(c.S(x - 1), OLD);   // nothing below the destination
            // For a pair, the trace field holds the high word only.
            EXPECT_EQ(c.inst->result, hi);
            EXPECT_EQ(c.S(4), S4);        // operands are only read
            EXPECT_EQ(c.S(6), S6);
        }
    }
}

// The operands make the rounding mode visible: a unit that ignored it would
// pass the table above, so check that the modes really differ here.
TEST(Fpu, RoundingModesGiveDifferentResults)
{
    StepCard c;
    preset(c);
    data_t seen[4];
    for (data_t rm = 0; rm < 4; ++rm) {
        // No exception is enabled here, and the return value is ignored because only the rounded
        // quotient matters. Reusing the card is fine, since S20 is the only register written.
        c.r.PSW = rm << 12;
        c.exec1(word(OPC_FDV, X(20), S(1), S(2)));
        seen[rm] = c.S(20);
    }
    EXPECT_EQ(seen[RM_RZ], seen[RM_RM]);   // 1/3 is positive
    // 1/3 is 0x3FD5555555555555 followed by a remainder below one half, so nearest rounds down
    // like RZ and RM, and only RP gives the value ending in 6.
    EXPECT_EQ(seen[RM_RP], seen[RM_RN] + 1);
    EXPECT_EQ(seen[RM_RZ], D(1.0 / 3.0));
    EXPECT_EQ(seen[RM_RP], seen[RM_RZ] + 1);
}

TEST(Fpu, OnlyPswBits13And12ChooseTheRounding)
{
    // The second value sets every PSW bit except 13 and 12. That includes the one-step bit, 62, so
    // the step may return more than an arithmetic exception and the test looks only at the result.
    for (const data_t other : {0ull, 0xFFFFFFFFFFFFCFFFull}) {
        StepCard c;
        preset(c);
        c.r.PSW = other | (data_t(RM_RP) << 12);
        c.exec1(word(OPC_FDV, X(20), S(1), S(2)));
        data_t want = 0;
        ki_inst_arith_fdvdbl(S1, S2, &want, RM_RP);
        EXPECT_EQ(c.S(20), want) << std::hex << other;
    }
}

TEST(Fpu, TraceKeepsZAsRead)
{
    StepCard c;
    preset(c);
    c.exec1(word(OPC_FSB, X(20), S(12), S(2)));
    EXPECT_EQ(c.inst->yval, S12);
    // FSB hands the unit -3.0, but the trace must show the 3.0 that was read; the sign flip may
    // not reach zval. FSQ has to keep the high word of z in the same way.
    EXPECT_EQ(c.inst->zval, S2);
    c.exec1(word(OPC_FSQ, X(20), S(4), S(6)));
    EXPECT_EQ(c.inst->zval, S6);
}

TEST(Fpu, FsbOfAValueAndItselfIsZero)
{
    StepCard c;
    preset(c);
    // An exact zero difference is +0 in this mode, but -0 when rounding toward minus infinity. The
    // comparison below is on bits, so a -0 would fail.
    c.r.PSW = data_t(RM_RN) << 12;
    c.exec1(word(OPC_FSB, X(20), S(12), S(12)));
    EXPECT_EQ(c.S(20), 0u);
}

TEST(Fpu, BrokenPairRuleWritesNothing)
{
    // Each row has an odd register where a pair must start. In the CVS row z0 asks for a half,
    // which needs no pair, yet the odd y is still refused: the pair check comes before z0 is
    // looked at.
    const struct {
        const char* what;
        data_t word;
    } cases[] = {
        {"FAQ odd x", word(OPC_FAQ, X(1), S(4), S(6))},
        {"FAQ odd y", word(OPC_FAQ, X(20), S(5), S(6))},
        {"FAQ odd z", word(OPC_FAQ, X(20), S(4), S(7))},
        {"FSQ odd y", word(OPC_FSQ, X(20), S(3), S(6))},
        {"FMQ odd x", word(OPC_FMQ, X(21), S(4), S(6))},
        {"FCQ odd y", word(OPC_FCQ, X(20), S(5), S(6))},
        {"FCQ odd z", word(OPC_FCQ, X(20), S(4), S(7))},
        {"CVD from quadruple, odd y", word(OPC_CVD, X(20, CX), S(3), I(0))},
        {"CVS from quadruple, odd y, before z0", word(OPC_CVS, X(20, CX), S(3), I(1))},
        {"CVQ odd x", word(OPC_CVQ, X(21), S(12), I(0))},
    };
    for (const auto& t : cases) {
        SCOPED_TRACE(t.what);
        StepCard c;
        preset(c);
        c.S(0) = OLD;
        // These replace the operands from preset(), which no row here reads, so that a write by
        // the row with destination S1 can be seen.
        c.S(1) = OLD;
        c.S(2) = OLD;
        EXPECT_EQ(c.exec1(t.word), EXC_ILOP);
        // Both possible destinations are watched together with their neighbours, since a pair
        // could be written at x, at x + 1 or at x rounded down to even.
        for (unsigned n : {0u, 1u, 2u, 20u, 21u, 22u})
            EXPECT_EQ(c.S(n), OLD) << "S" << n;
        EXPECT_EQ(c.r.IC, 0x1000u);   // stopped on itself
    }
}

TEST(Fpu, PairResultAtTheTopRegisters)
{
    StepCard c;
    preset(c);
    // 62 is the highest even register number, so the low word lands in S63, the last one a six-bit
    // field can name.
    c.exec1(word(OPC_CVQ, X(62), S(12), I(0)));
    data_t hi = 0, lo = 0;
    ki_inst_arith_dbl2qad(S12, &hi, &lo);
    EXPECT_EQ(c.S(62), hi);
    EXPECT_EQ(c.S(63), lo);
}

TEST(Fpu, DestinationMayBeAnOperand)
{
    StepCard c;
    preset(c);
    // Both operands and the result share S4 and S5. All four words have to be read before the
    // first is written, or the new high word would enter the sum.
    c.exec1(word(OPC_FAQ, X(4), S(4), S(4)));
    data_t hi = 0, lo = 0;
    // Doubling a value is exact, so the rounding mode passed here can't change the expected pair.
    ki_inst_arith_faq(S4, S5, S4, S5, &hi, &lo, 0);
    EXPECT_EQ(c.S(4), hi);
    EXPECT_EQ(c.S(5), lo);
}

TEST(Fpu, SquareRootHasNoInstruction)
{
    StepCard c;
    // Opcode 61 must stop as illegal even though its operands are valid registers.
    EXPECT_EQ(c.exec1(word(61, X(20), S(1), I(0))), EXC_ILOP);
}

}  // namespace
