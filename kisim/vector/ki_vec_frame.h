// The frame that every element-wise vector instruction shares.
//
// A member of an element-wise family is one call naming its element unit:
//
//   template <unsigned long long T_OPC>
//   exe_except_t Instruction::execute_valu(Core* core)
//   {
//       if constexpr (T_OPC == OPC_VAND)
//           return vec_elementwise<VEC_INT_RULES>(*this, core, vec_and_unit{});
//       ...
//   }
//
// A unit computes one item: the whole element, or its upper or lower half,
// the part being a compile-time argument:
//
//   struct vec_and_unit {
//       template <vec_part P>
//       data_t operator()(vec_part_c<P>, const vec_item_t& e, exe_except_t& exc) const
//       {
//           return e.y & e.z;   // the frame keeps only the bits of the part
//       }
//   };
//
// The unit gives its result in the bits of its part (upper: 63..32, lower:
// 31..0) and ORs its exception bits into exc; the frame clears the other half
// (or, in the packed form, keeps it from the register). A generic lambda
// `[](auto part, const vec_item_t& e, exe_except_t& exc) { ... }` serves as
// well; `if constexpr (part == vec_part::upper)` picks the half.
//
// What the frame does, once per instruction, so that no member restates it:
//  - W starts as EXC_VIST; VL is copied to the trace slot vl; VL > 256
//    returns W | EXC_ILDT and VL = 0 returns W, nothing written;
//  - the form (64-bit, upper, lower, packed) is chosen from cx and cx2 once
//    and is a template parameter of the element loop;
//  - the packed form checks PVL32 > 512 (W | EXC_ILDT) and then an odd m
//    (EXC_ILOP alone, or W | EXC_ILOP, as the rules say) before anything is
//    written: at element 0, whose y and z operands the trace slots then
//    show, or (VMRG) before the loop; VMm gates the upper items, VMm+1 the
//    lower ones (all lower items when m = 0), and with an odd PVL32 the
//    lower half of element VL-1 is no item and keeps its value;
//  - with cs the y operand is Sy (read once by rv_read_ysr with the opcode),
//    and with ycp one half of Sy is copied into both halves (the lower half
//    for the integer families, the upper half for the floating ones);
//  - elements are processed in increasing order, element i's operands read
//    just before its result is written, so a destination that is also a
//    source gives the element-wise result;
//  - the destination's bit of the written map in PSW is set once the loop
//    has passed an element, whether or not the mask let anything through;
//  - the trace slots vl, yval, zval and result are written once, at the end.
#pragma once

#include <type_traits>

#include "kisim/ki_core.h"
#include "kisim/ki_exception.h"
#include "kisim/ki_inst.h"
#include "kisim/ki_inst_operand.h"
#include "kisim/ki_regs.h"
#include "kisim/ki_types.h"

// ---- Vector register file helpers -------------------------------------------

constexpr data_t VEC_MAX_VL = 256;      // elements of a vector register
constexpr data_t VEC_MAX_PVL32 = 512;   // 32-bit items of a vector register
constexpr data_t VEC_UPPER = 0xFFFFFFFF00000000ull;
constexpr data_t VEC_LOWER = 0x00000000FFFFFFFFull;

// Element i of a mask register given as its four words.
inline bool vec_mask_bit(const data_t* mask, unsigned i)
{
    return (mask[i / 64] >> (63 - i % 64)) & 1;
}

// Whether the n bits from i on are all set.
inline bool vec_mask_all(const data_t* mask, unsigned i, unsigned n)
{
    for (; n > 0 && i % 64 != 0; ++i, --n)
        if (!vec_mask_bit(mask, i))
            return false;
    for (; n >= 64; i += 64, n -= 64)
        if (mask[i / 64] != ~data_t(0))
            return false;
    for (; n > 0; ++i, --n)
        if (!vec_mask_bit(mask, i))
            return false;
    return true;
}

inline void vec_set_mask_bit(data_t* mask, unsigned i, bool v)
{
    const data_t bit = 1ull << (63 - i % 64);
    mask[i / 64] = v ? (mask[i / 64] | bit) : (mask[i / 64] & ~bit);
}

// Marks vector register v (0..63) in the written map, PSW bits 47..32.
inline void vec_mark_written(user_reg_pre_t& r, unsigned v)
{
    r.PSW |= 1ull << (47 - (v & 63) / 4);
}

// The y operand of a scalar broadcast with ycp: one half copied into both.
inline data_t vec_ycp_lower(data_t s)
{
    return (s & VEC_LOWER) | (s << 32);
}

inline data_t vec_ycp_upper(data_t s)
{
    return (s & VEC_UPPER) | (s >> 32);
}

// ---- Forms and items -----------------------------------------------------------

// The four forms chosen by cx and cx2.
enum class vec_form { whole, upper, lower, packed };

constexpr vec_form vec_form_of(bool cx, bool cx2)
{
    return cx ? (cx2 ? vec_form::packed : vec_form::upper)
              : (cx2 ? vec_form::lower : vec_form::whole);
}

// The part of an element a unit computes.
enum class vec_part { whole, upper, lower };

template <vec_part P>
using vec_part_c = std::integral_constant<vec_part, P>;

// The bits of an element that a part occupies.
constexpr data_t vec_part_bits(vec_part p)
{
    return p == vec_part::upper ? VEC_UPPER : p == vec_part::lower ? VEC_LOWER : ~0ull;
}

// What a unit sees of element i.
struct vec_item_t {
    data_t y;       // Vy[i], or the scalar Sy broadcast
    data_t z;       // Vz[i]
    unsigned i;     // element index
    bool sel;       // select families: this part's mask bit (always 1 otherwise)
};

// ---- Rules of a family ------------------------------------------------------------

// Which half ycp copies into both halves of a scalar y. whole_when_active:
// the members that use the whole 64-bit Sy; every element's y operand still
// has its lower half copied, and an active element replaces it by Sy as
// read, so only the trace sees the copy (when the last element is off).
enum class vec_ycp : unsigned char { lower, upper, whole_when_active };

// What an odd m gives in the packed form.
enum class vec_odd_m : unsigned char {
    ilop_alone,     // EXC_ILOP without EXC_VIST
    with_word,      // W | EXC_ILOP
    unchecked,      // not tested (the unit decides)
};

// How the mask decides which elements are written.
enum class vec_gate : unsigned char {
    mask,       // active elements only (VMm, packed: VMm and VMm+1)
    select,     // every element; the unit gets the mask bit as sel
    all,        // every element, the mask unused
};

// Which forms a member knows.
enum class vec_forms : unsigned char {
    four,           // cx and cx2 choose among the four
    packed_by_cx,   // cx alone chooses the packed form (VMRG)
    whole,          // always the 64-bit form; cx and cx2 are not read
};

// Where the y operand comes from.
enum class vec_y : unsigned char {
    by_cs,      // Sy broadcast when cs, else Vy[i]
    scalar,     // Sy broadcast whatever cs says
    vector,     // Vy[i] whatever cs says
};

struct vec_rules_t {
    vec_forms forms = vec_forms::four;
    bool packed_checks = true;   // the packed form refuses PVL32 > 512
    vec_odd_m odd_m = vec_odd_m::ilop_alone;
    vec_ycp ycp = vec_ycp::lower;
    vec_gate gate = vec_gate::mask;
    vec_y y = vec_y::by_cs;
    bool stop_on_ilop = false;   // a unit's EXC_ILOP ends the loop, element unwritten
    // The packed checks come at element 0, after its operands are read
    // (the trace shows them); otherwise before the loop.
    bool checks_at_element0 = true;
};

// The integer, logical, shift and fixed-point families.
inline constexpr vec_rules_t VEC_INT_RULES{};
// The floating-point families: ycp copies the upper half.
inline constexpr vec_rules_t VEC_FLT_RULES{.ycp = vec_ycp::upper};

// ---- The frame ------------------------------------------------------------------------

// Sy, read by the family's y reader, with ycp one half copied into both as
// the rules say (an active element's operand).
template <vec_rules_t R>
data_t vec_scalar_y(const Instruction& inst, const user_reg_pre_t& r)
{
    const data_t sy = rv_read_ysr(&r, inst.cy, inst.sy, inst.op);
    if (!inst.ycp || R.ycp == vec_ycp::whole_when_active)
        return sy;
    return R.ycp == vec_ycp::lower ? vec_ycp_lower(sy) : vec_ycp_upper(sy);
}

// The trace slots of an instruction refused at element 0 (the packed
// checks, and the members' own checks that come per element): the
// element's y operand as read before the checks (Sy when cs or the member
// always broadcasts, else Vy[0]; the members that take Vy whatever cs says
// do so only after the checks) and Vz[0].
template <vec_rules_t R>
void vec_trace_element0(Instruction& inst, const user_reg_pre_t& r)
{
    const bool scalar = R.y == vec_y::scalar || inst.cs;
    inst.yval = scalar ? vec_scalar_y<R>(inst, r) : r.VR[inst.vy & 63][0];
    inst.zval = r.VR[inst.vz & 63][0];
}

namespace vec_frame_detail {

// x[i] = the unit's part P of (y[i], or sy when y is null; z[i]), i < vl.
template <vec_part P, class Unit>
void all_active_loop(data_t* x, const data_t* y, data_t sy, const data_t* z, unsigned vl,
                     const Unit& unit, exe_except_t& w)
{
    exe_except_t raised = EXC_NOML;
    for (unsigned i = 0; i < vl; ++i) {
        const vec_item_t e{y ? y[i] : sy, z[i], i, true};
        x[i] = unit(vec_part_c<P>{}, e, raised) & vec_part_bits(P);
    }
    w |= raised;
}

// One element loop, the form fixed.
template <vec_rules_t R, vec_form F, class Unit>
exe_except_t element_loop(Instruction& inst, user_reg_pre_t& r, unsigned vl, const Unit& unit,
                          exe_except_t w)
{
    const unsigned vx = inst.vx & 63;
    data_t* const x = r.VR[vx];
    const data_t* const y = r.VR[inst.vy & 63];
    const data_t* const z = r.VR[inst.vz & 63];
    const unsigned m = inst.vm & 15;
    const data_t* const mask = r.VM[m];
    // The lower items' mask; m = 0 makes every lower item active. (An odd m
    // reaches the loop only under a rule that leaves it to the unit; VM15
    // has no partner, and reads as all zeros.)
    static constexpr data_t no_mask[MASK_WORDS] = {};
    const data_t* const mask_lo = m + 1 < MASK_REGS ? r.VM[m + 1] : no_mask;
    const bool lo_all = m == 0;
    // With an odd PVL32 the lower half of the last element is no item.
    const unsigned lo_end = (F == vec_form::packed && (r.PVL32 & 1)) ? vl - 1 : vl;

    const bool y_scalar = R.y == vec_y::scalar || (R.y == vec_y::by_cs && inst.cs);
    const data_t sy = y_scalar ? vec_scalar_y<R>(inst, r) : 0;

    if constexpr (F != vec_form::packed && R.gate != vec_gate::select && !R.stop_on_ilop) {
        if (R.gate == vec_gate::all || vec_mask_all(mask, 0, vl)) {
            // Every element active: the loop needs no mask bit, and the
            // host may run several elements at once.
            constexpr vec_part P = F == vec_form::upper   ? vec_part::upper
                                   : F == vec_form::lower ? vec_part::lower
                                                          : vec_part::whole;
            // The last element's operands, read before Vx (which may be Vy
            // or Vz) is written.
            inst.yval = y_scalar ? sy : y[vl - 1];
            inst.zval = z[vl - 1];
            if (y_scalar)
                all_active_loop<P>(x, nullptr, sy, z, vl, unit, w);
            else
                all_active_loop<P>(x, y, 0, z, vl, unit, w);
            vec_mark_written(r, vx);
            inst.result = x[vl - 1];
            return w;
        }
    }

    data_t yv = 0, zv = 0, last = 0;
    unsigned i = 0;
    for (; i < vl; ++i) {
        vec_item_t e{y_scalar ? sy : y[i], z[i], i, true};
        yv = e.y;
        zv = e.z;
        if constexpr (F == vec_form::packed) {
            const bool hi_on = vec_mask_bit(mask, i);
            const bool lo_item = i < lo_end;
            const bool lo_on = lo_item && (lo_all || vec_mask_bit(mask_lo, i));
            data_t v = x[i];
            if (R.gate != vec_gate::mask || hi_on) {
                e.sel = hi_on;
                v = (unit(vec_part_c<vec_part::upper>{}, e, w) & VEC_UPPER) | (v & VEC_LOWER);
            }
            if (R.gate == vec_gate::mask ? lo_on : lo_item) {
                e.sel = lo_on;
                v = (v & VEC_UPPER) | (unit(vec_part_c<vec_part::lower>{}, e, w) & VEC_LOWER);
            }
            if (R.stop_on_ilop && (w & EXC_ILOP))
                break;
            x[i] = v;
            last = v;
        } else {
            constexpr vec_part P = F == vec_form::upper   ? vec_part::upper
                                   : F == vec_form::lower ? vec_part::lower
                                                          : vec_part::whole;
            const bool on = R.gate == vec_gate::all || vec_mask_bit(mask, i);
            if (R.gate == vec_gate::mask && !on)
                continue;
            e.sel = on;
            const data_t v = unit(vec_part_c<P>{}, e, w) & vec_part_bits(P);
            if (R.stop_on_ilop && (w & EXC_ILOP))
                break;
            x[i] = v;
            last = v;
        }
    }
    // Every element before the one the loop stopped at went through the
    // masked write, which marks the register whatever the mask said.
    if (i > 0)
        vec_mark_written(r, vx);
    if constexpr (R.ycp == vec_ycp::whole_when_active) {
        // The last element's y operand is Sy as read only if it was active
        // and computed; a masked-off or refused one shows the copied half.
        const bool computed =
            i == vl && (R.gate == vec_gate::all || vec_mask_bit(mask, vl - 1));
        if (y_scalar && inst.ycp && !computed)
            yv = vec_ycp_lower(sy);
    }
    inst.yval = yv;
    inst.zval = zv;
    inst.result = last;
    return w;
}

}  // namespace vec_frame_detail

// The checks that come before the first element, common to every vector
// family: EXC_VIST | EXC_ILDT for VL > 256, EXC_VIST alone for VL = 0, and
// EXC_NOML when the elements are to be processed. Copies VL to inst.vl.
inline exe_except_t vec_length_check(Instruction& inst, const user_reg_pre_t& r)
{
    inst.vl = r.VL;
    if (r.VL > VEC_MAX_VL)
        return EXC_VIST | EXC_ILDT;
    if (r.VL == 0)
        return EXC_VIST;
    return EXC_NOML;
}

// The element-wise frame: see the top of this file.
template <vec_rules_t R, class Unit>
exe_except_t vec_elementwise(Instruction& inst, Core* core, const Unit& unit)
{
    using namespace vec_frame_detail;
    user_reg_pre_t& r = *core->user_pre;
    if (const exe_except_t early = vec_length_check(inst, r))
        return early;
    const unsigned vl = unsigned(r.VL);
    const exe_except_t w = EXC_VIST;

    if constexpr (R.forms == vec_forms::whole) {
        return element_loop<R, vec_form::whole>(inst, r, vl, unit, w);
    } else if constexpr (R.forms == vec_forms::packed_by_cx) {
        if (!inst.cx)
            return element_loop<R, vec_form::whole>(inst, r, vl, unit, w);
    } else {
        switch (vec_form_of(inst.cx, inst.cx2)) {
        case vec_form::whole: return element_loop<R, vec_form::whole>(inst, r, vl, unit, w);
        case vec_form::upper: return element_loop<R, vec_form::upper>(inst, r, vl, unit, w);
        case vec_form::lower: return element_loop<R, vec_form::lower>(inst, r, vl, unit, w);
        case vec_form::packed: break;
        }
    }
    if constexpr (R.forms != vec_forms::whole) {
        const bool odd_m_refused = (inst.vm & 1) && R.odd_m != vec_odd_m::unchecked;
        if ((R.packed_checks && r.PVL32 > VEC_MAX_PVL32) || odd_m_refused) [[unlikely]] {
            if (R.checks_at_element0)
                vec_trace_element0<R>(inst, r);
            if (R.packed_checks && r.PVL32 > VEC_MAX_PVL32)
                return w | EXC_ILDT;
            return R.odd_m == vec_odd_m::ilop_alone ? EXC_ILOP : w | EXC_ILOP;
        }
        return element_loop<R, vec_form::packed>(inst, r, vl, unit, w);
    }
}
