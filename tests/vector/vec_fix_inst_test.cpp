// The vector fixed-point instructions as instructions: forms, the divides'
// scalar divisor, remainder and refused encoding, whole and replicated
// scalars. Values are worked out by hand.
#include <gtest/gtest.h>

#include "tests/support/vec_element_cases.h"

namespace {

using namespace isa;

const ElementCase kFix[] = {
    {"VADD lower wraps at 32 bits", E(OPC_VADD, CX2), 0, 0xFFFFFFFF, 1, 7, 0, 0},
    {"VADD wraps at 64 bits", E(OPC_VADD), 0, ~0ull, 1, 7, 0, 0},
    {"VADD upper", E(OPC_VADD, CX), 0, 0xFFFFFFFF00000005, 0x0000000200000005, 7,
     0x0000000100000000, 0},
    {"VSUB upper", E(OPC_VSUB, CX), 0, 0x0000000100000009, 0x0000000200000001, 7,
     0xFFFFFFFF00000000, 0},
    {"VADS sign-extends in the 64-bit form", E(OPC_VADS), 0, 0x7FFFFFFF, 1, 7,
     0xFFFFFFFF80000000, EXC_XOFE},
    {"VADS zero-extends in the lower form", E(OPC_VADS, CX2), 0, 0x7FFFFFFF, 1, 7,
     0x80000000, EXC_XOFE},
    {"VADS upper", E(OPC_VADS, CX), 0, 0x7FFFFFFF00000000, 0x0000000100000000, 7,
     0x8000000000000000, EXC_XOFE},
    {"VCPS upper", E(OPC_VCPS, CX), 0, 0x0000000300000000, 0x0000000500000000, 7,
     0xFFFFFFFE00000000, 0},
    {"VCMS upper maximum", E(OPC_VCMS, CX), 0, 0xFFFFFFFF00000000, 0x0000000100000000, 7,
     0x0000000100000000, 0},
    {"VCMS minimum", E(OPC_VCMS, CS2), 0, 0xFFFFFFFF, 1, 7, ~0ull, 0},
    {"VCMX minimum", E(OPC_VCMX, CS2), 0, ~0ull, 1, 7, ~0ull, 0},
    {"VCMX maximum", E(OPC_VCMX), 0, ~0ull, 1, 7, 1, 0},
    {"VMPY of two halves is not packed", E(OPC_VMPY, PACKED), 0, 0x0000000500010000,
     0x0000000700010000, 7, 0, 0},
    {"VMPY low 32 bits of the lower halves", E(OPC_VMPY, PACKED), 0, 0x00000005FFFFFFFF,
     0x0000000700000003, 7, 0xFFFFFFFD, 0},
    {"VMPY 64-bit", E(OPC_VMPY), 0, 0x100000001, 0x100000001, 7, 0x200000001, 0},
    {"VMPD", E(OPC_VMPD), 0, 0xFFFFFFFF, 0x80000000, 7, 0x80000000, 0},
    {"VADX adds the whole scalar", E(OPC_VADX, CS, S(1), YCP(I(0))), 0x100000002, 0, 1, 7,
     0x100000003, 0},
    {"VADD adds the replicated lower half", E(OPC_VADD, CS, S(1), YCP(I(0))), 0x100000002, 0,
     1, 7, 0x200000003, 0},
    {"VADD packed with a replicated scalar", E(OPC_VADD, PACKED | CS, S(1), YCP(I(0))),
     0xFFFFFFFF00000002, 0, 0x0000000100000001, 7, 0x0000000300000003, 0},
    {"VDIV by zero", E(OPC_VDIV), 0, 9, 0, 7, 0, EXC_DIVE},
    {"VDIV remainder", E(OPC_VDIV, 0, I(0), I(0), PK), 0, 100, 7, 7, 2, 0},
    {"VDIV 32-bit ignores the upper halves", E(OPC_VDIV, CX2), 0, 0x100000064, 0x200000007,
     7, 14, 0},
    {"VDVX remainder", E(OPC_VDVX, 0, I(0), I(0), PK), 0, uint64_t(-7), 2, 7, uint64_t(-1),
     0},
    {"VDVX by the scalar", E(OPC_VDVX, CS2, S(1)), 3, 10, 99, 7, 3, 0},
    {"VDVX divides by the scalar as read, ycp or not", E(OPC_VDVX, CS2, S(1), YCP(I(0))),
     0x200000000, 0x600000000, 99, 7, 3, 0},
    {"VDVX overflow", E(OPC_VDVX), 0, 0x8000000000000000, ~0ull, 7, 0x8000000000000000,
     EXC_XOFE},
    {"VDVS by the whole scalar", E(OPC_VDVS, CS2 | CX2, S(1)), 0x1FFFFFFFE, 0xFFFFFFF0, 1, 7,
     8, 0},
    {"VDVS overflow zero-extended", E(OPC_VDVS, CX2), 0, 0x80000000, 0xFFFFFFFF, 7,
     0x80000000, EXC_XOFE},
};

TEST(VecFixInst, Elements)
{
    check_element_cases(kFix);
}

TEST(VecFixInst, DivideByAZeroElementComputesTheOthers)
{
    VecCard c;
    c.r.VL = 3;
    for (unsigned i = 0; i < 3; ++i) {
        c.V(5, i) = 100;
        c.V(4, i) = 0x55;
    }
    c.V(6, 0) = 10;
    c.V(6, 1) = 0;
    c.V(6, 2) = 3;
    EXPECT_EQ(c.raw(vword(OPC_VDIV, 4, 5, 6)), EXC_VIST | EXC_DIVE);
    EXPECT_EQ(c.V(4, 0), 10ull);
    EXPECT_EQ(c.V(4, 1), 0ull);
    EXPECT_EQ(c.V(4, 2), 33ull);
}

// A scalar dividend with a scalar divisor is no instruction: refused at the
// first active element, before anything is written.
TEST(VecFixInst, DivideOfTwoScalarsIsRefused)
{
    VecCard c;
    c.r.VL = 3;
    c.S(1) = 8;
    for (unsigned long long op : {OPC_VDIV, OPC_VDVS, OPC_VDVX}) {
        SCOPED_TRACE(op);
        for (unsigned i = 0; i < 3; ++i)
            c.V(4, i) = 0x55;
        EXPECT_EQ(c.raw(vword(op, 4, 5, 6, 0, CS | CS2, S(1))), EXC_ILOP);
        EXPECT_EQ(c.V(4, 0), 0x55ull);
        // With no active element there is nothing to refuse.
        c.fill_mask(2, 0);
        EXPECT_EQ(c.raw(vword(op, 4, 5, 6, 2, CS | CS2, S(1))), EXC_VIST);
        EXPECT_EQ(c.V(4, 0), 0x55ull);
        // The first active element comes after a masked one.
        c.set_mask_bit(2, 1, true);
        EXPECT_EQ(c.raw(vword(op, 4, 5, 6, 2, CS | CS2, S(1))), EXC_ILOP);
        EXPECT_EQ(c.V(4, 1), 0x55ull);
    }
}

// The members that take a scalar y whole still read it replicated (ycp) as
// every element's y operand; only an active element replaces it by Sy as
// read. The trace shows the operand of the last element.
TEST(VecFixInst, ScalarWholeMembersTraceTheLastElementsOperand)
{
    const unsigned long long ops[] = {OPC_VADX, OPC_VSBX, OPC_VMPX, OPC_VDVX, OPC_VCPX, OPC_VCMX};
    VecCard c;
    c.r.VL = 2;
    c.S(5) = 0x37;
    c.fill_mask(2, 0x8000000000000000);   // element 0 only
    for (unsigned i = 0; i < 2; ++i)
        c.V(6, i) = 5;
    for (unsigned long long op : ops) {
        SCOPED_TRACE(op);
        EXPECT_EQ(c.raw(vword(op, 4, 5, 6, 2, CS, S(5), YCP(I(0)))), EXC_VIST);
        EXPECT_EQ(c.inst->yval, 0x0000003700000037ull);   // element 1 is off
        EXPECT_EQ(c.raw(vword(op, 4, 5, 6, 0, CS, S(5), YCP(I(0)))), EXC_VIST);
        EXPECT_EQ(c.inst->yval, 0x37ull);
        EXPECT_EQ(c.raw(vword(op, 4, 5, 6, 2, CS, S(5))), EXC_VIST);
        EXPECT_EQ(c.inst->yval, 0x37ull);   // without ycp nothing is replicated
    }
}

TEST(VecFixInst, PackedAddHalvesAndOddLength)
{
    VecCard c;
    c.r.VL = 2;
    c.r.PVL32 = 3;
    c.fill_mask(1, 0);   // m = 0: every lower half whatever VM1 holds
    for (unsigned i = 0; i < 2; ++i) {
        c.V(5, i) = 0x00000001FFFFFFFF;
        c.V(6, i) = 0x0000000200000003;
        c.V(4, i) = 0x7777777777777777;
    }
    EXPECT_EQ(c.raw(vword(OPC_VADD, 4, 5, 6, 0, PACKED)), EXC_VIST);
    EXPECT_EQ(c.V(4, 0), 0x0000000300000002ull);
    EXPECT_EQ(c.V(4, 1), 0x0000000377777777ull);   // the last lower half is no item
}

TEST(VecFixInst, PackedSignedAddRaisesFromEitherHalf)
{
    VecCard c;
    c.r.VL = 1;
    c.r.PVL32 = 2;
    c.V(5, 0) = 0x000000017FFFFFFF;
    c.V(6, 0) = 0x0000000100000001;
    EXPECT_EQ(c.raw(vword(OPC_VADS, 4, 5, 6, 0, PACKED)), EXC_VIST | EXC_XOFE);
    EXPECT_EQ(c.V(4, 0), 0x0000000280000000ull);
}

}  // namespace
