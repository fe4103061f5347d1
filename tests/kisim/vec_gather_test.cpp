// Gathers and scatters over an ATB of mixed page sizes and faults: a slow
// model through the core's own load, store and translation on random
// address vectors, and the machine's edge cases, the floating adds checked
// against the host's arithmetic.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cfenv>
#include <cstring>
#include <random>

#include "tests/support/inst_encoder.h"
#include "kisim/arith/ki_arith.h"
#include "tests/support/vec_reference.h"
#include "tests/support/vec_atb_card.h"

namespace {

using namespace isa;

// Gives the access size in bytes, which is also the alignment the models demand.
unsigned size_of(unsigned op)
{
    return op == OPC_VGT || op == OPC_VSC ? 8 : 4;
}

// With cs the register number comes from the S register that sd names. Masking with 63 keeps it
// within the 64 vector registers whatever the upper bits hold.
int address_register(const Core& k, const inst_fields_t& f)
{
    return f.cs ? int(k.user_pre->SR[f.sd] & 63) : f.vy;
}

// Handles one element completely before the next: address, load, alignment, extension, page rule,
// write. A fault does not end the loop, so later elements are still loaded and their faults
// collected.
exe_except_t model_gather(Core& k, const inst_fields_t& f)
{
    user_reg_pre_t& r = *k.user_pre;
    // The length is tested before any element, so a refused gather neither loads nor writes.
    if (r.VL > 256)
        return EXC_VIST | EXC_ILDT;
    exe_except_t w = EXC_VIST;
    const unsigned n = size_of(f.op);
    page_rule pages;
    bool changed = false;
    for (unsigned i = 0; i < r.VL; ++i) {
        if (!k.get_vmr(f.vm, int(i))) {
            k.set_vreg(TQ_VR, 0, f.vx, int(i), 0x7FFF);   // marks only
            continue;
        }
        // The address is read before element i of Vx is written. When Vx is also the address
        // register, a write therefore destroys only an address already used.
        const data_t a = k.get_vreg(TQ_VR, address_register(k, f), int(i));
        data_t datum = 0;
        enum_page_size_t ps = PAGE_SIZE_NONE;
        exe_except_t e = k.load(a, &datum, n, &ps);
        // The load has already been made, so its own exceptions are kept beside the alignment
        // fault; only the datum is replaced by 0.
        if (a % n) {
            e |= EXC_ILSA_BOUNDARY;
            datum = 0;
        }
        // The word lands in the upper half and the lower half becomes 0.
        if (f.op == OPC_VGTU)
            datum <<= 32;
        if (f.op == OPC_VGTL && !f.cx)
            datum = data_t(int64_t(int32_t(uint32_t(datum))));
        // The short circuit matters: pages.change is asked only for elements without a relevant
        // fault, so a faulting element cannot set the page size that others are compared with.
        if (!(e & ~PAGE_RULE_IGNORED) && pages.change(ps)) {
            e |= EXC_ILSA_DIFFERENT;
            changed = true;
        }
        // The flag is never reset. After a page change this element and all later active ones are
        // written as 0, even if their own loads succeed.
        if (changed)
            datum = 0;
        k.set_vreg(TQ_VR, datum, f.vx, int(i), f.vm);
        // Priorities are settled within one element and the results are then ORed, so two elements
        // can contribute different faults to the final word.
        w |= fix_priority(e);
    }
    return w;
}

// Unlike the gather model, a change of page size ends the loop here. Stores already made stay in
// memory; the remaining elements are never looked at.
exe_except_t model_scatter(Core& k, const inst_fields_t& f)
{
    user_reg_pre_t& r = *k.user_pre;
    if (r.VL > 256)
        return EXC_VIST | EXC_ILDT;
    exe_except_t w = EXC_VIST;
    const unsigned n = size_of(f.op);
    page_rule pages;
    for (unsigned i = 0; i < r.VL; ++i) {
        if (!k.get_vmr(f.vm, int(i)))
            continue;
        const data_t a = k.get_vreg(TQ_VR, address_register(k, f), int(i));
        const data_t v = k.get_vreg(TQ_VR, f.vx, int(i));
        exe_except_t e = 0;
        enum_page_size_t ps = PAGE_SIZE_NONE;
        // Translation comes before the store because the page rule has to be decided while memory
        // is still unchanged by this element.
        k.addressTranslation(a, true, &e, &ps);
        e &= ~PAGE_RULE_IGNORED;
        if (!e && pages.change(ps))
            return w | fix_priority(EXC_ILSA_DIFFERENT);
        // A misaligned element stores nothing and reports its fault, and the loop goes on.
        if (a % n) {
            e |= EXC_ILSA_BOUNDARY;
        } else if (!f.vlfa || f.op == OPC_VSCL) {
            // VSCL stores plainly even with vlfa set. Faults already reported by the translation
            // may come back from the store; the OR makes the repetition harmless.
            e |= k.store(a, f.op == OPC_VSCU ? v >> 32 : v, n, &ps);
        } else {
            data_t m0 = 0;
            e |= k.load(a, &m0, n, &ps);
            // Any bit left by the translation or the load skips both add and store, so a faulting
            // element leaves memory as it was.
            if (!e) {
                data_t sum = 0;
                const data_t rm = (r.PSW >> 12) & 3;
                // The single-precision unit takes and returns its numbers in the upper half. The
                // memory word is therefore shifted up by 32 for the add and the sum shifted down
                // again for the store.
                e |= f.op == OPC_VSC ? ki_inst_arith_faddbl(v, m0, &sum, rm)
                                     : ki_inst_arith_fadsgl(v, m0 << 32, &sum, rm);
                // Inexact is dropped only when it is the sole bit among the lower sixty and PSW
                // bit 6 is clear. Together with another exception it stays in the word.
                if ((e & ((1ull << 60) - 1)) == EXC_INEE && !(r.PSW & 64))
                    e &= ~EXC_INEE;
                e |= k.store(a, f.op == OPC_VSC ? sum : sum >> 32, n, &ps);
                // A bit among the top four clears the sixty below, so the arithmetic exceptions of
                // a sum are not reported along with a memory fault.
                if (e >> 60)
                    e &= 0xF000000000000000ull;
            }
        }
        w |= fix_priority(e);
    }
    return w;
}

// An address from a mix of places: clean pages of both sizes, the faulting
// pages, nowhere, beyond the limit; sometimes misaligned, often repeated.
template <class Rng>
data_t random_address(Rng& rng)
{
    // The first place is listed twice and so comes up twice as often as each of the others.
    const data_t places[] = {0x100000, 0x100000, SMALL + INVALID_PAGE * MB2, SMALL + PROTECTED_PAGE * MB2,
                             SMALL + 3 * MB2, LARGE + 2 * MB64, NOWHERE, LARGE + 100 * MB64};
    data_t a = places[rng() % 8] + (rng() % 16) * 8;
    // One address in eight gets 0, 1, 4 or 5 added. An offset of 4 is misaligned for eight bytes
    // but fine for four; 1 and 5 are wrong for both.
    if (rng() % 8 == 0)
        a += 4 * (rng() % 2) + (rng() % 2);
    return a;
}

TEST(VecGather, RandomAgainstModel)
{
    const unsigned ops[] = {OPC_VGT, OPC_VGTU, OPC_VGTL, OPC_VSC, OPC_VSCU, OPC_VSCL};
    std::mt19937 rng(41);
    exe_except_t seen = 0;
    for (int n = 0; n < 240; ++n) {
        const unsigned op = ops[n % 6];
        // Fresh cards each round, so that stores of one round cannot affect the next.
        MixedCard fast, slow;
        vec_randomize(fast.core, rng);
        // Three rounds in four use 0 to 39 elements. The others use 250 to 257 and so cross the
        // limit of 256.
        fast.r.VL = rng() % 4 ? rng() % 40 : 250 + rng() % 8;
        // Addresses in V0..V7 (any may be the address register, also the
        // data register); mostly one kind of page per instruction, so that
        // some runs get past the page-size rule.
        const bool one_kind = rng() % 2;
        const data_t kind = random_address(rng);
        for (int v = 0; v < 8; ++v)
            for (int e = 0; e < 256; ++e)
                if (rng() % 2)
                    fast.r.VR[v][e] = one_kind ? (kind & ~0xFFFull) + (rng() % 64) * 8 : random_address(rng);
        if (rng() % 2)   // existing pages, read and written directly
            for (StepCard* c : {&fast, &slow})
                fill_logical(c->core, kind & ~0xFFFull, 0, 0x1000);
        // Rounding modes and the inexact enable for the adds.
        fast.r.PSW = (fast.r.PSW & ~0x3040ull) | (rng() % 4) << 12 | (rng() % 2) << 6;
        // The lower 32 bits hold 0 to 7 in either case, so an address register chosen through
        // S[sd] is one of V0 to V7. The random upper bits must have no effect.
        for (int s = 0; s < 64; ++s)
            fast.r.SR[s] = rng() % 2 ? rng() % 8 : (data_t(rng()) << 32 | (rng() % 8));
        // Comes after the last change to fast, so both cores start equal.
        vec_copy_state(slow.core, fast.core);
        const data_t w = vec_random_inst(op, rng);
        SCOPED_TRACE(testing::Message() << std::hex << "word " << w << std::dec << " VL " << fast.r.VL);
        // The execution must come first, because the models read the fields decoded into
        // fast.inst.
        const exe_except_t got = execute(fast, w);
        // Tells stores from loads by opcode order: the three scatters must not be numbered below
        // OPC_VSC, and the three gathers must be.
        const exe_except_t want = op >= OPC_VSC ? model_scatter(slow.core, *fast.inst)
                                                : model_gather(slow.core, *fast.inst);
        ASSERT_EQ(got, want);
        ASSERT_TRUE(vec_state_equal(fast.core, slow.core));
        ASSERT_TRUE(same_memory(*fast.card->mem, *slow.card->mem));
        seen |= got;
    }
    const exe_except_t faults = EXC_ILSA | EXC_ILMS | EXC_ILMP | EXC_ILSP | EXC_ILDT;
    // Each of these faults has to turn up in some round. Otherwise a change to the random
    // addresses could stop exercising a fault path while the comparisons still passed.
    EXPECT_EQ(seen & faults, faults);
}

// ---- Cases reasoned out by hand ---------------------------------------------------

data_t bits_of(double d)
{
    return std::bit_cast<data_t>(d);
}

data_t bits_of(float f)
{
    // The bits end up in the lower half with zeros above, as a 4-byte memory word needs. For a
    // register operand the caller shifts them up by 32.
    return data_t(std::bit_cast<uint32_t>(f));
}

// Four active elements under VM1, with V2 pointing at consecutive doublewords, so a test changes
// only what its case is about.
struct GatherCard : MixedCard {
    GatherCard()
    {
        for (int w = 0; w < 4; ++w)
            r.VM[1][w] = ~0ull;
        r.VL = 4;
        r.PSW = 0;
        for (int e = 0; e < 4; ++e)
            r.VR[2][e] = 0x100000 + 8 * e;   // addresses
    }
};

TEST(VecGather, GatherAlignedAndFromSdRegister)
{
    GatherCard c;
    for (int e = 0; e < 4; ++e)
        poke(*c.card, 0x100000 + 8 * e, 0x1111 * (e + 1));
    c.r.VM[1][0] = 0xB000000000000000ull;   // elements 0, 2, 3
    c.r.VR[3][1] = 0x77;
    EXPECT_EQ(execute(c, word(OPC_VGT, VM(1), I(0), I(0), vbytes(3, 2, 0))), EXC_VIST);
    EXPECT_EQ(c.r.VR[3][0], 0x1111u);
    EXPECT_EQ(c.r.VR[3][1], 0x77u);   // inactive: unchanged
    EXPECT_EQ(c.r.VR[3][3], 0x4444u);

    // cs: the address register is the one S[sd] numbers, by its low six bits.
    c.r.VR[5][0] = 0x100008;
    // 0x45 is 69, and 69 & 63 = 5; the high bit is there to be ignored.
    c.S(9) = 0x4000000000000045ull;   // register 5
    c.r.VL = 1;
    EXPECT_EQ(execute(c, word(OPC_VGT, VM(1, CS), I(0), I(0), vbytes(6, 0, 0) | 9)), EXC_VIST);
    EXPECT_EQ(c.r.VR[6][0], 0x2222u);
}

TEST(VecGather, GatherLowerHalfExtension)
{
    GatherCard c;
    // The top bit of the word is set because only then do sign and zero extension differ.
    poke(*c.card, 0x100000, 0x80000000u, 4);
    c.r.VL = 1;
    EXPECT_EQ(execute(c, word(OPC_VGTL, VM(1), I(0), I(0), vbytes(3, 2, 0))), EXC_VIST);
    EXPECT_EQ(c.r.VR[3][0], 0xFFFFFFFF80000000ull);
    EXPECT_EQ(execute(c, word(OPC_VGTL, VM(1, CX), I(0), I(0), vbytes(3, 2, 0))), EXC_VIST);
    EXPECT_EQ(c.r.VR[3][0], 0x80000000ull);
    EXPECT_EQ(execute(c, word(OPC_VGTU, VM(1), I(0), I(0), vbytes(3, 2, 0))), EXC_VIST);
    EXPECT_EQ(c.r.VR[3][0], 0x8000000000000000ull);
}

TEST(VecGather, GatherFaultsAndPageChange)
{
    GatherCard c;
    c.r.VR[2][0] = 0x100000;
    c.r.VR[2][1] = 0x100004;                     // misaligned for 8 bytes
    c.r.VR[2][2] = LARGE + 8;                    // a 64 MiB page: a change
    c.r.VR[2][3] = 0x100010;                     // after the change: 0
    poke(*c.card, 0x100000, 5);
    poke(*c.card, 0x100010, 6);
    // Element 1 is misaligned and gives 0, but the gather goes on. Element 2 changes the page
    // size, and from there on zeros are written: element 3 gives 0 although memory holds 6 there.
    EXPECT_EQ(execute(c, word(OPC_VGT, VM(1), I(0), I(0), vbytes(3, 2, 0))), EXC_VIST | EXC_ILSA);
    EXPECT_EQ(c.r.VR[3][0], 5u);
    EXPECT_EQ(c.r.VR[3][1], 0u);
    EXPECT_EQ(c.r.VR[3][2], 0u);
    EXPECT_EQ(c.r.VR[3][3], 0u);
}

TEST(VecGather, ScatterLaterElementWins)
{
    GatherCard c;
    c.r.VR[2][1] = c.r.VR[2][2] = 0x100040;
    for (int e = 0; e < 4; ++e)
        c.r.VR[3][e] = 0xA0 + e;
    EXPECT_EQ(execute(c, word(OPC_VSC, VM(1), I(0), I(0), vbytes(3, 2, 0))), EXC_VIST);
    // Elements 1 and 2 share this address. Stores in element order leave 0xA2; any other order
    // could leave 0xA1.
    EXPECT_EQ(peek(*c.card, 0x100040), 0xA2u);
    EXPECT_EQ(peek(*c.card, 0x100000), 0xA0u);
}

TEST(VecGather, ScatterHalvesAndPlainVscl)
{
    GatherCard c;
    c.r.VL = 1;
    // A multiple of 4 but not of 8, which the 4-byte stores must accept.
    c.r.VR[2][0] = 0x100004;
    c.r.VR[3][0] = 0x1122334455667788ull;
    EXPECT_EQ(execute(c, word(OPC_VSCU, VM(1), I(0), I(0), vbytes(3, 2, 0))), EXC_VIST);
    EXPECT_EQ(peek(*c.card, 0x100004, 4), 0x11223344u);
    EXPECT_EQ(execute(c, word(OPC_VSCL, VM(1), I(0), I(0), vbytes(3, 2, 0) | VLFA)), EXC_VIST);
    EXPECT_EQ(peek(*c.card, 0x100004, 4), 0x55667788u);
}

TEST(VecGather, ScatterFaultsAndStopAtPageChange)
{
    GatherCard c;
    c.r.VR[2][0] = SMALL + PROTECTED_PAGE * MB2;   // refused, the loop goes on
    c.r.VR[2][1] = SMALL + 8;
    c.r.VR[2][2] = LARGE;                          // 64 MiB: the store stops here
    c.r.VR[2][3] = SMALL + 16;
    for (int e = 0; e < 4; ++e)
        c.r.VR[3][e] = 0xB0 + e;
    // Both ways to fail appear in one word: the refused element 0 adds EXC_ILSP and lets element 1
    // store, while the page change at element 2 adds EXC_ILSA and also keeps element 3 from
    // storing.
    EXPECT_EQ(execute(c, word(OPC_VSC, VM(1), I(0), I(0), vbytes(3, 2, 0))), EXC_VIST | EXC_ILSP | EXC_ILSA);
    EXPECT_EQ(peek(*c.card, SMALL_PA + PROTECTED_PAGE * MB2), 0x0101010101010101ull);
    EXPECT_EQ(peek(*c.card, SMALL_PA + 8), 0xB1u);
    EXPECT_EQ(peek(*c.card, LARGE_PA), 0x0101010101010101ull);
    EXPECT_EQ(peek(*c.card, SMALL_PA + 16), 0x0101010101010101ull);
}

TEST(VecGather, AddToMemory)
{
    // The expected sum 1.0 + third is computed by the host, which must round in the same way as
    // the mode set in PSW.
    std::fesetround(FE_TONEAREST);
    GatherCard c;
    c.r.VL = 1;
    c.r.PSW = 3ull << 12;   // round to nearest even
    poke(*c.card, 0x100000, bits_of(2.0));
    c.r.VR[3][0] = bits_of(1.0);
    EXPECT_EQ(execute(c, word(OPC_VSC, VM(1), I(0), I(0), vbytes(3, 2, 0) | VLFA)), EXC_VIST);
    EXPECT_EQ(peek(*c.card, 0x100000), bits_of(3.0));
    EXPECT_STREQ(c.inst->trace_name(), "VLFA");

    // An inexact sum alone is not reported while inexact is disabled.
    const double third = 1.0 / 3.0;
    poke(*c.card, 0x100000, bits_of(1.0));
    c.r.VR[3][0] = bits_of(third);
    EXPECT_EQ(execute(c, word(OPC_VSC, VM(1), I(0), I(0), vbytes(3, 2, 0) | VLFA)), EXC_VIST);
    EXPECT_EQ(peek(*c.card, 0x100000), bits_of(1.0 + third));
    // Memory still holds the previous sum, so this run adds third a second time. That is inexact
    // again, and with bit 6 set it is now reported.
    c.r.PSW |= 64;
    EXPECT_EQ(execute(c, word(OPC_VSC, VM(1), I(0), I(0), vbytes(3, 2, 0) | VLFA)), EXC_VIST | EXC_INEE);

    // VLFAU: singles, the element's upper half added to the memory word.
    poke(*c.card, 0x100008, bits_of(1.5f), 4);
    c.r.VR[2][0] = 0x100008;
    // The 0xFFFF below the single must not influence the sum. 1.5 + 2.25 = 3.75 is exact, so no
    // inexact appears although it is still enabled.
    c.r.VR[3][0] = bits_of(2.25f) << 32 | 0xFFFF;
    EXPECT_EQ(execute(c, word(OPC_VSCU, VM(1), I(0), I(0), vbytes(3, 2, 0) | VLFA)), EXC_VIST);
    EXPECT_EQ(peek(*c.card, 0x100008, 4), bits_of(3.75f));

    // A faulting read: memory unchanged, the read's fault reported.
    c.r.VR[2][0] = SMALL + INVALID_PAGE * MB2;
    EXPECT_EQ(execute(c, word(OPC_VSCU, VM(1), I(0), I(0), vbytes(3, 2, 0) | VLFA)), EXC_VIST | EXC_ILMP);
    // A protected page: the add's bits are dropped with the store.
    c.r.VR[2][0] = SMALL + PROTECTED_PAGE * MB2;
    // PSW bit 6 is still set, so an inexact from the add would show in the word if it were kept.
    EXPECT_EQ(execute(c, word(OPC_VSC, VM(1), I(0), I(0), vbytes(3, 2, 0) | VLFA)), EXC_VIST | EXC_ILSP);
}

}  // namespace
