// Vector loads and stores over an ATB of mixed page sizes and faults: a slow
// model that makes every access through the core's own load, store and
// translation against the instructions, on random bases, strides, masks and
// forms around the page boundaries; and the machine's edge cases with their
// exact exception words.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>

#include "tests/support/inst_encoder.h"
#include "tests/support/vec_reference.h"
#include "tests/support/vec_atb_card.h"

namespace {

using namespace isa;

// ---- The model ----------------------------------------------------------------------

struct access_t {
    unsigned size;
    bool two_d;
    int part;   // 0 whole, 1 upper, 2 lower
};

access_t access_of(unsigned op)
{
    switch (op) {
    case OPC_VLD: case OPC_VST: return {8, false, 0};
    case OPC_VLDU: case OPC_VSTU: return {4, false, 1};
    case OPC_VLDL: case OPC_VSTL: return {4, false, 2};
    case OPC_VLD2D: case OPC_VST2D: return {8, true, 0};
    case OPC_VLDU2D: case OPC_VSTU2D: return {4, true, 1};
    // OPC_VLDL2D and OPC_VSTL2D. OPC_VST2B must not come here, as it would be taken for one of
    // them; model_store deals with it before it asks.
    default: return {4, true, 2};
    }
}

// Address of element i. Unsigned arithmetic wraps, so a negative stride needs no special case. The
// 2D forms walk rows of 16 elements, with a signed row stride in bits 63 to 16 of sy and a signed
// column stride in the low 16: with a row stride of -64 and a column stride of -8, element 17 is
// at base - 64 - 8.
data_t address(const inst_fields_t& f, data_t base, data_t sy, unsigned i)
{
    if (!access_of(f.op).two_d)
        return base + i * sy;
    const data_t row = data_t(int64_t(sy) >> 16);
    const data_t col = data_t(int64_t(int16_t(sy & 0xFFFF)));
    return base + (i / 16) * row + (i % 16) * col;
}

// The stride must be a multiple of n as well as the address. An 8-byte access with stride 4 is
// therefore refused at every element, also at those whose own address is a multiple of 8.
bool aligned(const inst_fields_t& f, data_t a, data_t sy, unsigned n)
{
    if (!access_of(f.op).two_d)
        return a % n == 0 && sy % n == 0;
    const data_t row = data_t(int64_t(sy) >> 16);
    const data_t col = data_t(int64_t(int16_t(sy & 0xFFFF)));
    return a % n == 0 && row % n == 0 && col % n == 0;
}

// Loads element by element and reduces each element's exceptions with fix_priority before merging
// them into the word. Every element below VL is written, with zero where its access was refused;
// elements from VL on are left alone.
exe_except_t model_load(Core& k, const inst_fields_t& f)
{
    user_reg_pre_t& r = *k.user_pre;
    exe_except_t w = EXC_VIST;
    const data_t base = rvm_read_zsr(&r, f.cz, f.sz), sy = rvm_read_ysr(&r, f.cy, f.sy);
    if (r.VL > 256)
        return w | EXC_ILDT;
    const access_t acc = access_of(f.op);
    page_rule pages;
    // Stays set once the page size has changed, so all later elements are zeroed too, although
    // they are still accessed and can add exceptions of their own.
    bool changed = false;
    for (unsigned i = 0; i < r.VL; ++i) {
        exe_except_t e = 0;
        data_t datum = 0;
        enum_page_size_t ps = PAGE_SIZE_NONE;
        if (f.op == OPC_VLDU && f.pk) {
            if (base % 4 == 0 && sy % 4 == 0) {
                data_t u = 0, l = 0;
                e |= k.load(base + 2 * i * sy, &u, 4, &ps);
                // An odd PVL32 leaves out the lower half of the last element. It is taken from the
                // destination instead, so that it survives the full-width write below, and its
                // address is not accessed.
                if (i == r.VL - 1 && r.PVL32 % 2 == 1)
                    l = k.get_vreg(TQ_VR, f.vx, int(i)) & 0xFFFFFFFF;
                else
                    e |= k.load(base + (2 * i + 1) * sy, &l, 4, &ps);
                datum = u << 32 | l;
            } else {
                e |= EXC_ILSA_BOUNDARY;
            }
        } else {
            const data_t a = address(f, base, sy, i);
            if (aligned(f, a, sy, acc.size))
                e |= k.load(a, &datum, acc.size, &ps);
            else
                e |= EXC_ILSA_BOUNDARY;
            if (acc.part == 1)
                datum <<= 32;
            if (acc.part == 2 && !f.cx)
                datum = data_t(int64_t(int32_t(uint32_t(datum))));
        }
        // Dropped before the page rule and the zeroing look at e, so under cs a missing page
        // neither reaches the result nor counts as a refused access.
        if (f.cs)
            e &= ~(EXC_ILMP | EXC_ILMS);
        // The order of the operands matters: an access that failed for a reason outside
        // PAGE_RULE_IGNORED is not shown to pages and cannot count as a change of page size.
        if (!(e & ~PAGE_RULE_IGNORED) && pages.change(ps)) {
            e |= EXC_ILSA_DIFFERENT;
            changed = true;
        }
        if (e || changed)
            datum = 0;
        k.set_vreg(TQ_VR, datum, f.vx, int(i), -1);
        w |= fix_priority(e);
    }
    return w;
}

// Expected effect of a store. The two-byte and packed forms have their own checks and loops; they
// differ from the plain one in when they test alignment, whether inactive items are translated,
// and how the exception word is reduced.
exe_except_t model_store(Core& k, const inst_fields_t& f)
{
    user_reg_pre_t& r = *k.user_pre;
    exe_except_t w = EXC_VIST;
    const data_t base = rvm_read_zsr(&r, f.cz, f.sz), sy = rvm_read_ysr(&r, f.cy, f.sy);
    if (r.VL > 256)
        return w | EXC_ILDT;
    const int m = f.vm;
    page_rule pages;
    // Tells whether the page size changes at a. Exceptions from the translation stay in t, which
    // the callers use for this rule only; a faulting page is reported by the store itself.
    auto page_change = [&](data_t a, exe_except_t& t) {
        enum_page_size_t ps = PAGE_SIZE_NONE;
        k.addressTranslation(a, true, &t, &ps);
        return !(t & ~PAGE_RULE_IGNORED) && pages.change(ps);
    };
    if (f.op == OPC_VST2B) {
        // Comes before the packed checks, holds even for VL 0, and returns EXC_ILSA without
        // EXC_VIST. Only a VL above 256 takes precedence.
        if (base % 2 || sy % 2)
            return EXC_ILSA;
        if (f.pk && r.PVL32 > 512)
            return w | EXC_ILDT;
        if (f.pk && m % 2)
            return w | EXC_ILOP;
        exe_except_t t = 0;
        // Packed stores go by PVL32 alone, so they store even when VL is 0.
        const unsigned n = unsigned(f.pk ? r.PVL32 : r.VL);
        for (unsigned q = 0; q < n; ++q) {
            const data_t a = base + q * sy;
            bool active;
            data_t v;
            const data_t el = k.get_vreg(TQ_VR, f.vx, int(f.pk ? q / 2 : q));
            if (f.pk) {
                // Items alternate between two mask registers, m for even q and m + 1 for odd,
                // which is why m has to be even. For m = 0 neither register is read and every item
                // is active.
                active = m == 0 || k.get_vmr(q % 2 ? m + 1 : m, int(q / 2));
                // Even items come from the upper half of the element and odd ones from the lower
                // half; d2 picks the top 16 bits of that half instead of the bottom 16. The mask
                // in the store call drops the rest.
                v = q % 2 ? (f.d2 ? el >> 16 : el) : (f.d2 ? el >> 48 : el >> 32);
            } else {
                active = m == 0 || k.get_vmr(m, int(q));
                v = f.d2 ? el >> 48 : el;
            }
            // Tested before active is, so an inactive item can end the run too.
            if (page_change(a, t))
                return w | EXC_ILSA;
            enum_page_size_t ps;
            if (active)
                w |= k.store(a, v & 0xFFFF, 2, &ps);
        }
        // The reduction covers the whole word including EXC_VIST, unlike in the other forms, which
        // reduce the access exceptions and then add them to w.
        return fix_priority(w);
    }
    if (f.op == OPC_VSTU && f.pk) {
        if (r.PVL32 > 512)
            return w | EXC_ILDT;
        if (m % 2)
            return w | EXC_ILOP;
        exe_except_t a_word = 0;
        for (unsigned q = 0; q < r.PVL32; ++q) {
            // m = 0 is uneven here: lower halves are stored unconditionally, while upper halves
            // still go by the mask bit.
            const bool active = q % 2 ? (m == 0 || k.get_vmr(m + 1, int(q / 2))) : k.get_vmr(m, int(q / 2));
            if (!active)
                continue;
            const data_t a = base + q * sy;
            exe_except_t t = 0;
            if (page_change(a, t))
                return w | fix_priority(a_word | EXC_ILSA_DIFFERENT);
            // Depends on base and stride alone, so it is decided at the first active item, before
            // anything has been stored. With no active item it is not reached, and the result is a
            // plain EXC_VIST.
            if (base % 4 || sy % 4)
                return EXC_ILSA;
            const data_t el = k.get_vreg(TQ_VR, f.vx, int(q / 2));
            enum_page_size_t ps;
            a_word |= k.store(a, q % 2 ? el & 0xFFFFFFFF : el >> 32, 4, &ps);
            w |= fix_priority(a_word);
        }
        return w;
    }
    const access_t acc = access_of(f.op);
    for (unsigned i = 0; i < r.VL; ++i) {
        if (!k.get_vmr(m, int(i)))
            continue;
        const data_t a = address(f, base, sy, i);
        const data_t el = k.get_vreg(TQ_VR, f.vx, int(i));
        exe_except_t t = 0;
        // A change of page size ends the store, with earlier elements already in memory. A load
        // instead runs on to VL and zeroes the rest.
        if (page_change(a, t))
            return w | fix_priority(EXC_ILSA_DIFFERENT);
        exe_except_t e = 0;
        enum_page_size_t ps;
        if (aligned(f, a, sy, acc.size))
            e |= k.store(a, acc.part == 1 ? el >> 32 : el, acc.size, &ps);
        else
            e |= EXC_ILSA_BOUNDARY;
        w |= fix_priority(e);
    }
    return w;
}

// Bases near the interesting places: the identity map, the faulting 2 MiB
// pages, the 2 MiB to 64 MiB boundary, the memory limit, nowhere.
template <class Rng>
data_t random_base(Rng& rng)
{
    const data_t places[] = {0x100000, SMALL + INVALID_PAGE * MB2 - 64, SMALL + PROTECTED_PAGE * MB2 - 64,
                             LARGE - 512, LARGE + 96 * MB64 - 256, NOWHERE - 64, SMALL - 128};
    data_t b = places[rng() % 7] + (rng() % 64) * 4;
    if (rng() % 4 == 0)
        b += rng() % 4;   // sometimes misaligned
    return b;
}

template <class Rng>
data_t random_stride(Rng& rng, bool two_d)
{
    // Each access size meets fitting and unfitting strides: 12 suits 4-byte accesses but not
    // 8-byte ones, 2 suits neither, and 0 puts every element at the same address.
    static const int64_t strides[] = {8, 4, 16, -8, 2, 0, 12, 24, -4};
    if (!two_d)
        return data_t(strides[rng() % 9]);
    // R in bits 63..16, C in 15..0.
    static const int64_t rows[] = {128, -128, 64, 256, 4};
    static const int16_t cols[] = {8, 4, -8, 2, 0};
    // The column is narrowed to 16 bits first. Without that the sign bits of -8 would overwrite
    // the row field, whereas 0xFFF8 fills only its own.
    return data_t(rows[rng() % 5] << 16) | uint16_t(cols[rng() % 5]);
}

TEST(VecMem, RandomAgainstModel)
{
    const unsigned ops[] = {OPC_VLD, OPC_VLDU, OPC_VLDL, OPC_VLD2D, OPC_VLDU2D, OPC_VLDL2D, OPC_VST,
                            OPC_VSTU, OPC_VSTL, OPC_VST2D, OPC_VSTU2D, OPC_VSTL2D, OPC_VST2B};
    std::mt19937 rng(31);
    exe_except_t seen = 0;
    int clean = 0;
    for (int n = 0; n < 260; ++n) {
        const unsigned op = ops[n % 13];
        MixedCard fast, slow;
        vec_randomize(fast.core, rng);
        fast.r.VL = rng() % 3 ? rng() % 80 : rng() % 258;
        // Ties the packed count to VL, half the time one short, to reach the kept lower half of
        // the last element.
        if (rng() % 3 == 0)
            fast.r.PVL32 = 2 * fast.r.VL - (rng() % 2);
        const bool two_d = op == OPC_VLD2D || op == OPC_VLDU2D || op == OPC_VLDL2D ||
                           op == OPC_VST2D || op == OPC_VSTU2D || op == OPC_VSTL2D;
        fast.S(1) = random_base(rng);
        fast.S(2) = random_stride(rng, two_d);
        if (rng() % 2)   // existing pages, read and written directly
            for (StepCard* c : {&fast, &slow})
                fill_logical(c->core, fast.S(1), 0x2000, 0x2000);
        if (n % 8 == 7)   // a permitted region that ends inside the identity data
            for (StepCard* c : {&fast, &slow}) {
                c->card->mem->region_start = 0;
                c->card->mem->region_end = 0x1003FF;
            }
        vec_copy_state(slow.core, fast.core);
        data_t w = vec_random_inst(op, rng);
        // Bits 47 to 40 hold the stride operand and 39 to 32 the base operand. The random ones are
        // replaced so that the prepared S1 and S2 are used.
        w = (w & ~0x0000FFFF00000000ull) | data_t(S(2).bits) << 40 | data_t(S(1).bits) << 32;
        w |= rng() % 2 ? PK : 0;
        w |= rng() % 2 ? D2 : 0;
        SCOPED_TRACE(testing::Message() << std::hex << "word " << w << " base " << fast.S(1) << " stride "
                                        << fast.S(2) << std::dec << " VL " << fast.r.VL << " PVL32 "
                                        << fast.r.PVL32);
        const exe_except_t got = execute(fast, w);
        // Tells stores from loads by the numeric order of the opcodes, so an opcode added to ops
        // must fit these ranges or it would be sent to the wrong model.
        const bool store = (op >= OPC_VST2B && op <= OPC_VSTL) || op >= OPC_VST2D;
        const exe_except_t want =
            store ? model_store(slow.core, *fast.inst) : model_load(slow.core, *fast.inst);
        ASSERT_EQ(got, want);
        ASSERT_TRUE(vec_state_equal(fast.core, slow.core));
        ASSERT_TRUE(same_memory(*fast.card->mem, *slow.card->mem));
        seen |= got;
        clean += got == EXC_VIST && fast.r.VL > 8;
    }
    // The cases reached every fault and plenty of clean runs.
    const exe_except_t faults = EXC_ILSA | EXC_ILMS | EXC_ILMP | EXC_ILSP | EXC_ILDT | EXC_ILOP;
    // Guards the generators above: if a change to bases, strides or lengths stopped producing one
    // of these exceptions, the comparisons would still pass but no longer exercise it.
    EXPECT_EQ(seen & faults, faults);
    EXPECT_GT(clean, 20);
}

// Elements side by side, VL 256, every element active, a run that changes
// at element 100: from plain memory into an invalid page, into a 64 MiB page
// after 2 MiB ones, to no directory, beyond the memory limit, outside the
// permitted region; or from a write-protected page into plain memory. The
// run stops or faults at element 100 as the element-by-element model does,
// with the same word, registers and memory; by hand: loads load the
// elements on readable pages and zero the rest, stores store the elements
// on writable pages only.
TEST(VecMem, FaultInTheMiddleOfAContiguousRun)
{
    struct fault_t {
        const char* where;
        data_t at;              // logical address of element 100
        bool protected_below;   // elements 0-99 are on a write-protected page, the rest are plain
        bool region;            // the permitted region ends at element 100
    };
    const fault_t faults[] = {
        {"invalid page", SMALL + INVALID_PAGE * MB2, false, false},
        {"out of a protected page", SMALL + (PROTECTED_PAGE + 1) * MB2, true, false},
        {"page-size change", LARGE, false, false},
        {"no directory", 512 * 0x100000ull, false, false},
        {"memory limit", LARGE + 96 * MB64, false, false},
        {"permitted region", 0x110000, false, true},
    };
    const unsigned ops[] = {OPC_VLD, OPC_VST, OPC_VLDU, OPC_VLDL, OPC_VSTU, OPC_VSTL};
    std::mt19937 rng(27);
    for (const fault_t& f : faults)
        for (unsigned op : ops) {
            const unsigned size = access_of(op).size;
            const bool store = op == OPC_VST || op == OPC_VSTU || op == OPC_VSTL;
            // Puts element 100 exactly at f.at for either size: the run starts 800 bytes below it
            // for 8-byte elements, 400 for 4-byte ones.
            const data_t base = f.at - 100 * size;
            MixedCard fast, slow;
            vec_randomize(fast.core, rng);
            fast.r.VL = 256;
            for (int w = 0; w < 4; ++w)
                fast.r.VM[1][w] = ~0ull;
            fast.S(1) = base;
            fast.S(2) = size;
            for (StepCard* c : {&fast, &slow}) {
                fill_logical(c->core, base, 0, 256 * size);
                if (f.region) {
                    c->card->mem->region_start = 0;
                    c->card->mem->region_end = f.at - 1;
                }
            }
            vec_copy_state(slow.core, fast.core);
            const data_t w = word(op, VM(1), S(2), S(1), vbytes(3, 0, 0));
            SCOPED_TRACE(testing::Message() << f.where << ", opcode " << op);
            const exe_except_t got = execute(fast, w);
            const exe_except_t want = store ? model_store(slow.core, *fast.inst) : model_load(slow.core, *fast.inst);
            EXPECT_EQ(got, want);
            EXPECT_TRUE(vec_state_equal(fast.core, slow.core));
            EXPECT_TRUE(same_memory(*fast.card->mem, *slow.card->mem));
            if (op == OPC_VLD) {
                for (unsigned i = 0; i < 256; ++i) {
                    data_t datum = 0;
                    enum_page_size_t ps;
                    fast.core.load(base + 8 * i, &datum, 8, &ps);
                    // Memory past a page-size change can be read by this single load, but the
                    // register must be zero all the same. A write-protected page is readable, so
                    // there all 256 elements must match.
                    ASSERT_EQ(fast.r.VR[3][i], i < 100 || f.protected_below ? datum : 0) << "element " << i;
                }
            }
            if (op == OPC_VST) {
                for (unsigned i = 0; i < 256; ++i) {
                    data_t datum = 0;
                    enum_page_size_t ps;
                    fast.core.load(base + 8 * i, &datum, 8, &ps);
                    // Compares two truth values: elements on the writable side must have reached
                    // memory and the others must not, which relies on V3 differing from the fill.
                    ASSERT_EQ(datum == fast.r.VR[3][i], (i < 100) != f.protected_below) << "element " << i;
                }
            }
        }
}

// ---- Cases reasoned out by hand ---------------------------------------------------

constexpr data_t DATA = 0x100000;
// What memory not yet written reads as in these cases; finding it again shows that no store took
// place.
constexpr data_t FILL = 0x0101010101010101ull;

// V3 starts with a recognizable pattern, so an element that was not loaded can be told from one
// loaded as zero. M0 and M1 are all ones, and PSW is clear so that the marks left by a run stand
// alone.
struct MemCard : MixedCard {
    MemCard()
    {
        for (int w = 0; w < 4; ++w)
            r.VM[0][w] = r.VM[1][w] = ~0ull;
        r.PSW = 0;
        for (int e = 0; e < 256; ++e)
            r.VR[3][e] = 0x5555555555555555ull;
    }

    // V3 through opcode op with base S1, stride S2 (x flags and d bits given).
    exe_except_t run(unsigned op, data_t base, data_t sy, data_t vl, unsigned flags = 0,
                     unsigned m = 0, uint32_t dbits = 0)
    {
        S(1) = base;
        S(2) = sy;
        r.VL = vl;
        // isa::S is the operand for the encoder; plain S here would be the card's register
        // accessor.
        return execute(*this, word(op, VM(m, flags), isa::S(2), isa::S(1), vbytes(3, 0, 0) | dbits));
    }
};

TEST(VecMem, MisalignedStrideZeroesEveryElement)
{
    MemCard c;
    for (int i = 0; i < 8; ++i)
        poke(*c.card, DATA + 8 * i, 100 + i);
    EXPECT_EQ(c.run(OPC_VLD, DATA, 4, 8), EXC_VIST | EXC_ILSA);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(c.r.VR[3][i], 0u);
    EXPECT_EQ(c.r.VR[3][8], 0x5555555555555555ull);
    // V3 belongs to the group V0 to V3, marked by bit 47 - 3 / 4 = 47. The mark appears although
    // every element was refused.
    EXPECT_EQ(c.r.PSW, 1ull << 47);
    EXPECT_EQ(c.run(OPC_VLD, DATA, 8, 8), EXC_VIST);
    EXPECT_EQ(c.r.VR[3][7], 107u);
}

TEST(VecMem, QuietLoadOfMissingPages)
{
    MemCard c;
    poke(*c.card, DATA, 9);
    // Elements 0 .. 1 from the identity map, the rest from nowhere.
    EXPECT_EQ(c.run(OPC_VLD, DATA, NOWHERE - DATA, 3, CS), EXC_VIST);
    // The stride of NOWHERE - DATA puts element 0 at DATA and element 1 at NOWHERE itself.
    EXPECT_EQ(c.r.VR[3][0], 9u);
    EXPECT_EQ(c.r.VR[3][1], 0u);
    EXPECT_EQ(c.run(OPC_VLD, DATA, NOWHERE - DATA, 3), EXC_VIST | EXC_ILMS);
    // An invalid entry, quiet and not.
    EXPECT_EQ(c.run(OPC_VLD, SMALL + INVALID_PAGE * MB2, 8, 2, CS), EXC_VIST);
    EXPECT_EQ(c.run(OPC_VLD, SMALL + INVALID_PAGE * MB2, 8, 2), EXC_VIST | EXC_ILMP);
    EXPECT_EQ(c.r.VR[3][0], 0u);
}

TEST(VecMem, PageSizeChange)
{
    MemCard c;
    const data_t base = LARGE - 5 * 8;   // elements 0-4 on 2 MiB pages, 5 on 64 MiB
    for (int i = 0; i < 8; ++i) {
        if (i < 5)
            poke(*c.card, SMALL_PA + 256 * MB2 - 40 + 8 * i, 10 + i);
        c.r.VR[4][i] = 20 + i;
    }
    EXPECT_EQ(c.run(OPC_VLD, base, 8, 8), EXC_VIST | EXC_ILSA);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(c.r.VR[3][i], data_t(10 + i));
    for (int i = 5; i < 8; ++i)
        EXPECT_EQ(c.r.VR[3][i], 0u);

    c.S(1) = base;
    c.S(2) = 8;
    c.r.VL = 8;
    EXPECT_EQ(execute(c, word(OPC_VST, VM(0), S(2), S(1), vbytes(4, 0, 0))), EXC_VIST | EXC_ILSA);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(peek(*c.card, SMALL_PA + 256 * MB2 - 40 + 8 * i), data_t(20 + i));
    EXPECT_EQ(peek(*c.card, LARGE_PA), FILL);   // element 5: not stored
}

TEST(VecMem, StoreWithAllZeroMaskTouchesNothing)
{
    MemCard c;
    for (int w = 0; w < 4; ++w)
        c.r.VM[2][w] = 0;
    // NOWHERE would raise an exception if even one element were tried; masked-off elements are
    // skipped before translation.
    EXPECT_EQ(c.run(OPC_VST, NOWHERE, 8, 256, 0, 2), EXC_VIST);
    EXPECT_EQ(c.card->mem->page_list.size(), 0u);
}

TEST(VecMem, TwoDimensionalStrides)
{
    MemCard c;
    for (int i = 0; i < 64; ++i)
        poke(*c.card, DATA + 4 * i, 0xA000 + i, 4);
    // R = 64, C = 4: 4 x VL contiguous bytes.
    EXPECT_EQ(c.run(OPC_VLDU2D, DATA, data_t(64) << 16 | 4, 32), EXC_VIST);
    for (int i = 0; i < 32; ++i)
        EXPECT_EQ(c.r.VR[3][i], data_t(0xA000 + i) << 32) << i;
    // Negative strides: R = -64, C = -8 (a column field of all ones but the
    // low three bits), from the far end.
    EXPECT_EQ(c.run(OPC_VLD2D, DATA + 248, data_t(-64) << 16 | 0xFFF8, 32), EXC_VIST);
    for (int i = 0; i < 32; ++i) {
        const data_t a = DATA + 248 - (i / 16) * 64 - (i % 16) * 8;
        EXPECT_EQ(c.r.VR[3][i], peek(*c.card, a)) << i;
    }
    // vaddr keeps the address of the last element: 31 is row 1, column 15, which gives DATA + 64,
    // the lowest address of the run.
    EXPECT_EQ(c.inst->vaddr, DATA + 248 - 64 - 15 * 8);
    // A row stride that is not a multiple of the size refuses every element.
    EXPECT_EQ(c.run(OPC_VLD2D, DATA, data_t(60) << 16 | 8, 2), EXC_VIST | EXC_ILSA);
}

TEST(VecMem, LowerHalfExtension)
{
    MemCard c;
    poke(*c.card, DATA, 0x80000000u, 4);
    EXPECT_EQ(c.run(OPC_VLDL, DATA, 4, 1), EXC_VIST);
    EXPECT_EQ(c.r.VR[3][0], 0xFFFFFFFF80000000ull);
    EXPECT_EQ(c.run(OPC_VLDL, DATA, 4, 1, CX), EXC_VIST);
    EXPECT_EQ(c.r.VR[3][0], 0x80000000ull);
}

TEST(VecMem, PackedLoadKeepsTheLastLowerHalfOfAnOddCount)
{
    MemCard c;
    for (int k = 0; k < 6; ++k)
        poke(*c.card, DATA + 4 * k, 0x100 + k, 4);
    c.r.PVL32 = 5;
    // Item 5 in memory is 0x105, but PVL32 = 5 stops after item 4, so element 2 takes only its
    // upper half from memory.
    EXPECT_EQ(c.run(OPC_VLDU, DATA, 4, 3, 0, 0, PK), EXC_VIST);
    EXPECT_EQ(c.r.VR[3][0], 0x0000010000000101ull);
    EXPECT_EQ(c.r.VR[3][1], 0x0000010200000103ull);
    EXPECT_EQ(c.r.VR[3][2], 0x0000010455555555ull);
}

TEST(VecMem, PackedStore)
{
    MemCard c;
    c.r.VR[3][0] = 0x1111111122222222ull;
    c.r.VR[3][1] = 0x3333333344444444ull;
    c.r.PVL32 = 4;
    // VL = 0 stores the PVL32 items all the same.
    EXPECT_EQ(c.run(OPC_VSTU, DATA, 4, 0, 0, 0, PK), EXC_VIST);
    // Item 0 is the upper half and goes to the lower address, so a little-endian 8-byte read shows
    // the halves swapped.
    EXPECT_EQ(peek(*c.card, DATA), 0x2222222211111111ull);
    EXPECT_EQ(peek(*c.card, DATA + 8), 0x4444444433333333ull);
    // An odd m; a misaligned base (EXC_ILSA alone, nothing stored).
    EXPECT_EQ(c.run(OPC_VSTU, DATA + 64, 4, 2, 0, 1, PK), EXC_VIST | EXC_ILOP);
    EXPECT_EQ(c.run(OPC_VSTU, DATA + 66, 4, 2, 0, 0, PK), EXC_ILSA);
    EXPECT_EQ(peek(*c.card, DATA + 64), FILL);
    // More than 512 items would run past element 255: refused before any store.
    for (int e = 0; e < 256; ++e)
        c.r.VR[3][e] = 0x7777777777777777ull;
    c.r.PVL32 = 513;
    // VL is a legal 256, so the refusal comes from PVL32 alone: item 512 would belong to element
    // 256.
    EXPECT_EQ(c.run(OPC_VSTU, DATA + 0x1000, 4, 256, 0, 0, PK), EXC_VIST | EXC_ILDT);
    EXPECT_EQ(c.run(OPC_VST2B, DATA + 0x1000, 2, 256, 0, 0, PK), EXC_VIST | EXC_ILDT);
    EXPECT_EQ(peek(*c.card, DATA + 0x1000), FILL);
    c.r.PVL32 = 512;
    EXPECT_EQ(c.run(OPC_VSTU, DATA + 0x1000, 4, 256, 0, 0, PK), EXC_VIST);
    EXPECT_EQ(peek(*c.card, DATA + 0x1000 + 4 * 511, 4), 0x77777777u);
    EXPECT_EQ(peek(*c.card, DATA + 0x1000 + 4 * 512, 4), 0x01010101u);
}

TEST(VecMem, TwoByteStores)
{
    MemCard c;
    c.r.VR[3][0] = 0xAAAABBBBCCCCDDDDull;
    c.r.VR[3][1] = 0x1111222233334444ull;
    // An odd base: EXC_ILSA alone, also with VL = 0.
    EXPECT_EQ(c.run(OPC_VST2B, DATA + 1, 2, 0), EXC_ILSA);
    EXPECT_EQ(c.run(OPC_VST2B, DATA, 3, 2), EXC_ILSA);
    EXPECT_EQ(peek(*c.card, DATA), FILL);
    // Not packed, m = 0 stores every element whatever VM0 holds.
    for (int w = 0; w < 4; ++w)
        c.r.VM[0][w] = 0;
    EXPECT_EQ(c.run(OPC_VST2B, DATA, 2, 2), EXC_VIST);
    EXPECT_EQ(peek(*c.card, DATA, 4), 0x4444DDDDu);
    EXPECT_EQ(c.run(OPC_VST2B, DATA, 2, 2, 0, 0, D2), EXC_VIST);
    EXPECT_EQ(peek(*c.card, DATA, 4), 0x1111AAAAu);
    // Packed: items 47..32 and 15..0, or with d2 63..48 and 31..16.
    c.r.PVL32 = 3;
    // VL is 1, yet item 2 comes from element 1: three items are stored because PVL32 is 3. VM0 is
    // still all zeros, which m = 0 ignores.
    EXPECT_EQ(c.run(OPC_VST2B, DATA + 16, 2, 1, 0, 0, PK), EXC_VIST);
    EXPECT_EQ(peek(*c.card, DATA + 16, 2), 0xBBBBu);
    EXPECT_EQ(peek(*c.card, DATA + 18, 2), 0xDDDDu);
    EXPECT_EQ(peek(*c.card, DATA + 20, 2), 0x2222u);
    EXPECT_EQ(peek(*c.card, DATA + 22, 2), 0x0101u);
    EXPECT_EQ(c.run(OPC_VST2B, DATA + 32, 2, 1, 0, 0, PK | D2), EXC_VIST);
    EXPECT_EQ(peek(*c.card, DATA + 32, 2), 0xAAAAu);
    EXPECT_EQ(peek(*c.card, DATA + 34, 2), 0xCCCCu);
    EXPECT_EQ(peek(*c.card, DATA + 36, 2), 0x1111u);
    // A faulting write leaves the one reduced memory bit without EXC_VIST;
    // protection is not among the bits the reduction folds.
    EXPECT_EQ(c.run(OPC_VST2B, SMALL + INVALID_PAGE * MB2, 2, 2), EXC_ILMP);
    EXPECT_EQ(c.run(OPC_VST2B, SMALL + PROTECTED_PAGE * MB2, 2, 2), EXC_VIST | EXC_ILSP);
}

TEST(VecMem, LongVectorIsRefused)
{
    for (unsigned op : {OPC_VLD, OPC_VST, OPC_VST2B, OPC_VLDU2D}) {
        MemCard c;
        // Base and stride are valid for all four opcodes, so the length is the only ground for
        // refusal.
        EXPECT_EQ(c.run(op, DATA, 8, 257), EXC_VIST | EXC_ILDT) << op;
        EXPECT_EQ(c.r.VR[3][0], 0x5555555555555555ull);
        EXPECT_EQ(c.r.PSW, 0u);
        EXPECT_EQ(c.card->mem->page_list.size(), 0u);
    }
}

}  // namespace
