// Branch instructions and their bookkeeping in the execution step.
#include <gtest/gtest.h>

#include "core_fixture.h"
#include "tests/support/inst_encoder.h"

namespace {

using namespace isa;

// Executes branch words on a StepCard and checks the state they leave: IC, the returned exception,
// the link register, PSW, ICE and TMP_ICE. A table covers targets and conditions, with a fresh
// card for each row. The other tests keep one card through several steps, so state from one check
// carries into the next and the order of statements matters.
constexpr data_t PSW_TRAP = 1ull << 59;
constexpr data_t PSW_TAKEN = 1ull << 58;

// s1 and s2 are loaded into S1 and S2 before the step. A branch that is not taken, or that stops
// on its target, has ic equal to at + 8.
struct BranchCase {
    const char* what;
    data_t at;             // address of the branch
    data_t word;
    data_t s1, s2;         // operand registers
    data_t ic;             // IC afterwards
    exe_except_t exc;
};

// BC, BCS and BCF jump to z plus the displacement (0x3000 + 0x10 = 0x3010), while BCR adds it to
// the branch's own address (0x1000 - 8 = 0xFF8). The operand 0xFFFFFFFF00000000 tells the compare
// widths apart: its low half is zero for BCS, the whole is negative for BC.
const BranchCase kBranches[] = {
    {"BC taken", 0x1000, bc(OPC_BC, GT, S(1), S(2), 0x10), 1, 0x3000, 0x3010, 0},
    {"BC not taken", 0x1000, bc(OPC_BC, GT, S(1), S(2), 0x10), 0, 0x3000, 0x1008, 0},
    {"BC never", 0x1000, bc(OPC_BC, NEVER, S(1), S(2), 0), 1, 0x3000, 0x1008, 0},
    {"BC immediate z is 0", 0x1000, bc(OPC_BC, ALWAYS, I(0), I(5), 0x40), 0, 0, 0x40, 0},
    {"BC to a misaligned target", 0x1000, bc(OPC_BC, ALWAYS, I(0), I(0), 0x1004), 0, 0, 0x1008,
     EXC_ILSA},
    {"target cut to 48 bits", 0x1000, bc(OPC_BC, ALWAYS, I(0), S(2), 0), 0, 0xFFFF000000002000,
     0x2000, 0},
    {"BCS reads the low half", 0x1000, bc(OPC_BCS, EQ, S(1), I(0), 0x80), 0xFFFFFFFF00000000, 0,
     0x80, 0},
    {"BC reads all 64 bits", 0x1000, bc(OPC_BC, LT, S(1), I(0), 0x80), 0xFFFFFFFF00000000, 0, 0x80,
     0},
    {"BCF on a double NaN", 0x1000, bc(OPC_BCF, NAN_, S(1), I(0), 0x80), 0x7FF8000000000000, 0,
     0x80, 0},
    {"BCF on a single", 0x1000, bc(OPC_BCF, GT, S(1), I(0), 0x80, CX), 0x3F80000000000000, 0, 0x80,
     0},
    {"BCF: a denormal is no greater than zero", 0x1000, bc(OPC_BCF, GT, S(1), I(0), 0x80), 1, 0,
     0x1008, 0},
    {"BCF: infinity is", 0x1000, bc(OPC_BCF, GT, S(1), I(0), 0x80), 0x7FF0000000000000, 0, 0x80,
     0},
    {"BCR backwards", 0x1000, word(OPC_BCR, X(ALWAYS), I(0), I(0), uint32_t(-8)), 0, 0, 0xFF8, 0},
    {"BCR wraps at 48 bits", 0, word(OPC_BCR, X(ALWAYS), I(0), I(0), uint32_t(-8)), 0, 0,
     0xFFFFFFFFFFF8, 0},
    {"BCR integer compare", 0x1000, word(OPC_BCR, X(LT), S(1), S(2), 0x40), 1, 2, 0x1040, 0},
    {"BCR 32-bit compare", 0x1000, word(OPC_BCR, X(LT, CX), S(1), S(2), 0x40), 0x100000001, 2,
     0x1040, 0},
    {"BCR 64-bit compare", 0x1000, word(OPC_BCR, X(LT), S(1), S(2), 0x40), 0x100000001, 2,
     0x1008, 0},
    {"BCR signed compare", 0x1000, word(OPC_BCR, X(LT), S(1), S(2), 0x40), 0x8000000000000000, 1,
     0x1040, 0},
    {"BCR floating compare", 0x1000, word(OPC_BCR, X(GT, CX2), S(1), S(2), 0x40),
     0x4000000000000000, 0x3FF0000000000000, 0x1040, 0},
    {"BCR with a NaN: unordered, no exception", 0x1000,
     word(OPC_BCR, X(NAN_, CX2), S(1), S(2), 0x40), 0x7FF8000000000000, 0x3FF0000000000000, 0x1040,
     0},
    {"BCR single compare", 0x1000, word(OPC_BCR, X(LT, CX | CX2), S(1), S(2), 0x40),
     0xBF80000000000000, 0x3F80000000000000, 0x1040, 0},
};

TEST(Branch, TargetsAndConditions)
{
    for (const BranchCase& t : kBranches) {
        SCOPED_TRACE(t.what);
        StepCard c;
        c.S(1) = t.s1;
        c.S(2) = t.s2;
        EXPECT_EQ(c.exec1(t.word, t.at), t.exc);
        EXPECT_EQ(c.r.IC, t.ic);
        // Taken is inferred from IC having left the next instruction, so a new row must not jump
        // to at + 8.
        EXPECT_EQ(c.core.branch_taken, t.ic != t.at + 8 ? 1u : 0u);
    }
}

TEST(Branch, BsicLinksAndReadsItsOperandsFirst)
{
    StepCard c;
    EXPECT_EQ(c.exec1(word(OPC_BSIC, X(5), I(0), I(0), 0x100), 0x2000), EXC_NOML);
    EXPECT_EQ(c.r.IC, 0x100u);
    EXPECT_EQ(c.S(5), 0x2008u);
    // The link register is also the base: the old value gives the target.
    c.S(6) = 0x4000;
    // 0x4000 + 0x10 gives 0x4010. If the link 0x2008 were written before the base is read, IC
    // would become 0x2018.
    EXPECT_EQ(c.exec1(word(OPC_BSIC, X(6), I(0), S(6), 0x10), 0x2000), EXC_NOML);
    EXPECT_EQ(c.r.IC, 0x4010u);
    EXPECT_EQ(c.S(6), 0x2008u);
    // A misaligned target neither jumps nor links.
    c.S(6) = 0x4004;
    EXPECT_EQ(c.exec1(word(OPC_BSIC, X(6), I(0), S(6)), 0x2000), EXC_ILSA);
    EXPECT_EQ(c.r.IC, 0x2008u);
    EXPECT_EQ(c.S(6), 0x4004u);
}

TEST(Branch, TrapReportsEveryBranchAndWhetherItWasTaken)
{
    StepCard c;
    // PSW_TAKEN starts set so that the untaken branch has to clear it.
    c.r.PSW = PSW_TRAP | PSW_TAKEN;
    c.S(1) = 0;
    EXPECT_EQ(c.exec1(bc(OPC_BC, GT, S(1), I(0), 0x80)), EXC_BRTR);
    EXPECT_EQ(c.r.PSW & PSW_TAKEN, 0u);
    EXPECT_EQ(c.r.IC, 0x1008u);
    EXPECT_EQ(c.r.ICE, 0x1008u);      // the next instruction

    // Cleared so that the 0x1000 expected below must come from this step. PSW is not reloaded, so
    // the second trap also needs the trap bit to outlive the first.
    c.r.TMP_ICE = 0;
    c.S(1) = 1;
    EXPECT_EQ(c.exec1(bc(OPC_BC, GT, S(1), I(0), 0x80)), EXC_BRTR);
    EXPECT_EQ(c.r.PSW & PSW_TAKEN, PSW_TAKEN);
    EXPECT_EQ(c.r.IC, 0x80u);
    EXPECT_EQ(c.r.ICE, 0x1008u);
    EXPECT_EQ(c.r.TMP_ICE, 0x1000u);  // the taken branch

    // Without the trap bit, bit 58 is left alone.
    c.r.PSW = PSW_TAKEN;
    c.S(1) = 0;
    EXPECT_EQ(c.exec1(bc(OPC_BC, GT, S(1), I(0), 0x80)), EXC_NOML);
    EXPECT_EQ(c.r.PSW, PSW_TAKEN);
}

TEST(Branch, TakenBranchIsRememberedForLaterExceptions)
{
    StepCard c;
    // 0x77 is no multiple of 8, so it cannot be mistaken for the address of an instruction.
    c.r.ICE = c.r.TMP_ICE = 0x77;
    // A branch not taken changes neither.
    c.exec1(bc(OPC_BC, NEVER, I(0), I(0), 0x2000), 0x1000);
    EXPECT_EQ(c.r.ICE, 0x77u);
    EXPECT_EQ(c.r.TMP_ICE, 0x77u);
    // A taken branch sets both to itself; a later stop of another instruction
    // reports that branch in ICE.
    c.load(0x1000, {bc(OPC_BC, ALWAYS, I(0), I(0), 0x2000)});
    load_program(*c.card, 0x2000, {lea(1, I(1), I(0)), monc()});
    EXPECT_EQ(c.step(), EXC_NOML);
    EXPECT_EQ(c.r.ICE, 0x1000u);
    EXPECT_EQ(c.r.TMP_ICE, 0x1000u);
    EXPECT_EQ(c.step(), EXC_NOML);
    // Wiped so that the 0x1000 found afterwards has to be written by the MONC step. MONC sits at
    // 0x2008, hence IC 0x2010.
    c.r.ICE = 0;
    EXPECT_EQ(c.step(), EXC_MONC);
    EXPECT_EQ(c.r.ICE, 0x1000u);
    EXPECT_EQ(c.r.IC, 0x2010u);
    // A branch to a misaligned target is not taken and leaves both alone.
    c.r.ICE = 0x66;
    // The two values differ on purpose: a stop that passed TMP_ICE on to ICE would leave 0x55
    // there.
    c.r.TMP_ICE = 0x55;
    EXPECT_EQ(c.exec1(bc(OPC_BC, ALWAYS, I(0), I(0), 0x2004), 0x3000), EXC_ILSA);
    EXPECT_EQ(c.r.ICE, 0x66u);
    EXPECT_EQ(c.r.TMP_ICE, 0x55u);
}

}  // namespace
