// Vector recurrences against sequential application of the scalar units,
// element by element through the Core accessors, and by hand.
#include <gtest/gtest.h>

#include <bit>
#include <random>

#include "tests/support/vec_step.h"
#include "kisim/arith/ki_arith.h"
#include "tests/support/inst_encoder.h"
#include "tests/support/vec_reference.h"

namespace {

using namespace isa;

// The recurrence one element at a time: p is element i-1 of Vx as it stands
// in the register file (Sy for element 0), every element written unmasked.
exe_except_t model(Core& k, const inst_fields_t& f)
{
    const data_t vl = k.user_pre->VL;
    if (vl > 256)
        return EXC_VIST | EXC_ILDT;
    if (vl == 0)
        return EXC_VIST;
    // Bit 63 is the sign of a double and also of a single held in the upper half, so one XOR
    // negates either.
    const data_t rm = (k.user_pre->PSW >> 12) & 3, NEG = 1ull << 63;
    const bool s = f.cx;
    exe_except_t w = EXC_VIST;
    // Both helpers OR their exceptions into w, so the word collects those of every step of every
    // element, including intermediate products and sums.
    const auto add = [&](data_t a, data_t b) {
        data_t r = 0;
        w |= s ? ki_inst_arith_fadsgl(a, b, &r, rm) : ki_inst_arith_faddbl(a, b, &r, rm);
        return r;
    };
    const auto mul = [&](data_t a, data_t b) {
        data_t r = 0;
        w |= s ? ki_inst_arith_fmpsgl(a, b, &r, rm) : ki_inst_arith_fmpdbl(a, b, &r, rm);
        return r;
    };
    for (unsigned i = 0; i < vl; ++i) {
        // Reading the previous element back from the register file is what makes the chain: it
        // sees the value written in the last pass. The scalar operand is used for element 0 only.
        const data_t p = i == 0 ? rv_read_ysr(k.user_pre, f.cy, f.sy, f.op)
                                : k.get_vreg(TQ_VR, f.vx, int(i - 1));
        // Element i of Vx has not been written yet, so y and z are still the old values when Vy or
        // Vz is the same register as Vx.
        const data_t y = k.get_vreg(TQ_VR, f.vy, int(i)), z = k.get_vreg(TQ_VR, f.vz, int(i));
        data_t v = 0;
        // Subtraction is the addition of a negated operand. The two-step forms round twice, once
        // in each scalar unit, so a fused multiply-add would not match them.
        switch (f.op) {
        case OPC_VFIA: v = add(p, y); break;
        case OPC_VFIS: v = add(y, p ^ NEG); break;
        case OPC_VFIM: v = mul(p, y); break;
        case OPC_VFIMA: v = add(mul(p, z), y); break;
        case OPC_VFIMS: v = add(y, mul(p, z) ^ NEG); break;
        case OPC_VFIAM: v = mul(add(p, y), z); break;
        case OPC_VFISM: v = mul(add(y, p ^ NEG), z); break;
        }
        k.set_vreg(TQ_VR, v, f.vx, int(i), -1);
    }
    return w;
}

TEST(VecIteration, EveryMemberIsTheSequentialRecurrence)
{
    const unsigned long long ops[] = {OPC_VFIA, OPC_VFIS, OPC_VFIM, OPC_VFIMA,
                                      OPC_VFIMS, OPC_VFIAM, OPC_VFISM};
    std::mt19937 rng(3);
    StepCard fast, slow;
    for (int n = 0; n < 700; ++n) {
        // 700 rounds over seven opcodes give each one 100.
        const unsigned long long op = ops[n % 7];
        vec_randomize(fast.core, rng);
        // Values that stay finite for a while, so the chain carries numbers.
        for (int v = 0; v < 8; ++v)
            for (int i = 0; i < 256; ++i)
                if (rng() % 4)
                    fast.r.VR[v][i] = (fast.r.VR[v][i] & 0x800FFFFFFFFFFFFFull) |
                                      (data_t(1023 - 2 + rng() % 4) << 52);
        const data_t w = vec_random_inst(op, rng);
        vec_copy_state(slow.core, fast.core);
        // Decoding ahead fills fast.inst for the model, because the order in which the two
        // arguments of the assertion are evaluated is not fixed.
        fast.inst->decode(w, &fast.core);
        SCOPED_TRACE(testing::Message() << "word " << std::hex << w << std::dec << " VL " << fast.r.VL);
        ASSERT_EQ(execute(fast, w), model(slow.core, *fast.inst));
        ASSERT_TRUE(vec_state_equal(fast.core, slow.core));
    }
}

double as_double(data_t w)
{
    return std::bit_cast<double>(w);
}

data_t dbl(double d)
{
    return std::bit_cast<data_t>(d);
}

TEST(VecIteration, RunningSumInPlaceIgnoringMasks)
{
    StepCard c;
    c.r.VL = 4;
    c.r.PSW = 3ull << 12;
    // Clearing VM0 would suppress every write if the instruction did look at it.
    for (auto& m : c.r.VM[0])
        m = 0;  // no mask is read
    const double in[] = {1, 2, 3, 4};
    for (int i = 0; i < 4; ++i)
        c.r.VR[5][i] = dbl(in[i]);
    // A marker just past VL: it must still be 99 afterwards.
    c.r.VR[5][4] = dbl(99);
    c.S(1) = dbl(10);
    // V5 is both source and destination. Starting from S1 = 10 the chain gives 10 + 1 = 11, 11 + 2
    // = 13, 13 + 3 = 16 and 16 + 4 = 20.
    EXPECT_EQ(execute(c, word(OPC_VFIA, VM(0), S(1), I(0), vbytes(5, 5, 6))), EXC_VIST);
    const double want[] = {11, 13, 16, 20, 99};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(as_double(c.r.VR[5][i]), want[i]) << i;

    // Singles: results in the upper halves, lower halves 0.
    c.r.VL = 2;
    c.r.VR[1][0] = data_t(std::bit_cast<uint32_t>(1.5f)) << 32 | 0x1234;
    c.r.VR[1][1] = data_t(std::bit_cast<uint32_t>(2.0f)) << 32 | 0x5678;
    c.S(2) = data_t(std::bit_cast<uint32_t>(0.5f)) << 32 | 0xFFFF;
    // 0.5 + 1.5 = 2.0, then 2.0 + 2.0 = 4.0. The junk in the lower halves of the operands must not
    // reach the results.
    EXPECT_EQ(execute(c, word(OPC_VFIA, VM(0, CX), S(2), I(0), vbytes(3, 1, 2))), EXC_VIST);
    EXPECT_EQ(c.r.VR[3][0], data_t(std::bit_cast<uint32_t>(2.0f)) << 32);
    EXPECT_EQ(c.r.VR[3][1], data_t(std::bit_cast<uint32_t>(4.0f)) << 32);
}

}  // namespace
