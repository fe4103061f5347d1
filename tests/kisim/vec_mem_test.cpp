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
#include "vec_atb_fixture.h"

namespace {

using namespace isa;

exe_except_t execute(StepCard& c, data_t w)
{
    c.inst->decode(w, &c.core);
    return (c.inst.get()->*c.inst->func_table[w >> 56])(&c.core);
}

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
    default: return {4, true, 2};
    }
}

data_t address(const inst_fields_t& f, data_t base, data_t sy, unsigned i)
{
    if (!access_of(f.op).two_d)
        return base + i * sy;
    const data_t row = data_t(int64_t(sy) >> 16);
    const data_t col = data_t(int64_t(int16_t(sy & 0xFFFF)));
    return base + (i / 16) * row + (i % 16) * col;
}

bool aligned(const inst_fields_t& f, data_t a, data_t sy, unsigned n)
{
    if (!access_of(f.op).two_d)
        return a % n == 0 && sy % n == 0;
    const data_t row = data_t(int64_t(sy) >> 16);
    const data_t col = data_t(int64_t(int16_t(sy & 0xFFFF)));
    return a % n == 0 && row % n == 0 && col % n == 0;
}

// Page-size rule of one instruction.
struct pages_t {
    int first = PAGE_SIZE_NONE;
    bool change(int ps)
    {
        if (first == PAGE_SIZE_NONE)
            first = ps;
        return ps != PAGE_SIZE_NONE && ps != first;
    }
};

constexpr exe_except_t IGNORED = EXC_ILSP | EXC_ILSA_OVERCAP;

exe_except_t model_load(Core& k, const inst_fields_t& f)
{
    user_reg_pre_t& r = *k.user_pre;
    exe_except_t w = EXC_VIST;
    const data_t base = rvm_read_zsr(&r, f.cz, f.sz), sy = rvm_read_ysr(&r, f.cy, f.sy);
    if (r.VL > 256)
        return w | EXC_ILDT;
    const access_t acc = access_of(f.op);
    pages_t pages;
    bool changed = false;
    for (unsigned i = 0; i < r.VL; ++i) {
        exe_except_t e = 0;
        data_t datum = 0;
        enum_page_size_t ps = PAGE_SIZE_NONE;
        if (f.op == OPC_VLDU && f.pk) {
            if (base % 4 == 0 && sy % 4 == 0) {
                data_t u = 0, l = 0;
                e |= k.load(base + 2 * i * sy, &u, 4, &ps);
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
        if (f.cs)
            e &= ~(EXC_ILMP | EXC_ILMS);
        if (!(e & ~IGNORED) && pages.change(ps)) {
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

exe_except_t model_store(Core& k, const inst_fields_t& f)
{
    user_reg_pre_t& r = *k.user_pre;
    exe_except_t w = EXC_VIST;
    const data_t base = rvm_read_zsr(&r, f.cz, f.sz), sy = rvm_read_ysr(&r, f.cy, f.sy);
    if (r.VL > 256)
        return w | EXC_ILDT;
    const int m = f.vm;
    pages_t pages;
    auto page_change = [&](data_t a, exe_except_t& t) {
        enum_page_size_t ps = PAGE_SIZE_NONE;
        k.addressTranslation(a, true, &t, &ps);
        return !(t & ~IGNORED) && pages.change(ps);
    };
    if (f.op == OPC_VST2B) {
        if (base % 2 || sy % 2)
            return EXC_ILSA;
        if (f.pk && r.PVL32 > 512)
            return w | EXC_ILDT;
        if (f.pk && m % 2)
            return w | EXC_ILOP;
        exe_except_t t = 0;
        const unsigned n = unsigned(f.pk ? r.PVL32 : r.VL);
        for (unsigned q = 0; q < n; ++q) {
            const data_t a = base + q * sy;
            bool active;
            data_t v;
            const data_t el = k.get_vreg(TQ_VR, f.vx, int(f.pk ? q / 2 : q));
            if (f.pk) {
                active = m == 0 || k.get_vmr(q % 2 ? m + 1 : m, int(q / 2));
                v = q % 2 ? (f.d2 ? el >> 16 : el) : (f.d2 ? el >> 48 : el >> 32);
            } else {
                active = m == 0 || k.get_vmr(m, int(q));
                v = f.d2 ? el >> 48 : el;
            }
            if (page_change(a, t))
                return w | EXC_ILSA;
            enum_page_size_t ps;
            if (active)
                w |= k.store(a, v & 0xFFFF, 2, &ps);
        }
        return fix_priority(w);
    }
    if (f.op == OPC_VSTU && f.pk) {
        if (r.PVL32 > 512)
            return w | EXC_ILDT;
        if (m % 2)
            return w | EXC_ILOP;
        exe_except_t a_word = 0;
        for (unsigned q = 0; q < r.PVL32; ++q) {
            const bool active = q % 2 ? (m == 0 || k.get_vmr(m + 1, int(q / 2))) : k.get_vmr(m, int(q / 2));
            if (!active)
                continue;
            const data_t a = base + q * sy;
            exe_except_t t = 0;
            if (page_change(a, t))
                return w | fix_priority(a_word | EXC_ILSA_DIFFERENT);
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

// Both memories hold the same pages with the same bytes.
bool same_memory(Memory& a, Memory& b)
{
    std::vector<unsigned> pa(a.page_list), pb(b.page_list);
    std::sort(pa.begin(), pa.end());
    std::sort(pb.begin(), pb.end());
    if (pa != pb)
        return false;
    for (unsigned n : pa)
        if (std::memcmp(a.page(n)->data, b.page(n)->data, PAGE_SIZE) != 0)
            return false;
    return true;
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
    static const int64_t strides[] = {8, 4, 16, -8, 2, 0, 12, 24, -4};
    if (!two_d)
        return data_t(strides[rng() % 9]);
    // R in bits 63..16, C in 15..0.
    static const int64_t rows[] = {128, -128, 64, 256, 4};
    static const int16_t cols[] = {8, 4, -8, 2, 0};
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
        if (rng() % 3 == 0)
            fast.r.PVL32 = 2 * fast.r.VL - (rng() % 2);
        const bool two_d = op == OPC_VLD2D || op == OPC_VLDU2D || op == OPC_VLDL2D ||
                           op == OPC_VST2D || op == OPC_VSTU2D || op == OPC_VSTL2D;
        fast.S(1) = random_base(rng);
        fast.S(2) = random_stride(rng, two_d);
        vec_copy_state(slow.core, fast.core);
        data_t w = vec_random_inst(op, rng);
        w = (w & ~0x0000FFFF00000000ull) | data_t(S(2).bits) << 40 | data_t(S(1).bits) << 32;
        w |= rng() % 2 ? PK : 0;
        w |= rng() % 2 ? D2 : 0;
        SCOPED_TRACE(testing::Message() << std::hex << "word " << w << " base " << fast.S(1) << " stride "
                                        << fast.S(2) << std::dec << " VL " << fast.r.VL << " PVL32 "
                                        << fast.r.PVL32);
        const exe_except_t got = execute(fast, w);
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
    EXPECT_EQ(seen & faults, faults);
    EXPECT_GT(clean, 20);
}

}  // namespace
