// What the vector floating-point files share: the rounding mode, the way a
// 32-bit item reaches a single-precision unit, and the members whose bodies
// live in ki_vec_float_convert.cpp.
#pragma once

#include "kisim/arith/ki_arith.h"
#include "kisim/vector/ki_vec_frame.h"

constexpr data_t VEC_SIGN = 1ull << 63;

// PSW bits 13..12.
inline data_t vec_round_mode(const user_reg_pre_t& r)
{
    return (r.PSW >> 12) & 3;
}

// A single-precision unit reads and writes its value in the upper half, so
// a lower item moves up before the unit and its result back down after.
template <vec_part P> constexpr data_t vflt_lift(data_t v)
{
    return P == vec_part::lower ? v << 32 : v;
}

template <vec_part P> constexpr data_t vflt_drop(data_t v)
{
    return P == vec_part::lower ? v >> 32 : v;
}

// The rules of the floating families: ycp copies the upper half of Sy.
constexpr vec_rules_t vflt_rules(vec_odd_m odd_m, vec_y y = vec_y::by_cs)
{
    return {.odd_m = odd_m, .ycp = vec_ycp::upper, .y = y};
}

// Conversions and the members with forms of their own.
exe_except_t vec_vfix(Instruction& inst, Core* core);
exe_except_t vec_vfixx(Instruction& inst, Core* core);
exe_except_t vec_vflt(Instruction& inst, Core* core);
exe_except_t vec_vfltx(Instruction& inst, Core* core);
exe_except_t vec_vcvs(Instruction& inst, Core* core);
exe_except_t vec_vcvh(Instruction& inst, Core* core);
exe_except_t vec_vcvd(Instruction& inst, Core* core);
