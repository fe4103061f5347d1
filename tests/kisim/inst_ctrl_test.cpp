// Control instructions: register moves, SMIR selectors, vector lengths, the
// snapshot counter, PFCHV and its 2-byte vector load, and the
// communication-register instructions. Expected values are worked out by
// hand from the machine's rules.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core_fixture.h"
#include "tests/support/in_temporary_directory.h"
#include "tests/support/inst_encoder.h"
#include "kisim/ki_snapshot.h"

namespace {

using namespace isa;

constexpr data_t OLD = 0xDDDDDDDDDDDDDDDD;
constexpr data_t NONE = 0xFFFFFFFF00000000;   // "left unchanged" marker of a table

// ---- SMIR ----------------------------------------------------------------------

TEST(Ctrl, SmirSelectors)
{
    // Each source gets its own value range, so a wrong selector shows in the result. Selectors 16
    // and up index PMC, so 36 reads PMC[20] = 0x514; 44 and 47 read PMCR[0] and PMCR[3] again; 49
    // and up read S0 onward, so 63 reads S14 = 0x70E. Selector 39 gives the address of the next
    // instruction, 0x1008.
    const struct {
        unsigned sel;
        data_t expected;   // NONE: S[x] keeps its value
    } cases[] = {
        {0, 0x100},  {1, 0x3040},  {2, 0x200},  {3, NONE},   {4, NONE},   {6, NONE},
        {7, 0x300},  {8, 0x400},   {11, 0x403}, {12, NONE},  {15, NONE},  {16, 0x500},
        {36, 0x514}, {37, 0x3040}, {38, 0x77},  {39, 0x1008}, {40, 0x600}, {41, 9},
        {42, 0x80},  {43, 0x200},  {44, 0x400}, {47, 0x403}, {48, 0},     {49, 0x700},
        {63, 0x70E},
    };
    for (const auto& t : cases) {
        SCOPED_TRACE(t.sel);
        StepCard c;
        c.r.USRCC = 0x100;
        c.r.PSW = 0x3040;
        c.r.SAR = 0x200;
        c.r.PMMR = 0x300;
        for (unsigned k = 0; k < 4; ++k)
            c.r.PMCR[k] = 0x400 + k;
        for (unsigned k = 0; k < PMC_COUNT; ++k)
            c.r.PMC[k] = 0x500 + k;
        c.core.user_nonpre->EXS = 0x77;
        c.r.ICE = 0x600;
        c.r.VIXR = 9;
        c.r.VL = 0x80;
        for (unsigned k = 0; k < 15; ++k)
            c.S(k) = 0x700 + k;
        // S40 lies outside the seeded S0 to S14, and OLD matches no expected value, so a selector
        // that writes nothing can be told from one that writes 0.
        c.S(40) = OLD;
        EXPECT_EQ(c.exec1(word(OPC_SMIR, X(40), I(int(t.sel)), I(0))), EXC_NOML);
        EXPECT_EQ(c.S(40), t.expected == NONE ? OLD : t.expected);
    }
}

TEST(Ctrl, SmirSelectsByTheYFieldNotTheRegister)
{
    // y = 0x82 (cy set, 2): the selector is 2 (SAR), not S2 = 39 (the IC).
    StepCard c;
    c.r.SAR = 0x200;
    // Were the register's value taken as the selector, S1 would become 0x1008 instead of 0x200.
    c.S(2) = 39;
    c.exec1(word(OPC_SMIR, X(1), S(2), I(0)));
    EXPECT_EQ(c.S(1), 0x200u);
}

// ---- Register moves -----------------------------------------------------------

TEST(Ctrl, StatusAndLengthMoves)
{
    // LPM and LFR replace just their own field of PSW. For LPM, 0x3FFFF without bits 13..6 is
    // 0x3C03F, and 0x1400 from S1 makes it 0x3D43F. For LFR, 0x3FFC0 with 0x15 gives 0x3FFD5. Both
    // leave S5 at OLD, because their result goes to PSW.
    const struct {
        const char* what;
        data_t word;
        data_t psw, vl, pvl32;   // before
        data_t x;                // S5 after
        data_t psw_after;
    } cases[] = {
        {"SIC gives the next address", word(OPC_SIC, X(5), I(0), I(0)), 0, 0, 0, 0x1008, 0},
        {"SFR takes and clears the flags", word(OPC_SFR, X(5), I(0), I(0)), 0x32FFF, 0, 0, 0x3F,
         0x32FC0},
        {"SPM takes bits 13..6 in place", word(OPC_SPM, X(5), I(0), I(0)), 0x3FFFF, 0, 0, 0x3FC0,
         0x3FFFF},
        {"SMVL", word(OPC_SMVL, X(5), I(0), I(0)), 0, 0, 0, 256, 0},
        {"SMVL packed", word(OPC_SMVL, X(5, CX), I(0), I(0)), 0, 0, 0, 512, 0},
        {"SVL masks VL", word(OPC_SVL, X(5), I(0), I(0)), 0, 0xFC05, 0x7FF, 5, 0},
        {"SVL packed masks PVL32", word(OPC_SVL, X(5, CX), I(0), I(0)), 0, 0xFC05, 0xF9FF, 0x1FF, 0},
        {"LPM loads bits 13..6", word(OPC_LPM, X(5), S(1), I(0)), 0x3FFFF, 0, 0, OLD, 0x3D43F},
        {"LFR loads bits 5..0", word(OPC_LFR, X(5), S(1), I(0)), 0x3FFFF, 0, 0, OLD, 0x3FFD5},
        {"LFR immediate is signed", word(OPC_LFR, X(5), I(-1), I(0)), 0x40, 0, 0, OLD, 0x7F},
    };
    for (const auto& t : cases) {
        SCOPED_TRACE(t.what);
        StepCard c;
        c.r.PSW = t.psw;
        c.r.VL = t.vl;
        c.r.PVL32 = t.pvl32;
        // The set bits at the top belong to neither field and must not reach PSW.
        c.S(1) = 0xF000000000001415;   // bits 13..6: 0x1400, bits 5..0: 0x15
        c.S(5) = OLD;
        EXPECT_EQ(c.exec1(t.word), EXC_NOML);
        EXPECT_EQ(c.S(5), t.x);
        EXPECT_EQ(c.r.PSW, t.psw_after);
    }
}

TEST(Ctrl, SfrAfterAnArithmeticException)
{
    StepCard c;
    c.S(1) = 1;
    c.S(2) = 0;
    c.exec1(word(OPC_DIV, X(3), S(1), S(2)));   // divide by zero: a flag only
    c.exec1(word(OPC_SFR, X(5), I(0), I(0)));
    // Divide by zero is recorded in bit 5 of PSW, which SFR returns and clears; the second SFR
    // therefore reads 0.
    EXPECT_EQ(c.S(5), 1u << 5);
    EXPECT_EQ(c.r.PSW & 63, 0u);
    c.exec1(word(OPC_SFR, X(5), I(0), I(0)));
    EXPECT_EQ(c.S(5), 0u);
}

TEST(Ctrl, Lvix)
{
    StepCard c;
    c.S(1) = 0x1FF;
    c.exec1(word(OPC_LVIX, X(0), S(1), I(0)));
    // Six bits are kept: 0x1FF becomes 63, and the immediate -2 becomes 62.
    EXPECT_EQ(c.r.VIXR, 63u);
    c.exec1(word(OPC_LVIX, X(0), I(-2), I(0)));
    EXPECT_EQ(c.r.VIXR, 62u);
}

TEST(Ctrl, Lvl)
{
    // The three lengths stay in the ratio 1:2:4. The packed form takes y as PVL32 and derives VL
    // by rounding up, so 7 gives VL (7 + 1) / 2 = 4, PVL32 7 and PVL16 14. A length beyond the
    // limit raises EXC_ILDT but is still written, so code that handles the exception sees the new
    // value.
    const struct {
        const char* what;
        unsigned flags;
        data_t y;   // in S1
        data_t vl, pvl32, pvl16;
        exe_except_t exc;
    } cases[] = {
        {"256 is the longest", 0, 256, 256, 512, 1024, 0},
        {"257 too long, written anyway", 0, 257, 257, 514, 1028, EXC_ILDT},
        {"only 10 bits count", 0, 0x10005, 5, 10, 20, 0},
        {"packed 512 is the longest", CX, 512, 256, 512, 1024, 0},
        {"packed 513 too long", CX, 513, 257, 513, 1026, EXC_ILDT},
        {"packed odd length rounds up", CX, 7, 4, 7, 14, 0},
        {"zero", 0, 0, 0, 0, 0, 0},
    };
    for (const auto& t : cases) {
        SCOPED_TRACE(t.what);
        StepCard c;
        c.S(1) = t.y;
        EXPECT_EQ(c.exec1(word(OPC_LVL, X(0, t.flags), S(1), I(0))), t.exc);
        EXPECT_EQ(c.r.VL, t.vl);
        EXPECT_EQ(c.r.PVL32, t.pvl32);
        EXPECT_EQ(c.r.PVL16, t.pvl16);
        // The trace slot holds the operand cut to 10 bits, before any halving: for packed 7 it is
        // 7 while VL is 4.
        EXPECT_EQ(c.inst->vl, t.y & 0x3FF);
    }
}

TEST(Ctrl, LvlImmediateMinusOne)
{
    StepCard c;
    EXPECT_EQ(c.exec1(word(OPC_LVL, X(0), I(-1), I(0))), EXC_ILDT);
    // The immediate -1 cut to 10 bits is 1023, which is above 256 and yet is stored.
    EXPECT_EQ(c.r.VL, 1023u);
}

TEST(Ctrl, NoOperationsChangeNothing)
{
    for (unsigned long long op : {OPC_PFCH, OPC_FENCE, OPC_SVOB, OPC_PFCHV}) {
        StepCard c;
        c.S(3) = OLD;
        c.S(1) = 0x1001;   // a misaligned base loads nothing without cs2
        // With a non-zero length, a load started by mistake would have elements to write and would
        // mark its register in PSW.
        c.r.VL = 4;
        EXPECT_EQ(c.exec1(word(op, X(3), S(1), S(1))), EXC_NOML) << op;
        EXPECT_EQ(c.S(3), OLD);
        EXPECT_EQ(c.r.PSW, 0u) << op;   // no vector register written
    }
}

TEST(Ctrl, MonitorCall)
{
    StepCard c;
    EXPECT_EQ(c.exec1(word(OPC_MONC, 0, I(0), I(0))), EXC_MONC);
    // The CX bit turns the same opcode from EXC_MONC into EXC_MONT.
    EXPECT_EQ(c.exec1(word(OPC_MONC, X(0, CX), I(0), I(0))), EXC_MONT);
}

// ---- NOP and the snapshot counter -------------------------------------------------

TEST(Ctrl, EveryNopTakesASnapshotNumberAndZ127WritesIt)
{
    // The snapshot files go to the current directory, so the test runs in a temporary one where
    // the file list holds nothing else.
    InTemporaryDirectory cwd;
    StepCard c;
    // The counter does not belong to the card, and other tests in the process may have advanced
    // it, so the expected numbers are relative to this start.
    const uint32_t first = peek_snapshot_number();
    testing::internal::CaptureStdout();
    // This NOP uses up the number first without writing a file, which is why the next one writes
    // first + 1.
    c.exec1(word(OPC_NOP, 0, I(0), I(0)));
    c.exec1(word(OPC_NOP, 0, I(0), field{127}));   // writes snapshot first + 1
    c.exec1(word(OPC_NOP, 0, I(0), S(127)));       // z 0xFF: no snapshot
    const std::string name = "snap" + std::to_string(first + 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), name + "\n");
    // Comparing the whole list also proves that the first and third NOP left no files.
    EXPECT_EQ(cwd.files(), (std::vector<std::string>{name + ".yaml", name + "_atb.yaml",
                                                     name + "_dmaatb.yaml",
                                                     name + "_pciatb.yaml"}));
    EXPECT_EQ(peek_snapshot_number(), first + 3);
    EXPECT_EQ(take_snapshot_number(), first + 3);
    EXPECT_EQ(snapshot_name(0), "snap0");
    EXPECT_EQ(snapshot_name(17), "snap17");
}

// ---- PFCHV as a 2-byte vector load ----------------------------------------------

constexpr data_t BASE = 0x2000;
// Elements that still hold this pattern after the load were not written.
constexpr data_t FILL = 0xAAAAAAAAAAAAAAAA;

struct Vld2bCase {
    const char* what;
    unsigned flags;     // CX: zero-extend; CS: missing pages are quiet
    uint32_t d_low;     // 1: packed; 2: items at the top of their half
    data_t base;
    int stride;
    data_t count;       // VL, or PVL32 when packed
    data_t e0, e1, e2;  // elements 0..2 of V7 after
    exe_except_t exc;
};

// The four items in memory are 0x8001, 0x7FFE, 0x1234 and 0xFFFF. Packed forms fill the upper half
// of an element first, so items 0 and 1 give 0xFFFF800100007FFE, and a count of 3 leaves the lower
// half of element 1 alone. A misaligned base or stride writes zeros, whereas a length that is too
// long writes nothing. In the missing-space rows the first item lies just below IDENTITY_SPAN and
// loads, while the second becomes 0; CS drops only the exception.
const Vld2bCase kVld2b[] = {
    {"sign-extended", 0, 0, BASE, 2, 3, 0xFFFFFFFFFFFF8001, 0x7FFE, 0x1234, 0},
    {"zero-extended", CX, 0, BASE, 2, 3, 0x8001, 0x7FFE, 0x1234, 0},
    {"at the top", 0, 2, BASE, 2, 3, 0x8001000000000000, 0x7FFE000000000000,
     0x1234000000000000, 0},
    {"backwards", 0, 0, BASE + 6, -2, 2, 0xFFFFFFFFFFFFFFFF, 0x1234, FILL, 0},
    {"packed, sign-extended", 0, 1, BASE, 2, 4, 0xFFFF800100007FFE, 0x00001234FFFFFFFF, FILL, 0},
    {"packed, zero-extended", CX, 1, BASE, 2, 4, 0x0000800100007FFE, 0x000012340000FFFF, FILL, 0},
    {"packed at the top", 0, 3, BASE, 2, 4, 0x800100007FFE0000, 0x12340000FFFF0000, FILL, 0},
    {"packed odd count keeps the lower half", 0, 1, BASE, 2, 3, 0xFFFF800100007FFE,
     0x00001234AAAAAAAA, FILL, 0},
    {"odd base loads zeros", 0, 0, BASE + 1, 2, 2, 0, 0, FILL, EXC_ILSA},
    {"odd stride loads zeros", 0, 0, BASE, 3, 2, 0, 0, FILL, EXC_ILSA},
    {"too long", 0, 0, BASE, 2, 257, FILL, FILL, FILL, EXC_ILDT},
    {"packed too long", 0, 1, BASE, 2, 513, FILL, FILL, FILL, EXC_ILDT},
    {"missing space", 0, 0, IDENTITY_SPAN - 2, 2, 2, 0x0101, 0, FILL, EXC_ILMS},
    {"missing space is quiet with cs", CS, 0, IDENTITY_SPAN - 2, 2, 2, 0x0101, 0, FILL, 0},
};

TEST(Vld2b, Forms)
{
    for (const Vld2bCase& t : kVld2b) {
        SCOPED_TRACE(t.what);
        StepCard c;
        // The lowest 16 bits land at BASE, so item 0 is 0x8001 and the items follow in rising
        // address order.
        poke(*c.card, BASE, 0x12347FFE8001, 6);
        poke(*c.card, BASE + 6, 0xFFFF, 2);
        for (int i = 0; i < 3; ++i)
            c.r.VR[7][i] = FILL;
        // Both lengths get the count; whether VL or PVL32 applies depends on the packed bit in
        // d_low.
        c.r.VL = t.count;
        c.r.PVL32 = t.count;
        c.S(1) = t.base;
        // Widening through int64_t keeps the sign, so a stride of -2 becomes 0xFFFFFFFFFFFFFFFE
        // and the address steps down.
        c.S(2) = data_t(int64_t(t.stride));
        const data_t w = word(OPC_PFCHV, X(0, CS2 | t.flags), S(2), S(1), vbytes(7, 0, 0, 0) | t.d_low);
        EXPECT_EQ(c.exec1(w), t.exc);
        EXPECT_EQ(c.r.VR[7][0], t.e0);
        EXPECT_EQ(c.r.VR[7][1], t.e1);
        EXPECT_EQ(c.r.VR[7][2], t.e2);
        // Base and stride are recorded as given, also in the rows that raise an exception.
        EXPECT_EQ(c.inst->vaddr, t.base);
        EXPECT_EQ(c.inst->stride, data_t(int64_t(t.stride)));
    }
}

TEST(Vld2b, MarksTheRegisterWritten)
{
    StepCard c;
    c.r.VL = 1;
    c.S(1) = BASE;
    c.exec1(word(OPC_PFCHV, X(0, CS2), I(2), S(1), vbytes(9, 0, 0, 0)));
    // One PSW bit stands for four vector registers: 9 / 4 is 2, so V9 sets bit 45, together with
    // V8, V10 and V11. Comparing the whole PSW shows that no other bit is set.
    EXPECT_EQ(c.r.PSW, 1ull << (47 - 9 / 4));
}

// ---- Communication registers -----------------------------------------------------

constexpr int PAGE = 3;            // CRD0 maps page 3; CRD1 is not valid
constexpr int REG = 5;
// The register's number in the card is 3 * 32 + 5 = 101, whereas the instructions name it by CRD
// index and offset.
constexpr int CR = PAGE * 32 + REG;
constexpr data_t ADDR = REG;       // CRD0, register 5
// The bits above the low five choose the CRD, so 37 means CRD1, register 5.
constexpr data_t BAD_ADDR = 32 + REG;

// On an invalid CRD the loading forms put 0 into S5, while SCR, which has S5 as its source, leaves
// it alone.
struct CrCase {
    const char* what;
    data_t word;      // destination S5; address operands in S1 and S2
    data_t s1, s2;
    data_t old;       // the register before; S5 holds S5_IN
    data_t cr_after;
    data_t x_after;
    exe_except_t exc;
};

constexpr data_t S5_IN = 0x10;
constexpr data_t B63 = 1ull << 63;

// The z field is passed raw because its low three bits choose the operation; 0x48 thus acts as 0,
// the plain increment.
constexpr data_t fidcr(unsigned z)
{
    return word(OPC_FIDCR, X(5), S(1), field{uint8_t(z)});
}

// LCR and SCR add their two operands, so 2 + 3 and 4 + 1 both reach register 5. The barrier forms
// count down in the low 24 bits. At count 1 the last arrival flips bit 63 and reloads the count
// from the upper half, here 4; at count 0 the field wraps to 0xFFFFFF without borrowing from the
// bits above. In the row where y stands alone, z is S2 with field 0x82, whose low bits select the
// non-zero increment.
const CrCase kCr[] = {
    {"LCR", word(OPC_LCR, X(5), S(1), S(2)), 2, 3, 0x1234, 0x1234, 0x1234, 0},
    {"LCR immediate z is 0", word(OPC_LCR, X(5), S(1), M(3, 0)), ADDR, 0, 0x1234, 0x1234, 0x1234, 0},
    {"LCR invalid CRD", word(OPC_LCR, X(5), S(1), S(2)), BAD_ADDR, 0, 0x1234, 0x1234, 0, EXC_ILSA},
    {"SCR", word(OPC_SCR, X(5), S(1), S(2)), 4, 1, 0x1234, S5_IN, S5_IN, 0},
    {"SCR invalid CRD", word(OPC_SCR, X(5), S(1), S(2)), BAD_ADDR, 0, 0x1234, 0x1234, S5_IN, EXC_ILSA},
    {"TSCR sets", word(OPC_TSCR, X(5), S(1), I(0)), ADDR, 0, 7, S5_IN | B63, 7, 0},
    {"TSCR already set", word(OPC_TSCR, X(5), S(1), I(0)), ADDR, 0, B63 | 7, B63 | 7, B63 | 7, 0},
    {"TSCR invalid CRD", word(OPC_TSCR, X(5), S(1), I(0)), BAD_ADDR, 0, 7, 7, 0, EXC_ILSA},
    {"FIDCR increment", fidcr(0), ADDR, 0, 5, 6, 5, 0},
    {"FIDCR increment wraps", fidcr(0), ADDR, 0, ~0ull, 0, ~0ull, 0},
    {"FIDCR decrement", fidcr(1), ADDR, 0, 0, ~0ull, 0, 0},
    {"FIDCR increment non-zero", fidcr(2), ADDR, 0, 9, 10, 9, 0},
    {"FIDCR increment non-zero at 0", fidcr(2), ADDR, 0, 0, 0, 0, 0},
    {"FIDCR decrement non-zero", fidcr(3), ADDR, 0, 9, 8, 9, 0},
    {"FIDCR decrement non-zero at 0", fidcr(3), ADDR, 0, 0, 0, 0, 0},
    {"FIDCR barrier, last arrival", fidcr(4), ADDR, 0, 0x0000000400000001, 0x8000000400000004,
     0x0000000400000001, 0},
    {"FIDCR barrier, last arrival flips back", fidcr(5), ADDR, 0, 0x8700000400000001,
     0x0700000400000004, 0x8700000400000001, 0},
    {"FIDCR barrier, count down", fidcr(4), ADDR, 0, 0x8000000400000003, 0x8000000400000002,
     0x8000000400000003, 0},
    {"FIDCR barrier, count 0 wraps in its field", fidcr(5), ADDR, 0, 0x0000000400000000,
     0x0000000400FFFFFF, 0x0000000400000000, 0},
    {"FIDCR fetch bit 63", fidcr(6), ADDR, 0, B63 | 0x123, B63 | 0x123, B63, 0},
    {"FIDCR fetch bit 63, clear", fidcr(7), ADDR, 0, 0x123, 0x123, 0, 0},
    {"FIDCR uses only z & 7", fidcr(0x48), ADDR, 0, 5, 6, 5, 0},
    {"FIDCR address is y alone", word(OPC_FIDCR, X(5), S(1), S(2)), ADDR, 1, 5, 6, 5, 0},
    {"FIDCR invalid CRD", fidcr(0), BAD_ADDR, 0, 5, 5, 0, EXC_ILSA},
};

TEST(Ctrl, CommunicationRegisters)
{
    for (const CrCase& t : kCr) {
        SCOPED_TRACE(t.what);
        StepCard c;
        c.core.system_protect_pre->CRD[0] = B63 | PAGE;
        // It names the same page as CRD0, so if the valid bit were ignored, BAD_ADDR would reach
        // the tested register and the row would show it.
        c.core.system_protect_pre->CRD[1] = PAGE;   // bit 63 clear: not valid
        c.card->set_cr(CR, t.old);
        c.S(1) = t.s1;
        c.S(2) = t.s2;
        c.S(5) = S5_IN;
        EXPECT_EQ(c.exec1(t.word), t.exc);
        EXPECT_EQ(data_t(c.card->get_cr(CR)), t.cr_after);
        EXPECT_EQ(c.S(5), t.x_after);
    }
}

}  // namespace
