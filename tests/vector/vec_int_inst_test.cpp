// The vector integer, logical and shift instructions as instructions: the
// length and packed checks, the members' edge cases, the element shift and
// the register scatter. Values are worked out by hand.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "tests/support/vec_element_cases.h"

namespace {

using namespace isa;

const unsigned long long kValu[] = {
    OPC_VBRD, OPC_VAND, OPC_VOR, OPC_VXOR, OPC_VEQV, OPC_VLDZ, OPC_VPCNT, OPC_VBRV, OPC_VSEQ,
    OPC_VSLL, OPC_VSLD, OPC_VSRL, OPC_VSRD, OPC_VSLA, OPC_VSLAX, OPC_VSRA, OPC_VSRAX,
    OPC_VSFA, OPC_VRSC,
};
const unsigned long long kFix[] = {
    OPC_VADD, OPC_VADS, OPC_VADX, OPC_VSUB, OPC_VSBS, OPC_VSBX, OPC_VMPY, OPC_VMPS, OPC_VMPX,
    OPC_VMPD, OPC_VDIV, OPC_VDVS, OPC_VDVX, OPC_VCMP, OPC_VCPS, OPC_VCPX, OPC_VCMS, OPC_VCMX,
};
// The members that check the packed form.
const unsigned long long kPackedChecked[] = {
    OPC_VBRD, OPC_VAND, OPC_VOR,  OPC_VXOR, OPC_VEQV, OPC_VLDZ, OPC_VPCNT, OPC_VBRV,
    OPC_VSEQ, OPC_VSLL, OPC_VSRL, OPC_VSLA, OPC_VSRA, OPC_VADD, OPC_VADS,  OPC_VSUB,
    OPC_VSBS, OPC_VCMP, OPC_VCPS, OPC_VCMS,
};

// The vector registers, the masks and PSW, to see that nothing changed.
struct Snapshot {
    std::unique_ptr<data_t[]> vr{new data_t[64 * 256]};
    data_t vm[16][4];
    data_t psw;
    explicit Snapshot(const user_reg_pre_t& r) : psw(r.PSW)
    {
        std::memcpy(vr.get(), r.VR, sizeof r.VR);
        std::memcpy(vm, r.VM, sizeof vm);
    }
    bool same(const user_reg_pre_t& r) const
    {
        return psw == r.PSW && !std::memcmp(vr.get(), r.VR, sizeof r.VR) &&
               !std::memcmp(vm, r.VM, sizeof vm);
    }
};

void scribble(VecCard& c)
{
    for (unsigned v = 0; v < 64; ++v)
        for (unsigned i = 0; i < 256; ++i)
            c.V(v, i) = 0x9E3779B97F4A7C15ull * (v * 256 + i + 1);
    c.fill_mask(2, 0xF0F0F0F0F0F0F0F0);
    c.fill_mask(3, 0x0F0F0F0F0F0F0F0F);
}

TEST(VecIntInst, LengthZeroWritesNothing)
{
    VecCard c;
    scribble(c);
    c.r.VL = 0;
    c.r.PVL32 = 600;
    std::vector<unsigned long long> ops(std::begin(kValu), std::end(kValu));
    ops.insert(ops.end(), std::begin(kFix), std::end(kFix));
    for (unsigned long long op : ops)
        for (unsigned flags : {0u, PACKED, PACKED | CS | CS2}) {
            SCOPED_TRACE(op);
            const Snapshot before(c.r);
            EXPECT_EQ(c.raw(vword(op, 4, 5, 6, 3, flags)), EXC_VIST);
            EXPECT_TRUE(before.same(c.r));
        }
}

TEST(VecIntInst, LengthAbove256IsRefused)
{
    VecCard c;
    scribble(c);
    c.r.VL = 257;
    std::vector<unsigned long long> ops(std::begin(kValu), std::end(kValu));
    ops.insert(ops.end(), std::begin(kFix), std::end(kFix));
    for (unsigned long long op : ops) {
        SCOPED_TRACE(op);
        const Snapshot before(c.r);
        EXPECT_EQ(c.raw(vword(op, 4, 5, 6)), EXC_VIST | EXC_ILDT);
        EXPECT_TRUE(before.same(c.r));
    }
}

// Both checks come at element 0, after its operands are read: the trace
// slots show them though nothing is written.
TEST(VecIntInst, PackedChecksBeforeTheFirstElement)
{
    VecCard c;
    scribble(c);
    c.r.VL = 4;
    c.S(1) = 0x0123456789ABCDEF;
    struct Case {
        data_t pvl32;
        unsigned flags;
        field z;
        exe_except_t want;
    };
    const Case cases[] = {
        {513, PACKED, I(0), EXC_VIST | EXC_ILDT},
        {600, PACKED | CS, YCP(I(0)), EXC_VIST | EXC_ILDT},
        {8, PACKED, I(0), EXC_ILOP},
        {8, PACKED | CS, I(0), EXC_ILOP},
    };
    for (unsigned long long op : kPackedChecked)
        for (const Case& t : cases) {
            SCOPED_TRACE(testing::Message() << op << " PVL32 " << t.pvl32 << " flags " << t.flags);
            const Snapshot before(c.r);
            c.r.PVL32 = t.pvl32;
            EXPECT_EQ(c.raw(vword(op, 4, 5, 6, 3, t.flags, S(1), t.z)), t.want);
            EXPECT_TRUE(before.same(c.r));
            const bool scalar = op == OPC_VBRD || (t.flags & CS);
            const bool ycp = t.z.bits & 0x40;
            const data_t sy = ycp ? 0x89ABCDEF89ABCDEF : c.S(1);
            EXPECT_EQ(c.inst->yval, scalar ? sy : c.V(5, 0));
            EXPECT_EQ(c.inst->zval, c.V(6, 0));
        }
}

// VBRD takes the scalar whatever cs says, and its trace shows cs set once
// the length is accepted.
TEST(VecIntInst, BroadcastTracesCsSet)
{
    VecCard c;
    c.S(1) = 3;
    for (data_t vl : {data_t(0), data_t(2)})
        for (unsigned flags : {0u, unsigned(CX), PACKED}) {
            c.r.VL = vl;
            c.r.PVL32 = 2 * vl;
            EXPECT_EQ(c.raw(vword(OPC_VBRD, 4, 5, 6, 0, flags, S(1))), EXC_VIST);
            EXPECT_EQ(c.inst->cs, 1u) << "VL " << vl << " flags " << flags;
        }
    c.r.VL = 257;
    EXPECT_EQ(c.raw(vword(OPC_VBRD, 4, 5, 6, 0, 0, S(1))), EXC_VIST | EXC_ILDT);
    EXPECT_EQ(c.inst->cs, 0u);
}

// Members without packed checks run a packed encoding as the 64-bit form.
TEST(VecIntInst, UncheckedMembersIgnoreThePackedBits)
{
    VecCard c;
    c.r.VL = 1;
    c.r.PVL32 = 999;
    c.S(1) = 4;
    c.V(4, 0) = 0x55;
    c.V(5, 0) = 0x8000000000000001;
    c.V(6, 0) = 0x00000000000000F1;
    EXPECT_EQ(c.raw(vword(OPC_VSLD, 4, 5, 6, 0, PACKED, S(1))), EXC_VIST);
    EXPECT_EQ(c.V(4, 0), 0x10ull);
    EXPECT_EQ(c.raw(vword(OPC_VSRAX, 4, 1, 5, 0, PACKED | CS, S(1))), EXC_VIST);
    EXPECT_EQ(c.V(4, 0), 0xF800000000000000ull);
}

const ElementCase kElements[] = {
    {"VLDZ of 0", E(OPC_VLDZ), 0, 0, 0, 7, 64, 0},
    {"VLDZ lower of 0", E(OPC_VLDZ, CX2), 0, 0, 0, 7, 32, 0},
    {"VLDZ upper of 0", E(OPC_VLDZ, CX), 0, 0, 0, 7, 32ull << 32, 0},
    {"VPCNT of all ones", E(OPC_VPCNT), 0, 0, ~0ull, 7, 64, 0},
    {"VPCNT lower of all ones", E(OPC_VPCNT, CX2), 0, 0, ~0ull, 7, 32, 0},
    {"VPCNT upper of all ones", E(OPC_VPCNT, CX), 0, 0, ~0ull, 7, 32ull << 32, 0},
    {"VBRV upper", E(OPC_VBRV, CX), 0, 0, 0x0000000180000000, 7, 0x8000000000000000, 0},
    {"VSLL by 64 leaves z", E(OPC_VSLL), 0, 64, 0x8000000000000001, 7, 0x8000000000000001,
     0},
    {"VSLL lower by 32 keeps the lower half", E(OPC_VSLL, CX2), 0, 32, 0x1234567880000001,
     7, 0x80000001, 0},
    {"VSRL upper by 1", E(OPC_VSRL, CX), 0, 0x100000000, 0x8000000012345678, 7,
     0x4000000000000000, 0},
    {"VSLA overflow sign-extends", E(OPC_VSLA), 0, 1, 0x40000000, 7, 0xFFFFFFFF80000000,
     EXC_XOFE},
    {"VSLA lower zero-extends", E(OPC_VSLA, CX2), 0, 1, 0x40000000, 7, 0x80000000, EXC_XOFE},
    {"VSRA upper", E(OPC_VSRA, CX), 0, 0x0000000400000000, 0x8000000000000000, 7,
     0xF800000000000000, 0},
    {"VSLD by 0 gives y", E(OPC_VSLD, 0, S(1)), 0, 0xAB, 0xCD, 7, 0xAB, 0},
    {"VSLD by 64 gives z", E(OPC_VSLD, 0, S(1)), 64, 0xAB, 0xCD, 7, 0xCD, 0},
    {"VSLD by 128 counts as 0", E(OPC_VSLD, 0, S(1)), 128, 0xAB, 0xCD, 7, 0xAB, 0},
    {"VSLD by 4", E(OPC_VSLD, 0, S(1)), 4, 0xAB, 0xF000000000000000, 7, 0xABF, 0},
    {"VSLD reads Vy whatever cs says", E(OPC_VSLD, CS, S(1)), 4, 0xAB, 0xF000000000000000, 7,
     0xABF, 0},
    {"VSRD by 4", E(OPC_VSRD, 0, S(1)), 4, 0xAB, 0xF, 7, 0xF00000000000000A, 0},
    {"VSRD by 100", E(OPC_VSRD, 0, S(1)), 100, 0xAB, 0xF000000000000000, 7, 0xF000000, 0},
    {"VSRAX by 63 of a negative z", E(OPC_VSRAX), 0, 63, 0x8000000000000000, 7, ~0ull, 0},
    {"VSRAX by 63 of a positive z", E(OPC_VSRAX), 0, 63, 0x7FFFFFFFFFFFFFFF, 7, 0, 0},
    {"VSRAX takes the count modulo 64", E(OPC_VSRAX), 0, 65, 0x8000000000000000, 7,
     0xC000000000000000, 0},
    {"VSLAX overflow", E(OPC_VSLAX), 0, 1, 0x4000000000000000, 7, 0x8000000000000000,
     EXC_XOFE},
    {"VSFA with Sy = 9 shifts by 1", E(OPC_VSFA, 0, S(1), M(60, 1)), 9, 0, 3, 7, 6 + 15, 0},
    {"VAND with an M-immediate y", E(OPC_VAND, CS, M(4, 0)), 0, 0, ~0ull, 7,
     0xF000000000000000, 0},
    {"VEQV", E(OPC_VEQV), 0, 0xFF00, 0x0F0F, 7, ~0xF00Full, 0},
    {"VBRD", E(OPC_VBRD, 0, S(1)), 0x1234, 0, 0, 7, 0x1234, 0},
    {"VBRD lower", E(OPC_VBRD, CX2, S(1)), 0xAAAAAAAA12345678, 0, 0, 7, 0x12345678, 0},
    {"VBRD upper", E(OPC_VBRD, CX, S(1)), 0xAAAAAAAA12345678, 0, 0, 7, 0xAAAAAAAA00000000,
     0},
    {"VBRD upper of the replicated lower half", E(OPC_VBRD, CX, S(1), YCP(I(0))),
     0xAAAAAAAA12345678, 0, 0, 7, 0x1234567800000000, 0},
    {"VSLL by a replicated scalar count", E(OPC_VSLL, PACKED | CS, S(1), YCP(I(0))),
     0x0000000500000004, 0, 0x0000000100000001, 7, 0x0000001000000010, 0},
};

TEST(VecIntInst, Elements)
{
    check_element_cases(kElements);
}

TEST(VecIntInst, SequenceNumbersInEveryForm)
{
    VecCard c;
    c.r.VL = 3;
    c.raw(vword(OPC_VSEQ, 4, 0, 0));
    EXPECT_EQ(c.V(4, 2), 2ull);
    c.raw(vword(OPC_VSEQ, 4, 0, 0, 0, CX2));
    EXPECT_EQ(c.V(4, 2), 2ull);
    c.raw(vword(OPC_VSEQ, 4, 0, 0, 0, CX));
    EXPECT_EQ(c.V(4, 2), 2ull << 32);
    // Packed, with the last lower half no item: it keeps its value.
    c.r.PVL32 = 5;
    c.V(4, 2) = 0x77777777;
    c.raw(vword(OPC_VSEQ, 4, 0, 0, 0, PACKED));
    EXPECT_EQ(c.V(4, 0), 0x0000000000000001ull);
    EXPECT_EQ(c.V(4, 1), 0x0000000200000003ull);
    EXPECT_EQ(c.V(4, 2), 0x0000000477777777ull);
    EXPECT_EQ(c.inst->zval, 2 | 1ull << 63);   // the last element's number, marked
}

// Packed with m = 0: the upper halves follow VM0, every lower half is
// written whatever VM1 holds. With m = 2: upper under VM2, lower under VM3.
TEST(VecIntInst, PackedHalvesFollowTheirMasks)
{
    VecCard c;
    c.r.VL = 4;
    c.r.PVL32 = 8;
    c.fill_mask(0, 0x5000000000000000);   // elements 1 and 3
    c.fill_mask(1, 0);
    c.fill_mask(2, 0xA000000000000000);   // elements 0 and 2
    c.fill_mask(3, 0x3000000000000000);   // elements 2 and 3
    const data_t old = 0x1111111122222222;
    for (unsigned i = 0; i < 4; ++i) {
        c.V(4, i) = old;
        c.V(5, i) = 0xAAAAAAAABBBBBBBB;
    }
    c.S(1) = 0;
    c.raw(vword(OPC_VBRD, 4, 0, 0, 0, PACKED, S(1)));
    EXPECT_EQ(c.V(4, 0), 0x1111111100000000ull);
    EXPECT_EQ(c.V(4, 1), 0ull);
    c.S(1) = 0x1234567890ABCDEF;
    for (unsigned i = 0; i < 4; ++i)
        c.V(4, i) = old;
    c.raw(vword(OPC_VBRD, 4, 0, 0, 2, PACKED, S(1)));
    EXPECT_EQ(c.V(4, 0), 0x1234567822222222ull);
    EXPECT_EQ(c.V(4, 1), old);
    EXPECT_EQ(c.V(4, 2), 0x1234567890ABCDEFull);
    EXPECT_EQ(c.V(4, 3), 0x1111111190ABCDEFull);
}

TEST(VecIntInst, EmptyMaskStillMarksTheDestinationWritten)
{
    VecCard c;
    c.r.VL = 2;
    c.fill_mask(2, 0);
    c.V(40, 0) = 5;
    c.r.PSW = 0;
    EXPECT_EQ(c.raw(vword(OPC_VOR, 40, 5, 6, 2)), EXC_VIST);
    EXPECT_EQ(c.V(40, 0), 5ull);
    EXPECT_EQ(c.r.PSW, 1ull << (47 - 40 / 4));
}

// ---- Register scatter --------------------------------------------------------

TEST(VecIntInst, ScatterLaterElementWinsAndMaskGuardsTheDestination)
{
    VecCard c;
    scribble(c);
    c.r.VL = 3;
    const Snapshot before(c.r);
    c.V(6, 0) = 7;
    c.V(6, 1) = 0x107;   // the same place
    c.V(6, 2) = 9;
    c.set_mask_bit(2, 9, false);
    c.set_mask_bit(2, 7, true);
    EXPECT_EQ(c.raw(vword(OPC_VRSC, 4, 5, 6, 2, PACKED | CS)), EXC_VIST);
    EXPECT_EQ(c.V(4, 7), c.V(5, 1));
    EXPECT_EQ(c.V(4, 9), before.vr[4 * 256 + 9]);   // masked off
    for (unsigned i = 0; i < 256; ++i) {
        if (i != 7) {
            EXPECT_EQ(c.V(4, i), before.vr[4 * 256 + i]) << i;
        }
    }
}

TEST(VecIntInst, ScatterInPlaceReadsTheOldRegister)
{
    VecCard c;
    c.r.VL = 2;
    c.V(4, 0) = 0xA;
    c.V(4, 1) = 0xB;
    c.V(6, 0) = 1;
    c.V(6, 1) = 0;
    c.raw(vword(OPC_VRSC, 4, 4, 6));
    EXPECT_EQ(c.V(4, 0), 0xBull);
    EXPECT_EQ(c.V(4, 1), 0xAull);
}

// ---- Element shift --------------------------------------------------------------

TEST(VecIntInst, ElementShiftIgnoresTheLengthAndMovesAll256)
{
    VecCard c;
    scribble(c);
    c.fill_mask(0, 0);   // m = 0 moves every element whatever VM0 holds
    for (data_t vl : {0ull, 5ull, 300ull}) {
        SCOPED_TRACE(vl);
        c.r.VL = vl;
        EXPECT_EQ(c.raw(vword(OPC_VEST, 4, 5, 6)), EXC_VIST);
        for (unsigned i = 0; i < 255; ++i)
            ASSERT_EQ(c.V(4, i), c.V(5, i + 1));
        EXPECT_EQ(c.V(4, 255), c.V(6, 0));
    }
}

TEST(VecIntInst, ElementShiftOfItemsUnderAMaskPair)
{
    VecCard c;
    c.fill_mask(2, 0x8000000000000000);   // upper half of element 0
    c.fill_mask(3, 0x4000000000000000);   // lower half of element 1
    for (unsigned i = 0; i < 256; ++i) {
        c.V(4, i) = 0;
        c.V(5, i) = (data_t(2 * i) << 32) | (2 * i + 1);   // item numbers
        c.V(6, i) = 0xFFFFFFFFFFFFFFFF;
    }
    EXPECT_EQ(c.raw(vword(OPC_VEST, 4, 5, 6, 2, CX)), EXC_VIST);
    EXPECT_EQ(c.V(4, 0), 0x0000000100000000ull);   // item 0 := item 1
    EXPECT_EQ(c.V(4, 1), 0x0000000000000004ull);   // item 3 := item 4
    EXPECT_EQ(c.V(4, 64), 0x0000008100000000ull);
    EXPECT_EQ(c.V(4, 2), 0ull);
}

TEST(VecIntInst, ElementShiftOfWholeElementsUnderAMask)
{
    VecCard c;
    scribble(c);
    c.fill_mask(2, 0);
    c.set_mask_bit(2, 0, true);
    c.set_mask_bit(2, 5, true);
    const Snapshot before(c.r);
    EXPECT_EQ(c.raw(vword(OPC_VEST, 4, 5, 6, 2, CX2)), EXC_VIST);   // toward higher
    EXPECT_EQ(c.V(4, 0), c.V(6, 255));
    EXPECT_EQ(c.V(4, 5), c.V(5, 4));
    for (unsigned i = 1; i < 256; ++i) {
        if (i != 5) {
            EXPECT_EQ(c.V(4, i), before.vr[4 * 256 + i]) << i;
        }
    }
}

TEST(VecIntInst, ElementShiftInPlaceAndOddMask)
{
    VecCard c;
    scribble(c);
    const data_t first = c.V(4, 0), last = c.V(4, 255);
    EXPECT_EQ(c.raw(vword(OPC_VEST, 4, 4, 4, 0, CX2)), EXC_VIST);   // toward higher
    EXPECT_EQ(c.V(4, 1), first);
    EXPECT_EQ(c.V(4, 0), last);
    const Snapshot before(c.r);
    for (unsigned flags : {0u, CX, CX2, PACKED})
        EXPECT_EQ(c.raw(vword(OPC_VEST, 4, 5, 6, 3, flags)), EXC_VIST | EXC_ILOP);
    EXPECT_TRUE(before.same(c.r));
}

}  // namespace
