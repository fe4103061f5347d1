// Element moves: VMV, LVS, LSV, VMRG, VSHF, VCP and VEX, executed by the
// core, against small models written from the machine's rules and against
// hand-reasoned cases.
#include <gtest/gtest.h>

#include <memory>
#include <algorithm>
#include <string>
#include <random>
#include <vector>

#include "tests/support/vec_step.h"
#include "tests/support/inst_encoder.h"
#include "tests/support/vec_reference.h"

namespace {

using namespace isa;

// Gives each element of V0 to V7 a value that names its place: the register in the top byte, the
// element from bit 32 up, and 0xA0 plus the element in the lower half, so V2[5] is
// 0x02000005000000A5. It also clears all 16 mask registers, so set_mask has to come after it.
void fill(StepCard& c)
{
    for (int v = 0; v < 8; ++v)
        for (int e = 0; e < 256; ++e)
            c.r.VR[v][e] = data_t(v) << 56 | data_t(e) << 32 | (0xA0 + e);
    for (int m = 0; m < 16; ++m)
        for (int w = 0; w < 4; ++w)
            c.r.VM[m][w] = 0;
    c.r.PSW = 0;
}

// ---- Models of the moves, through the Core accessors -------------------------

exe_except_t model_vmv(Core& k, const inst_fields_t& f)
{
    const data_t vl = k.get_sreg(TQ_VL);
    if (vl > 256)
        return EXC_VIST | EXC_ILDT;
    if (vl == 0)
        return EXC_VIST;
    const data_t s = rv_read_ysr(k.user_pre, f.cy, f.sy, OPC_VMV);
    data_t t[256];
    // Sources are read before any write, since f.vx and f.vz may be the same register and the
    // rotation would otherwise pick up elements already moved.
    for (unsigned i = 0; i < vl; ++i)
        t[i] = k.get_vreg(TQ_VR, f.vz, int((i + s) % 256));
    for (unsigned i = 0; i < vl; ++i) {
        // The mask bit belongs to the source position, not to i: a rotation of 3 lets bit 3 decide
        // about element 0.
        if (k.get_vmr(f.vm, int((i + s) % 256)))
            k.set_vreg(TQ_VR, t[i], f.vx, int(i), -1);
        k.user_pre->PSW |= 1ull << (47 - f.vx / 4);   // marked for every i
    }
    return EXC_VIST;
}

exe_except_t model_vcp_vex(Core& k, const inst_fields_t& f, bool compress)
{
    const data_t vl = k.get_sreg(TQ_VL);
    if (vl > 256)
        return EXC_VIST | EXC_ILDT;
    if (vl == 0)
        return EXC_VIST;
    // Bit 47 stands for V0 to V3, bit 46 for V4 to V7, and so on. The mark is set for any legal VL
    // above 0, even if no element is active.
    k.user_pre->PSW |= 1ull << (47 - f.vx / 4);
    data_t t[256];
    for (unsigned i = 0; i < vl; ++i)
        t[i] = k.get_vreg(TQ_VR, f.vz, int(i));
    // Counts the active elements met so far. Compressing writes active element i to place j;
    // expanding reads place j into active element i. Places that are not written keep their old
    // contents.
    unsigned j = 0;
    for (unsigned i = 0; i < vl; ++i) {
        if (!k.get_vmr(f.vm, int(i)))
            continue;
        if (compress)
            k.set_vreg(TQ_VR, t[i], f.vx, int(j++), -1);
        else
            k.set_vreg(TQ_VR, t[j++], f.vx, int(i), -1);
    }
    return EXC_VIST;
}

// The element rule handed to vec_reference: a set mask bit takes z, a clear one y. The unnamed
// parameters are there for the signature only.
data_t merge_model(vec_part, data_t y, data_t z, unsigned, bool sel, exe_except_t&)
{
    return sel ? z : y;
}

TEST(VecMove, RandomAgainstModels)
{
    std::mt19937 rng(11);
    StepCard fast, slow;
    for (int n = 0; n < 600; ++n) {
        const unsigned long long ops[] = {OPC_VMV, OPC_VMRG, OPC_VCP, OPC_VEX};
        const unsigned long long op = ops[n % 4];
        vec_randomize(fast.core, rng);
        vec_copy_state(slow.core, fast.core);
        const data_t w = vec_random_inst(op, rng);
        SCOPED_TRACE(testing::Message() << std::hex << w << std::dec << " VL " << fast.r.VL
                                        << " PVL32 " << fast.r.PVL32);
        const exe_except_t got = execute(fast, w);
        // Refers to the fields decoded by execute, so it is taken after that call, and the models
        // must run after it too.
        const Instruction& f = *fast.inst;
        exe_except_t want = 0;
        switch (op) {
        case OPC_VMV: want = model_vmv(slow.core, f); break;
        case OPC_VCP: want = model_vcp_vex(slow.core, f, true); break;
        case OPC_VEX: want = model_vcp_vex(slow.core, f, false); break;
        default:
            // VMRG works on each position by itself, so the shared element loop can serve it; the
            // other three move data between positions and need models of their own.
            want = vec_reference(slow.core, f,
                                 vec_rules_t{.forms = vec_forms::packed_by_cx, .gate = vec_gate::select},
                                 merge_model);
        }
        ASSERT_EQ(got, want);
        ASSERT_TRUE(vec_state_equal(fast.core, slow.core));
    }
}

// ---- Cases reasoned out by hand ---------------------------------------------------

TEST(VecMove, VmvRotates)
{
    StepCard c;
    fill(c);
    all_ones(c, 1);
    c.r.VL = 256;
    c.S(4) = 1;
    EXPECT_EQ(execute(c, word(OPC_VMV, VM(1), S(4), I(0), vbytes(3, 0, 2))), EXC_VIST);
    for (int i = 0; i < 255; ++i)
        ASSERT_EQ(c.r.VR[3][i], c.r.VR[2][i + 1]);
    // With a rotation of 1, element 255 reads position 256, which wraps to 0.
    EXPECT_EQ(c.r.VR[3][255], c.r.VR[2][0]);

    // The mask bit of the source position decides: only bit 3 set with a
    // rotation of 3 writes element 0 alone.
    fill(c);
    set_mask(c, 2, {3});
    EXPECT_EQ(execute(c, word(OPC_VMV, VM(2), I(3), I(0), vbytes(3, 0, 2))), EXC_VIST);
    EXPECT_EQ(c.r.VR[3][0], c.r.VR[2][3]);
    for (int i = 1; i < 256; ++i)
        ASSERT_EQ(c.r.VR[3][i], data_t(3) << 56 | data_t(i) << 32 | (0xA0 + i));
}

TEST(VecMove, LvsAndLsv)
{
    StepCard c;
    fill(c);
    c.r.VL = 1;
    c.S(1) = 300;   // element 44
    EXPECT_EQ(execute(c, word(OPC_LVS, X(7), S(1), I(0), vbytes(5, 0, 0))), EXC_VIST);
    EXPECT_EQ(c.S(7), c.r.VR[5][44]);
    // LVS writes a scalar register, so no vector register group is marked.
    EXPECT_EQ(c.r.PSW, 0u);

    c.r.VL = 0;
    c.S(7) = 99;
    EXPECT_EQ(execute(c, word(OPC_LVS, X(7), S(1), I(0), vbytes(5, 0, 0))), EXC_VIST);
    EXPECT_EQ(c.S(7), 99u);

    c.r.VL = 1;
    c.S(2) = 0x1234;
    set_mask(c, 0, {});   // LSV writes unmasked
    EXPECT_EQ(execute(c, word(OPC_LSV, X(0), I(100), S(2), vbytes(6, 0, 0))), EXC_VIST);
    EXPECT_EQ(c.r.VR[6][100], 0x1234u);
    EXPECT_EQ(c.r.PSW, 1ull << (47 - 6 / 4));
    // An immediate index is the unsigned 7-bit field: 127 is element 127.
    EXPECT_EQ(execute(c, word(OPC_LSV, X(0), I(-1), S(2), vbytes(6, 0, 0))), EXC_VIST);
    EXPECT_EQ(c.r.VR[6][127], 0x1234u);
}

TEST(VecMove, VmrgBroadcastAndPacked)
{
    StepCard c;
    fill(c);
    c.r.VL = 10;
    set_mask(c, 3, {});
    // With CS the immediate 7 stands in for the y vector, and the empty mask chooses y for every
    // element.
    EXPECT_EQ(execute(c, word(OPC_VMRG, VM(3, CS), I(7), I(0), vbytes(4, 1, 2))), EXC_VIST);
    for (int i = 0; i < 10; ++i)
        ASSERT_EQ(c.r.VR[4][i], 7u);
    EXPECT_EQ(c.r.VR[4][10], data_t(4) << 56 | data_t(10) << 32 | 0xAA);

    // Packed, m = 0: every lower half from Vz, upper halves by VM0; with
    // PVL32 = 2 VL - 1 the last lower half stays.
    fill(c);
    set_mask(c, 0, {0});
    c.r.VL = 3;
    c.r.PVL32 = 5;
    EXPECT_EQ(execute(c, word(OPC_VMRG, VM(0, CX), I(0), I(0), vbytes(4, 1, 2))), EXC_VIST);
    // VM0 has only bit 0 set, so element 0 takes both halves from V2, while element 1 takes its
    // upper half from V1.
    EXPECT_EQ(c.r.VR[4][0], c.r.VR[2][0]);
    EXPECT_EQ(c.r.VR[4][1], (c.r.VR[1][1] & VEC_UPPER) | (c.r.VR[2][1] & VEC_LOWER));
    EXPECT_EQ(c.r.VR[4][2], (c.r.VR[1][2] & VEC_UPPER) | (0xA2));

    // Packed checks: PVL32 above 512 first, then an odd m.
    c.r.PVL32 = 513;
    // m is odd here as well, so getting EXC_ILDT proves the order of the checks. The odd m alone,
    // next, gives EXC_ILOP without EXC_VIST.
    EXPECT_EQ(execute(c, word(OPC_VMRG, VM(1, CX), I(0), I(0), vbytes(4, 1, 2))), EXC_VIST | EXC_ILDT);
    c.r.PVL32 = 6;
    EXPECT_EQ(execute(c, word(OPC_VMRG, VM(1, CX), I(0), I(0), vbytes(4, 1, 2))), EXC_ILOP);
}

TEST(VecMove, VshfChoosesHalves)
{
    struct Case {
        int sy;
        data_t expected;   // for y = 0xAAAAAAAA_BBBBBBBB, z = 0xCCCCCCCC_DDDDDDDD
    };
    // Bits 3 and 2 choose the upper half of the result and bits 1 and 0 the lower: 0 is the upper
    // half of y, 1 the lower half of y, 2 the upper half of z, 3 the lower half of z. So 7 is 01
    // 11 and gives the lower half of y followed by the lower half of z.
    const Case cases[] = {
        {4, 0xBBBBBBBBAAAAAAAAull},
        {7, 0xBBBBBBBBDDDDDDDDull},
        {10, 0xCCCCCCCCCCCCCCCCull},
        {0x1E, 0xDDDDDDDDCCCCCCCCull},   // bits above 3 are ignored
    };
    for (const Case& t : cases) {
        StepCard c;
        fill(c);
        c.r.VL = 2;
        c.r.VR[1][1] = 0xAAAAAAAABBBBBBBBull;
        c.r.VR[2][1] = 0xCCCCCCCCDDDDDDDDull;
        c.S(3) = data_t(t.sy);
        set_mask(c, 0, {});   // unmasked
        EXPECT_EQ(execute(c, word(OPC_VSHF, VM(0), S(3), I(0), vbytes(5, 1, 2))), EXC_VIST);
        EXPECT_EQ(c.r.VR[5][1], t.expected) << t.sy;
    }
}

TEST(VecMove, CompressAndExpand)
{
    StepCard c;
    fill(c);
    set_mask(c, 6, {2, 5});
    c.r.VL = 8;
    EXPECT_EQ(execute(c, word(OPC_VCP, VM(6), I(0), I(0), vbytes(3, 0, 2))), EXC_VIST);
    // Active elements 2 and 5 close up into places 0 and 1; from place 2 on V3 keeps its fill.
    EXPECT_EQ(c.r.VR[3][0], c.r.VR[2][2]);
    EXPECT_EQ(c.r.VR[3][1], c.r.VR[2][5]);
    EXPECT_EQ(c.r.VR[3][2], data_t(3) << 56 | data_t(2) << 32 | 0xA2);

    fill(c);
    set_mask(c, 6, {2, 5});
    EXPECT_EQ(execute(c, word(OPC_VEX, VM(6), I(0), I(0), vbytes(3, 0, 2))), EXC_VIST);
    EXPECT_EQ(c.r.VR[3][2], c.r.VR[2][0]);
    EXPECT_EQ(c.r.VR[3][5], c.r.VR[2][1]);
    EXPECT_EQ(c.r.VR[3][0], data_t(3) << 56 | 0xA0);

    // No active element: nothing moves, the destination is still marked.
    fill(c);
    EXPECT_EQ(execute(c, word(OPC_VCP, VM(7), I(0), I(0), vbytes(9, 0, 2))), EXC_VIST);
    EXPECT_EQ(c.r.PSW, 1ull << (47 - 9 / 4));
}

TEST(VecMove, LongVectorIsRefusedByEveryMove)
{
    const unsigned long long ops[] = {OPC_VMV, OPC_LVS, OPC_LSV, OPC_VMRG, OPC_VSHF, OPC_VCP, OPC_VEX};
    for (unsigned long long op : ops) {
        StepCard c;
        fill(c);
        all_ones(c, 1);
        c.r.VL = 257;
        // Copies all 64 vector registers, so a stray write to any of them shows, not just one to
        // V3.
        const std::vector<data_t> before(&c.r.VR[0][0], &c.r.VR[0][0] + 64 * 256);
        const data_t s7 = c.S(7) = 77;
        EXPECT_EQ(execute(c, word(op, VM(1), I(1), I(0), vbytes(3, 1, 2))), EXC_VIST | EXC_ILDT) << op;
        EXPECT_TRUE(std::equal(before.begin(), before.end(), &c.r.VR[0][0]));
        EXPECT_EQ(c.S(7), s7);
        EXPECT_EQ(c.r.PSW, 0u);
    }
}

}  // namespace

namespace {

// Every vector opcode built here, with any fields: VL = 0 changes nothing
// and gives EXC_VIST (VST2B and packed VSTU count their items otherwise),
// VL = 257 changes nothing and gives EXC_VIST | EXC_ILDT.
TEST(VecAll, LengthRulesHoldForEveryOpcode)
{
    const std::string families[] = {"execute_vld", "execute_vst", "execute_vgt", "execute_vsc",
                                    "execute_vmop", "execute_lvm", "execute_vfmk", "execute_vmv",
                                    "execute_lvs", "execute_vmrg"};
    std::vector<unsigned> ops;
// Collects the code of each KI_OPCODES row whose family name is in the list. The count asserted
// after it has one addend per family in the same order, 40 in all, and must be changed together
// with the table.
#define OPCODE_OF(name, code, family)                                   \
    if (std::find(std::begin(families), std::end(families), #family) != std::end(families)) \
        ops.push_back(code);
    KI_OPCODES(OPCODE_OF)
#undef OPCODE_OF
    ASSERT_EQ(ops.size(), 6u + 7 + 3 + 3 + 9 + 2 + 3 + 1 + 2 + 4);
    std::mt19937 rng(51);
    StepCard c;
    for (unsigned op : ops) {
        for (data_t vl : {data_t(0), data_t(257)}) {
            if (vl == 0 && (op == OPC_VST2B || op == OPC_VSTU))
                continue;
            vec_randomize(c.core, rng);
            c.r.VL = vl;
            // A snapshot of the whole register structure as data_t words, so that scalar, mask and
            // status registers are compared as well as the vectors.
            const std::vector<data_t> before(reinterpret_cast<const data_t*>(c.core.user_pre),
                                             reinterpret_cast<const data_t*>(c.core.user_pre + 1));
            // The card is shared by all rounds, so the page count is compared with the one before
            // this instruction, not with zero.
            const size_t pages = c.card->mem->page_list.size();
            // The fields are random, so the length rule must win over every other refusal they
            // could provoke.
            EXPECT_EQ(execute(c, vec_random_inst(op, rng)), vl ? EXC_VIST | EXC_ILDT : EXC_VIST) << op;
            EXPECT_TRUE(std::equal(before.begin(), before.end(),
                                   reinterpret_cast<const data_t*>(c.core.user_pre)))
                << op << " VL " << vl;
            EXPECT_EQ(c.card->mem->page_list.size(), pages) << op;
        }
    }
}

}  // namespace
