// The element-wise frame against the slow reference of the element rules, on
// random lengths, masks, forms and overlapping registers, for every kind of
// rule a family may choose; and the edge cases of the rules as tables.
#include <gtest/gtest.h>

#include <memory>
#include <random>

#include "core_fixture.h"
#include "tests/support/inst_encoder.h"
#include "tests/support/vec_reference.h"

namespace {

using namespace isa;

// A unit whose every part computes something different from its operands,
// the index and the select bit, and raises bits the frame must collect:
// inexact on some z values, and EXC_ILOP on others (for the rule that stops).
data_t probe(vec_part p, data_t y, data_t z, unsigned i, bool sel, exe_except_t& exc)
{
    // The two tests exclude each other: 0x2A7 ends in the six bits 0x27, not 0x15, so one call
    // raises EXC_INEE or EXC_ILOP but not both.
    if ((z & 0x3F) == 0x15)
        exc |= EXC_INEE;
    if ((z & 0x3FF) == 0x2A7)
        exc |= EXC_ILOP;
    // The multipliers 5, 7 and 3 differ so that asking for the wrong part changes the result. The
    // half a part does not own is filled with junk, 0xDEAD below or 0xBEEF above, so a frame that
    // stored the whole word instead of merging one half would differ from the reference.
    switch (p) {
    case vec_part::upper: return (((y >> 32) * 5 + (z >> 32) + i + sel) << 32) | 0xDEAD;
    case vec_part::lower: return ((y * 7 + z + i + sel) & 0xFFFFFFFF) | 0xBEEF00000000ull;
    default: return y * 3 + z + i + (sel ? 1000 : 0);
    }
}

// Turns the compile-time part tag of the frame into the run-time argument of probe. The reference
// calls probe itself, so both sides share one arithmetic and a mismatch points at masks, lengths,
// operands or merging.
struct probe_unit {
    template <vec_part P>
    data_t operator()(vec_part_c<P>, const vec_item_t& e, exe_except_t& exc) const
    {
        return probe(P, e.y, e.z, e.i, e.sel, exc);
    }
};

// Runs random words of opcode op through the frame and the reference.
template <vec_rules_t R>
void compare_with_reference(unsigned seed, int rounds, unsigned long long op = OPC_VADD)
{
    // The fixed seed makes a failing round repeat exactly.
    std::mt19937 rng(seed);
    StepCard fast, slow;
    auto inst = std::make_unique<Instruction>();
    for (int n = 0; n < rounds; ++n) {
        vec_randomize(fast.core, rng);
        // The copy has to be taken before the frame runs, because the frame writes its results
        // into fast.core.
        vec_copy_state(slow.core, fast.core);
        const data_t w = vec_random_inst(op, rng);
        // One decoded instruction serves both runs: the frame gets it first, then the reference
        // reads the same fields against its own core.
        inst->decode(w, &fast.core);
        SCOPED_TRACE(testing::Message() << "round " << n << " word " << std::hex << w << " VL "
                                        << std::dec << fast.r.VL << " PVL32 " << fast.r.PVL32);
        const exe_except_t got = vec_elementwise<R>(*inst, &fast.core, probe_unit{});
        const exe_except_t want = vec_reference(slow.core, *inst, R, probe);
        // A wrong exception word ends the run at once, since later rounds would add nothing to the
        // first mismatch.
        ASSERT_EQ(got, want);
        ASSERT_TRUE(vec_state_equal(fast.core, slow.core));
        // The instruction must record VL as it stands in the register, also for lengths the frame
        // refuses.
        ASSERT_EQ(inst->vl, fast.r.VL);
    }
}

// vec_mask_all against the bits one by one, on runs that start and end
// inside and on the edges of the 64-bit mask words.
TEST(VecFrame, MaskAllAgreesWithTheBits)
{
    std::mt19937 rng(5);
    for (int n = 0; n < 2000; ++n) {
        // Two words in three are all ones and the others have a single 0 bit. With evenly random
        // bits a long run would practically never be all ones, and the true answer would go
        // untested.
        data_t mask[4];
        for (data_t& w : mask)
            w = rng() % 3 ? ~data_t(0) : ~(data_t(1) << (rng() % 64));
        // i reaches 256, one past the last bit, and len is drawn so that i + len stays within 256.
        // At i = 256 the divisor is 1 and the length 0.
        const unsigned i = rng() % 257;
        const unsigned len = rng() % (257 - i);
        // An empty run counts as all ones, so length 0 expects true wherever it starts.
        bool all = true;
        for (unsigned k = i; k < i + len; ++k)
            all = all && vec_mask_bit(mask, k);
        ASSERT_EQ(vec_mask_all(mask, i, len), all) << "from " << i << " length " << len;
    }
}

TEST(VecFrame, IntegerRulesMatchReference)
{
    compare_with_reference<VEC_INT_RULES>(1, 400);
}

TEST(VecFrame, FloatingRulesMatchReference)
{
    compare_with_reference<VEC_FLT_RULES>(2, 300);
}

TEST(VecFrame, OddMaskWithWordAndNoPackedLimit)
{
    // Fields left out of the braces keep the defaults of vec_rules_t, so each instantiation varies
    // just what it names.
    compare_with_reference<vec_rules_t{.packed_checks = false, .odd_m = vec_odd_m::with_word}>(3, 200);
    compare_with_reference<vec_rules_t{.odd_m = vec_odd_m::unchecked}>(4, 200);
}

TEST(VecFrame, SelectAllAndScalarRules)
{
    compare_with_reference<vec_rules_t{.forms = vec_forms::packed_by_cx, .gate = vec_gate::select}>(5, 300);
    compare_with_reference<vec_rules_t{.forms = vec_forms::whole, .gate = vec_gate::all, .y = vec_y::vector}>(6, 200);
    compare_with_reference<vec_rules_t{.y = vec_y::scalar}>(7, 200);
}

TEST(VecFrame, StopOnIllegalOperation)
{
    // The probe raises EXC_ILOP for z words ending in the ten bits 0x2A7. Comparing the whole
    // state afterwards also shows at which element the frame stopped writing.
    compare_with_reference<vec_rules_t{.ycp = vec_ycp::upper, .stop_on_ilop = true}>(8, 400);
    compare_with_reference<vec_rules_t{.forms = vec_forms::whole, .ycp = vec_ycp::whole_when_active,
                                       .stop_on_ilop = true}>(9, 200);
}

// ---- Edge cases, on a plain probe: Vx[i] = y + z ---------------------------------

struct add_unit {
    template <vec_part P>
    data_t operator()(vec_part_c<P>, const vec_item_t& e, exe_except_t&) const
    {
        return e.y + e.z;
    }
};

// A card with known operands in V1 and V2 and a recognisable old value in V3. Masks are not set
// here: a test whose result depends on them fills them before it calls run.
struct EdgeCard : StepCard {
    std::unique_ptr<Instruction> i = std::make_unique<Instruction>();

    EdgeCard()
    {
        for (int e = 0; e < 256; ++e) {
            // The halves of element e are e + 1 and 16 * (e + 1). The lower sum is at most 0x1000
            // + 0x1000 = 0x2000, at e = 255, so no carry crosses into the upper half and a
            // whole-word sum equals the two half sums put together.
            r.VR[1][e] = 0x0000000100000010ull * (e + 1);    // y
            r.VR[2][e] = 0x0000100000001000ull;              // z
            // No sum of V1 and V2 equals this pattern, so a changed element can be told from an
            // untouched one.
            r.VR[3][e] = 0x5555555555555555ull;              // x, old
        }
        r.PSW = 0;
    }

    // V3 receives V1 + V2. The lengths go into the registers before decode, which is handed the
    // core. The instruction stays in i, so a test can look at what the frame left there.
    exe_except_t run(unsigned flags, unsigned m, data_t vl, data_t pvl32)
    {
        r.VL = vl;
        r.PVL32 = pvl32;
        i->decode(word(OPC_VADD, VM(m, flags), I(0), I(0), vbytes(3, 1, 2)), &core);
        return vec_elementwise<VEC_INT_RULES>(*i, &core, add_unit{});
    }

    // PSW starts at 0 in the constructor, so bit 47 is set here only if the run marked the
    // register group that holds V3.
    bool written_v3() const { return (r.PSW >> (47 - 0)) & 1; }
};

TEST(VecFrame, LengthChecksWriteNothing)
{
    struct Case {
        data_t vl;
        exe_except_t word;
        unsigned changed;   // elements of V3 changed
    };
    // 256 is the last accepted length. From 257 on, EXC_ILDT joins EXC_VIST and not even the first
    // 256 elements are written.
    const Case cases[] = {
        {0, EXC_VIST, 0},
        {1, EXC_VIST, 1},
        {256, EXC_VIST, 256},
        {257, EXC_VIST | EXC_ILDT, 0},
        {1023, EXC_VIST | EXC_ILDT, 0},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.vl);
        EdgeCard c;
        // All four mask words are set so that the number of changed elements equals VL and is not
        // reduced by the mask.
        c.r.VM[0][0] = c.r.VM[0][1] = c.r.VM[0][2] = c.r.VM[0][3] = ~0ull;
        EXPECT_EQ(c.run(0, 0, t.vl, 2 * t.vl), t.word);
        unsigned changed = 0;
        for (int e = 0; e < 256; ++e)
            changed += c.r.VR[3][e] != 0x5555555555555555ull;
        EXPECT_EQ(changed, t.changed);
        EXPECT_EQ(c.written_v3(), t.changed != 0);
        // Holds for the refused lengths too: after VL = 257 the instruction still records 257.
        EXPECT_EQ(c.i->vl, t.vl);
    }
}

TEST(VecFrame, PackedChecksComeBeforeAnyWrite)
{
    struct Case {
        unsigned m;
        data_t vl, pvl32;
        exe_except_t word;
    };
    // A row is m, VL, PVL32 and the expected word. PVL32 may reach 512, two items for each of 256
    // elements; 513 is refused even though VL is only 4.
    const Case cases[] = {
        {2, 4, 513, EXC_VIST | EXC_ILDT},
        {3, 4, 513, EXC_VIST | EXC_ILDT},   // the length test comes first
        {3, 4, 8, EXC_ILOP},                // odd m: EXC_ILOP alone
        {3, 0, 8, EXC_VIST},                // VL = 0: no test is made
        {2, 4, 512, EXC_VIST},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(testing::Message() << t.m << " " << t.vl << " " << t.pvl32);
        EdgeCard c;
        EXPECT_EQ(c.run(CX | CX2, t.m, t.vl, t.pvl32), t.word);
        // Picks the rows that must leave V3 alone: those with an error and the one with VL = 0. In
        // the accepted row the writes depend on VM2 and VM3, which this test does not set, so only
        // its word is checked.
        if (t.word != EXC_VIST || t.vl == 0) {
            EXPECT_EQ(c.r.VR[3][0], 0x5555555555555555ull);
            EXPECT_FALSE(c.written_v3());
        }
    }
}

TEST(VecFrame, PackedHalvesFollowTheirMasks)
{
    EdgeCard c;
    // VM2 gates the upper items, VM3 the lower ones: element 0 both, 1
    // upper only, 2 lower only, 3 neither.
    c.r.VM[2][0] = 0xC000000000000000ull;
    // Element 0 has the most significant mask bit: 0xC is 1100, elements 0 and 1, and 0xA is 1010,
    // elements 0 and 2.
    c.r.VM[3][0] = 0xA000000000000000ull;
    EXPECT_EQ(c.run(CX | CX2, 2, 4, 8), EXC_VIST);
    const data_t old = 0x5555555555555555ull;
    auto sum = [&](int e) { return c.r.VR[1][e] + c.r.VR[2][e]; };
    // Adds the upper halves on their own, as a packed add does, so nothing can carry in from
    // below.
    auto sum_hi = [&](int e) { return ((c.r.VR[1][e] >> 32) + (c.r.VR[2][e] >> 32)) << 32; };
    // In numbers, element 0 becomes 0x0000100100001010, element 1 0x0000100255555555 and element 2
    // 0x5555555500001030.
    EXPECT_EQ(c.r.VR[3][0], sum_hi(0) | (sum(0) & 0xFFFFFFFF));
    EXPECT_EQ(c.r.VR[3][1], sum_hi(1) | (old & 0xFFFFFFFF));
    EXPECT_EQ(c.r.VR[3][2], (old & 0xFFFFFFFF00000000ull) | (sum(2) & 0xFFFFFFFF));
    EXPECT_EQ(c.r.VR[3][3], old);
    EXPECT_TRUE(c.written_v3());
}

TEST(VecFrame, PackedMaskZeroMakesEveryLowerItemActive)
{
    EdgeCard c;
    c.r.VM[0][0] = 0;   // no upper item
    c.r.VM[1][0] = 0;   // VM1 is not looked at
    // With m = 0 the lower items have no mask of their own, unlike m = 2, where VM3 gates them.
    // Element 0 becomes 0x5555555500001010: the upper half is held back by VM0 and the lower half
    // is written.
    EXPECT_EQ(c.run(CX | CX2, 0, 2, 4), EXC_VIST);
    for (int e = 0; e < 2; ++e)
        EXPECT_EQ(c.r.VR[3][e], 0x5555555500000000ull | ((c.r.VR[1][e] + c.r.VR[2][e]) & 0xFFFFFFFF));
}

TEST(VecFrame, OddPackedLengthKeepsTheLastLowerHalf)
{
    EdgeCard c;
    c.r.VM[0][0] = ~0ull;
    // Element e holds items 2e (upper) and 2e + 1 (lower). Five items are numbers 0 to 4, so
    // element 2 gets its upper half, item 4, and not its lower half, item 5.
    EXPECT_EQ(c.run(CX | CX2, 0, 3, 5), EXC_VIST);   // PVL32 = 2 * VL - 1
    EXPECT_EQ(c.r.VR[3][2], (((c.r.VR[1][2] >> 32) + (c.r.VR[2][2] >> 32)) << 32) | 0x55555555);
    // Item 3 lies inside the length, so the lower half of element 1 must have changed; only the
    // last one is kept.
    EXPECT_NE(c.r.VR[3][1] & 0xFFFFFFFF, 0x55555555u);
}

TEST(VecFrame, AllZeroMaskStillMarksTheWrittenMap)
{
    for (unsigned flags : {0u, CX, CX2, CX | CX2}) {
        EdgeCard c;
        // Both VM4 and VM5 are cleared because the packed form with m = 4 takes its lower mask
        // from the next register.
        c.r.VM[4][0] = c.r.VM[4][1] = c.r.VM[4][2] = c.r.VM[4][3] = 0;
        c.r.VM[5][0] = c.r.VM[5][1] = c.r.VM[5][2] = c.r.VM[5][3] = 0;
        EXPECT_EQ(c.run(flags, 4, 10, 20), EXC_VIST);
        EXPECT_EQ(c.r.VR[3][0], 0x5555555555555555ull);
        // Compares the whole PSW, so the run must set the bit for V3 and no other, although no
        // element is written.
        EXPECT_EQ(c.r.PSW, 1ull << 47);
    }
}

TEST(VecFrame, ScalarBroadcastWithHalfCopied)
{
    struct Case {
        vec_ycp half;
        data_t expected;
    };
    // The halves differ so that the result tells which one was copied into both places.
    const data_t sy = 0x1111111122222222ull;
    for (const Case& t : {Case{vec_ycp::lower, 0x2222222222222222ull},
                          Case{vec_ycp::upper, 0x1111111111111111ull},
                          Case{vec_ycp::whole_when_active, sy}}) {
        EdgeCard c;
        c.S(9) = sy;
        c.r.VL = 1;
        c.r.VM[0][0] = ~0ull;
        c.i->decode(word(OPC_VADD, VM(0, CS), S(9), YCP(I(0)), vbytes(3, 1, 2)), &c.core);
        // Returns y untouched, so V3[0] shows the operand just as the frame hands it to a unit.
        // The generic first parameter accepts whichever part tag the frame passes.
        const auto y_unit = [](auto, const vec_item_t& e, exe_except_t&) { return e.y; };
        // The rules are a template argument and cannot come from the table at run time, hence one
        // call per case. The integer rules copy the lower half and the floating rules the upper.
        if (t.half == vec_ycp::lower)
            vec_elementwise<VEC_INT_RULES>(*c.i, &c.core, y_unit);
        else if (t.half == vec_ycp::upper)
            vec_elementwise<VEC_FLT_RULES>(*c.i, &c.core, y_unit);
        else
            vec_elementwise<vec_rules_t{.ycp = vec_ycp::whole_when_active}>(*c.i, &c.core, y_unit);
        EXPECT_EQ(c.r.VR[3][0], t.expected);
        // The instruction must record the operand after the copy, not the raw content of S9.
        EXPECT_EQ(c.i->yval, t.expected);
    }
}

TEST(VecFrame, DestinationThatIsASourceGivesTheElementwiseResult)
{
    EdgeCard c;
    c.r.VM[0][0] = c.r.VM[0][1] = c.r.VM[0][2] = c.r.VM[0][3] = ~0ull;
    c.r.VL = 256;
    // V1 is destination and both sources at once, so each element must read its operands before
    // its own result lands there.
    c.i->decode(word(OPC_VADD, VM(0), I(0), I(0), vbytes(1, 1, 1)), &c.core);
    // The inputs are saved first because the run overwrites them. Element 0 goes from
    // 0x0000000100000010 to 0x0000000200000020.
    data_t before[256];
    for (int e = 0; e < 256; ++e)
        before[e] = c.r.VR[1][e];
    vec_elementwise<VEC_INT_RULES>(*c.i, &c.core, add_unit{});
    for (int e = 0; e < 256; ++e)
        EXPECT_EQ(c.r.VR[1][e], 2 * before[e]);
}

}  // namespace
