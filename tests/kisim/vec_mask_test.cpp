// Mask-register instructions, against a bit-by-bit model through the Core
// accessors and against hand-reasoned cases.
#include <gtest/gtest.h>

#include <memory>
#include <random>

#include "tests/support/vec_step.h"
#include "tests/support/inst_encoder.h"
#include "tests/support/vec_reference.h"

namespace {

using namespace isa;

// ---- A bit-by-bit model -----------------------------------------------------------

bool logic(unsigned long long op, bool b, bool c)
{
    switch (op) {
    case OPC_ANDM: return b && c;
    case OPC_ORM: return b || c;
    case OPC_XORM: return b != c;
    case OPC_EQVM: return b == c;
    case OPC_NNDM: return !b && c;
    default: return !b;
    }
}

// Condition on element v as a host comparison (the tests' own oracle).
bool condition(unsigned long long op, unsigned code, bool cx, bool cx2, data_t v)
{
    // nan stays false for the two integer opcodes, so the codes that differ only in how they treat
    // a NaN give them the same answer.
    bool neg, zero, nan = false;
    if (op == OPC_VFMK) {
        neg = int64_t(v) < 0;
        zero = v == 0;
    } else if (op == OPC_VFMS) {
        const int32_t s = int32_t(cx ? v >> 32 : v);
        neg = s < 0;
        zero = s == 0;
    } else {
        const uint32_t single = cx ? uint32_t(v >> 32) : uint32_t(v);
        if (cx || cx2) {
            neg = single >> 31;
            // Only the exponent is tested, so a denormal counts as zero, and so does negative
            // zero. A NaN is not zero and still has a sign, which is why the table below has to
            // exclude or add nan explicitly.
            zero = ((single >> 23) & 0xFF) == 0;
            nan = ((single >> 23) & 0xFF) == 0xFF && (single & 0x7FFFFF);
        } else {
            neg = v >> 63;
            zero = ((v >> 52) & 0x7FF) == 0;
            nan = ((v >> 52) & 0x7FF) == 0x7FF && (v & 0xFFFFFFFFFFFFFull);
        }
    }
    const bool gt = !neg && !zero, lt = neg && !zero;
    // Codes 1 to 6 are greater, less, not equal, equal, not less and not greater, all false for a
    // NaN; 9 to 14 are the same six but true for a NaN. The double 0x7FF8000000000000 has gt set
    // from its clear sign bit, yet code 1 gives false and code 9 true.
    const bool by_code[16] = {false, gt && !nan, lt && !nan, !zero && !nan, zero && !nan,
                              !lt && !nan, !gt && !nan, !nan, nan, gt || nan, lt || nan,
                              !zero || nan, zero || nan, !neg || zero || nan, neg || zero || nan, true};
    return by_code[code];
}

// Applies one decoded mask instruction to k through its accessors and returns the expected
// exception word. Both VL checks come before the opcode switch, so a refused or zero length leaves
// every register as it was, even for the logic operations and word transfers, which otherwise take
// no notice of VL.
exe_except_t model(Core& k, const inst_fields_t& f)
{
    user_reg_pre_t& r = *k.user_pre;
    const data_t vl = r.VL;
    if (vl > 256)
        return EXC_VIST | EXC_ILDT;
    if (vl == 0)
        return EXC_VIST;
    // Each register number is the low four bits of its byte in d; the upper four are dropped, so a
    // byte of 0xF3 names mask register 3.
    const int ma = (f.d >> 24) & 15, mb = (f.d >> 16) & 15, mc = (f.d >> 8) & 15;
    switch (f.op) {
    case OPC_PCVM: case OPC_LZVM: case OPC_TOVM: {
        // lz starts at vl, which doubles as the mark for no set bit found, since i never reaches
        // vl. With bits 3 and 255 set and VL 255, the loop ends with pc 1, lz 3 and to 4.
        data_t pc = 0, lz = vl, to = 0;
        for (unsigned i = 0; i < vl; ++i)
            if (k.get_vmr(mb, int(i))) {
                ++pc;
                lz = lz == vl ? i : lz;
                to = i + 1;
            }
        r.SR[f.sx] = f.op == OPC_PCVM ? pc : f.op == OPC_LZVM ? lz : to;
        return EXC_VIST;
    }
    case OPC_LVM: {
        const unsigned w = rr_read_ysr(&r, f.cy, f.sy, 0) % 4;
        const data_t v = rr_read_zsr(&r, f.cz, f.sz, 0);
        // Element 0 of a mask word is its most significant bit: element 64 * w + b sits at bit 63
        // - b. OPC_SVM below uses the same mapping in reverse.
        for (int b = 0; b < 64; ++b)
            k.set_vmr(ma, int(64 * w) + b, (v >> (63 - b)) & 1);
        return EXC_VIST;
    }
    case OPC_SVM: {
        const unsigned w = rr_read_ysr(&r, f.cy, f.sy, 0) % 4;
        data_t v = 0;
        for (int b = 0; b < 64; ++b)
            v |= data_t(k.get_vmr(mc, int(64 * w) + b)) << (63 - b);
        r.SR[f.sx] = v;
        return EXC_VIST;
    }
    case OPC_VFMK: case OPC_VFMS: case OPC_VFMF:
        if (f.op == OPC_VFMF && f.cx && f.cx2)
            return EXC_VIST | EXC_ILOP;
        // The loop runs to 256 rather than VL because elements at and beyond VL are cleared, not
        // kept. Source bit i is read before destination bit i is written, so f.vm and ma may be
        // the same register.
        for (unsigned i = 0; i < 256; ++i) {
            const bool c = i < vl && k.get_vmr(f.vm, int(i)) &&
                           condition(f.op, (f.d >> 16) & 15, f.cx, f.cx2, k.get_vreg(TQ_VR, f.vz, int(i)));
            k.set_vmr(ma, int(i), c);
        }
        return EXC_VIST;
    default: {
        bool bits[256];
        for (int i = 0; i < 256; ++i)
            bits[i] = logic(f.op, k.get_vmr(mb, i), k.get_vmr(mc, i));
        for (int i = 0; i < 256; ++i)
            k.set_vmr(ma, i, bits[i]);
        return EXC_VIST;
    }
    }
}

TEST(VecMask, RandomAgainstModel)
{
    const unsigned long long ops[] = {OPC_ANDM, OPC_ORM, OPC_XORM, OPC_EQVM, OPC_NNDM,
                                      OPC_NEGM, OPC_PCVM, OPC_LZVM, OPC_TOVM, OPC_LVM,
                                      OPC_SVM, OPC_VFMK, OPC_VFMS, OPC_VFMF};
    std::mt19937 rng(21);
    StepCard fast, slow;
    for (int n = 0; n < 700; ++n) {
        const unsigned long long op = ops[n % 14];
        vec_randomize(fast.core, rng);
        // Special values for the conditions: zeros, denormals, NaNs, infinities.
        static const data_t specials[] = {0, 0x8000000000000000ull, 0x7FF8000000000000ull,
                                          0x000FFFFFFFFFFFFFull, 0x7FC0000000000000ull,
                                          0x007FFFFF00000000ull, 0x80000000ull, 0x7F800000ull};
        // The step of 1 to 3 leaves random values between the special ones. One word serves
        // several forms: 0x7FC0000000000000 is an ordinary number as a double but a NaN when its
        // upper half is read as a single.
        for (int v = 0; v < 8; ++v)
            for (int e = 0; e < 256; e += 1 + int(rng() % 3))
                fast.r.VR[v][e] = specials[rng() % 8];
        vec_copy_state(slow.core, fast.core);
        // Mask register bytes in d: the low four bits name the register.
        const data_t w = vec_random_inst(op, rng) | data_t(rng() & 0xF0F0F000);
        SCOPED_TRACE(testing::Message() << std::hex << w << std::dec << " VL " << fast.r.VL);
        const exe_except_t got = execute(fast, w);
        ASSERT_EQ(got, model(slow.core, *fast.inst));
        ASSERT_TRUE(vec_state_equal(fast.core, slow.core));
    }
}

// ---- Cases reasoned out by hand ---------------------------------------------------

TEST(VecMask, LogicIgnoresVlButNeedsOne)
{
    StepCard c;
    all_ones(c, 1);
    set_mask(c, 2, {0, 255});
    set_mask(c, 3, {7});
    c.r.VL = 0;
    EXPECT_EQ(execute(c, word(OPC_ANDM, 0, I(0), I(0), vbytes(3, 1, 2))), EXC_VIST);
    EXPECT_EQ(c.r.VM[3][0], 1ull << (63 - 7));
    c.r.VL = 1;
    EXPECT_EQ(execute(c, word(OPC_ANDM, 0, I(0), I(0), vbytes(3, 1, 2))), EXC_VIST);
    // With VL only 1 the whole AND is done: element 0 is bit 63 of word 0 and element 255 is bit 0
    // of word 3.
    EXPECT_EQ(c.r.VM[3][0], 1ull << 63);
    EXPECT_EQ(c.r.VM[3][3], 1u);
    // VM0 is never written.
    c.r.VM[0][0] = 0x1234;
    // Negating the all-ones M1 would give 0, so the surviving 0x1234 shows that the write was
    // dropped.
    EXPECT_EQ(execute(c, word(OPC_NEGM, 0, I(0), I(0), vbytes(0, 1, 0))), EXC_VIST);
    EXPECT_EQ(c.r.VM[0][0], 0x1234u);
    c.r.VL = 257;
    EXPECT_EQ(execute(c, word(OPC_NEGM, 0, I(0), I(0), vbytes(3, 1, 0))), EXC_VIST | EXC_ILDT);
    EXPECT_EQ(c.r.VM[3][0], 1ull << 63);
}

TEST(VecMask, Counts)
{
    struct Case {
        unsigned long long op;
        std::initializer_list<int> bits;
        data_t vl, expected;
    };
    // Bits at or beyond VL must not count: 13 bits are set in the first case but only 10 lie below
    // VL 10. OPC_LZVM gives VL when it finds no bit; OPC_TOVM gives one past the last set bit, or
    // 0.
    const Case cases[] = {
        {OPC_PCVM, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 200}, 10, 10},
        {OPC_LZVM, {}, 77, 77},
        {OPC_LZVM, {100, 130}, 200, 100},
        {OPC_LZVM, {100}, 100, 100},   // beyond VL does not count
        {OPC_TOVM, {}, 256, 0},
        {OPC_TOVM, {0}, 256, 1},
        {OPC_TOVM, {3, 255}, 256, 256},
        {OPC_TOVM, {3, 255}, 255, 4},
    };
    for (const Case& t : cases) {
        StepCard c;
        set_mask(c, 5, t.bits);
        c.r.VL = t.vl;
        EXPECT_EQ(execute(c, word(t.op, X(9), I(0), I(0), vbytes(0, 5, 0))), EXC_VIST);
        EXPECT_EQ(c.S(9), t.expected) << t.op << " vl " << t.vl;
    }
}

TEST(VecMask, WordTransfers)
{
    StepCard c;
    c.r.VL = 1;
    // 6 modulo 4 selects word 2. The immediate -1 further down selects word 3 in the same way, its
    // low two bits being ones.
    c.S(1) = 6;
    c.S(2) = 0x0123456789ABCDEFull;
    EXPECT_EQ(execute(c, word(OPC_LVM, 0, S(1), S(2), vbytes(4, 0, 0))), EXC_VIST);
    EXPECT_EQ(c.r.VM[4][2], 0x0123456789ABCDEFull);   // elements 128 .. 191
    EXPECT_EQ(execute(c, word(OPC_LVM, 0, I(-1), S(2), vbytes(4, 0, 0))), EXC_VIST);
    EXPECT_EQ(c.r.VM[4][3], 0x0123456789ABCDEFull);

    set_mask(c, 6, {0});
    EXPECT_EQ(execute(c, word(OPC_SVM, X(8), I(0), I(0), vbytes(0, 0, 6))), EXC_VIST);
    EXPECT_EQ(c.S(8), 1ull << 63);
}

TEST(VecMask, FormMask)
{
    StepCard c;
    set_mask(c, 2, {1, 3, 99, 100, 200});
    for (int e = 0; e < 256; ++e)
        c.r.VR[5][e] = data_t(e);
    // Mask bits 99 and 100 stand on either side of this length: 99 is 64 + 35, so it lands in word
    // 1 at bit 63 - 35, while 100 and 200 must vanish.
    c.r.VL = 100;
    // Code 15 (always): Ma = VMm below VL, cleared beyond.
    set_mask(c, 7, {150, 250});
    EXPECT_EQ(execute(c, word(OPC_VFMK, VM(2), I(0), I(0), vbytes(7, 15, 5))), EXC_VIST);
    EXPECT_EQ(c.r.VM[7][0], (1ull << 62) | (1ull << 60));
    EXPECT_EQ(c.r.VM[7][1], 1ull << (63 - 35));
    EXPECT_EQ(c.r.VM[7][2], 0u);
    EXPECT_EQ(c.r.VM[7][3], 0u);
    // Code 0 (never) clears the whole mask.
    EXPECT_EQ(execute(c, word(OPC_VFMK, VM(2), I(0), I(0), vbytes(7, 0, 5))), EXC_VIST);
    EXPECT_EQ(c.r.VM[7][0] | c.r.VM[7][1], 0u);

    // VFMS: bits 63 and 0 set is negative in the upper half, positive below.
    all_ones(c, 3);
    c.r.VL = 1;
    c.r.VR[5][0] = 0x8000000000000001ull;
    EXPECT_EQ(execute(c, word(OPC_VFMS, VM(3, CX), I(0), I(0), vbytes(7, LT, 5))), EXC_VIST);
    EXPECT_EQ(c.r.VM[7][0], 1ull << 63);
    EXPECT_EQ(execute(c, word(OPC_VFMS, VM(3), I(0), I(0), vbytes(7, GT, 5))), EXC_VIST);
    EXPECT_EQ(c.r.VM[7][0], 1ull << 63);

    // VFMF: a denormal counts as zero; both form bits together are refused.
    c.r.VR[5][0] = 0x0000000000000001ull;
    EXPECT_EQ(execute(c, word(OPC_VFMF, VM(3), I(0), I(0), vbytes(7, EQ, 5))), EXC_VIST);
    EXPECT_EQ(c.r.VM[7][0], 1ull << 63);
    set_mask(c, 7, {});
    EXPECT_EQ(execute(c, word(OPC_VFMF, VM(3, CX | CX2), I(0), I(0), vbytes(7, ALWAYS, 5))),
              EXC_VIST | EXC_ILOP);
    EXPECT_EQ(c.r.VM[7][0], 0u);
    // Source mask and destination may be one register.
    set_mask(c, 3, {0, 1});
    c.r.VL = 2;
    // Elements 0 and 1 now hold 1 and 5, both above zero, so both mask bits survive as the top two
    // bits of word 0.
    c.r.VR[5][1] = 5;
    EXPECT_EQ(execute(c, word(OPC_VFMK, VM(3), I(0), I(0), vbytes(3, GT, 5))), EXC_VIST);
    EXPECT_EQ(c.r.VM[3][0], 3ull << 62);
}

}  // namespace
