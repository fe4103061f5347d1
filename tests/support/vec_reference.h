// A slow model of the rules every element-wise vector instruction follows,
// written element by element through the range-checked Core accessors
// (get_vreg, set_vreg, get_vmr), for comparing with the fast frame of
// kisim/vector/ki_vec_frame.h on random register files.
//
// The member is described by the same rules the frame takes (forms, packed
// checks, odd mask, ycp half, gating, y source, stop on EXC_ILOP) and by its
// element unit as a plain function of the part (whole, upper, lower), the
// operands, the element index and the select bit; it returns the item in the
// bits of its part and ORs its exception bits into exc.
//
//   exe_except_t w = vec_reference(core, fields, VEC_INT_RULES,
//       [](vec_part p, data_t y, data_t z, unsigned, bool, exe_except_t&) { ... });
//
// Register files are compared with vec_state_equal: vector registers, masks,
// scalars and PSW.
#pragma once

#include <cstring>
#include <functional>

#include "kisim/ki_core.h"
#include "kisim/ki_inst_fields.h"
#include "kisim/ki_inst_operand.h"
#include "kisim/vector/ki_vec_frame.h"

using vec_ref_unit =
    std::function<data_t(vec_part part, data_t y, data_t z, unsigned i, bool sel, exe_except_t& exc)>;

namespace vec_ref_detail {

inline data_t part_bits(vec_part p)
{
    switch (p) {
    case vec_part::upper: return 0xFFFFFFFF00000000ull;
    case vec_part::lower: return 0x00000000FFFFFFFFull;
    default: return ~0ull;
    }
}

}  // namespace vec_ref_detail

// The element rules as the machine describes them, one element at a time.
inline exe_except_t vec_reference(Core& core, const inst_fields_t& f, const vec_rules_t& rules,
                                  const vec_ref_unit& unit)
{
    using vec_ref_detail::part_bits;
    const data_t HI = 0xFFFFFFFF00000000ull, LO = 0xFFFFFFFFull;
    user_reg_pre_t& r = *core.user_pre;
    exe_except_t w = EXC_VIST;
    const data_t vl = core.get_sreg(TQ_VL);
    if (vl > 256)
        return w | EXC_ILDT;
    if (vl == 0)
        return w;

    bool packed = false;
    vec_part part = vec_part::whole;
    if (rules.forms == vec_forms::four) {
        packed = f.cx && f.cx2;
        part = f.cx && !f.cx2 ? vec_part::upper : !f.cx && f.cx2 ? vec_part::lower : vec_part::whole;
    } else if (rules.forms == vec_forms::packed_by_cx) {
        packed = f.cx;
    }
    const int m = f.vm & 15;

    const bool scalar = rules.y == vec_y::scalar || (rules.y == vec_y::by_cs && f.cs);
    data_t sy = rv_read_ysr(&r, f.cy, f.sy, f.op);
    if (scalar && f.ycp && rules.ycp == vec_ycp::lower)
        sy = (sy & LO) | (sy << 32);
    else if (scalar && f.ycp && rules.ycp == vec_ycp::upper)
        sy = (sy >> 32) | (sy & HI);

    for (unsigned i = 0; i < vl; ++i) {
        const data_t y = scalar ? sy : core.get_vreg(TQ_VR, f.vy, int(i));
        const data_t z = core.get_vreg(TQ_VR, f.vz, int(i));
        if (packed && i == 0) {
            if (rules.packed_checks && core.user_pre->PVL32 > 512)
                return w | EXC_ILDT;
            if (m % 2 == 1 && rules.odd_m == vec_odd_m::ilop_alone)
                return EXC_ILOP;
            if (m % 2 == 1 && rules.odd_m == vec_odd_m::with_word)
                return w | EXC_ILOP;
        }
        if (!packed) {
            const bool bit = core.get_vmr(m, int(i));
            data_t v = 0;
            if (rules.gate != vec_gate::mask || bit)
                v = unit(part, y, z, i, rules.gate == vec_gate::all || bit, w) & part_bits(part);
            if (rules.stop_on_ilop && (w & EXC_ILOP))
                return w;
            core.set_vreg(TQ_VR, v, f.vx, int(i), rules.gate == vec_gate::mask ? m : -1);
            continue;
        }
        // Packed: upper item under VMm, lower under VMm+1 (every lower item
        // when m = 0); the last lower half is no item when PVL32 is odd.
        data_t v = core.get_vreg(TQ_VR, f.vx, int(i));
        const bool hi_bit = core.get_vmr(m, int(i));
        if (rules.gate != vec_gate::mask || hi_bit)
            v = (unit(vec_part::upper, y, z, i, hi_bit, w) & HI) | (v & LO);
        const bool last_odd = i == vl - 1 && (r.PVL32 & 1);
        if (!last_odd) {
            const bool lo_bit = core.get_vmr(m + 1, int(i)) || m == 0;
            if (rules.gate != vec_gate::mask || lo_bit)
                v = (v & HI) | (unit(vec_part::lower, y, z, i, lo_bit, w) & LO);
        }
        if (rules.stop_on_ilop && (w & EXC_ILOP))
            return w;
        core.set_vreg(TQ_VR, v, f.vx, int(i), -1);
        core.set_vreg(TQ_VR, v, f.vx, int(i), rules.gate == vec_gate::mask ? m : -1);
    }
    return w;
}

// Copies the user registers of one core into another.
inline void vec_copy_state(Core& to, const Core& from)
{
    std::memcpy(to.user_pre, from.user_pre, sizeof(user_reg_pre_t));
}

// Vector registers, masks, scalar registers and PSW alike.
inline bool vec_state_equal(const Core& a, const Core& b)
{
    const user_reg_pre_t& x = *a.user_pre;
    const user_reg_pre_t& y = *b.user_pre;
    return std::memcmp(x.VR, y.VR, sizeof x.VR) == 0 && std::memcmp(x.VM, y.VM, sizeof x.VM) == 0 &&
           std::memcmp(x.SR, y.SR, sizeof x.SR) == 0 && x.PSW == y.PSW;
}

// ---- Random register files and words -------------------------------------------
//
// Registers V0..V7 and every mask are random, so that random register numbers
// 0..7 overlap often (destination = source); VL and PVL32 favour the edges.

template <class Rng>
data_t vec_random_word64(Rng& rng)
{
    return (data_t(rng()) << 32) ^ data_t(rng());
}

template <class Rng>
void vec_randomize(Core& core, Rng& rng)
{
    user_reg_pre_t& r = *core.user_pre;
    for (int v = 0; v < 8; ++v)
        for (int i = 0; i < 256; ++i)
            r.VR[v][i] = vec_random_word64(rng);
    for (int m = 0; m < 16; ++m)
        for (int w = 0; w < 4; ++w) {
            // Sparse, dense and random masks.
            const data_t a = vec_random_word64(rng), b = vec_random_word64(rng);
            switch (rng() % 3) {
            case 0: r.VM[m][w] = a & b; break;
            case 1: r.VM[m][w] = a | b; break;
            default: r.VM[m][w] = a; break;
            }
        }
    // Some registers with every element active, as VM0 is on the machine.
    for (int m = 0; m < 16; ++m)
        if (rng() % 4 == 0)
            for (int w = 0; w < 4; ++w)
                r.VM[m][w] = ~data_t(0);
    for (int s = 0; s < 64; ++s)
        r.SR[s] = vec_random_word64(rng);
    static const data_t lengths[] = {0, 1, 2, 255, 256, 257, 1000};
    r.VL = rng() % 2 ? lengths[rng() % 7] : rng() % 257;
    switch (rng() % 4) {
    case 0: r.PVL32 = 2 * r.VL; break;
    case 1: r.PVL32 = r.VL ? 2 * r.VL - 1 : 0; break;
    case 2: r.PVL32 = 511 + rng() % 3; break;
    default: r.PVL32 = rng() % 600; break;
    }
    r.PSW = vec_random_word64(rng) & 0xCD00000000003FFFull;   // written map clear
}

// A vector instruction word of opcode op with random mask, form bits, cs,
// ycp, y operand and register numbers 0..7.
template <class Rng>
data_t vec_random_inst(unsigned long long op, Rng& rng)
{
    const data_t x = rng() & 0xFF;                       // cx cx2 cs cs2 and m
    const data_t y = rng() % 2 ? 0x80 | (rng() % 64) : rng() % 128;
    const data_t z = (rng() % 2 ? 0x80 | (rng() % 64) : rng() % 64) | (rng() % 2 ? 0x40 : 0);
    const data_t d = (rng() % 8) << 24 | (rng() % 8) << 16 | (rng() % 8) << 8 | (rng() % 8) |
                     (rng() % 2 ? 0x100 : 0);
    return (op & 0xFF) << 56 | x << 48 | y << 40 | z << 32 | d;
}
