// Operand readers and branch conditions, shared by the scalar and vector
// instructions.
//
// A y or z field names scalar register field & 63 when its register bit (cy,
// cz) is set; otherwise it is an immediate whose kind depends on the field and
// the instruction:
//   y immediate    the 7-bit field sign-extended (-64..63)
//   M-immediate    m = field & 63: m leading ones then zeros (bit 6 clear), or
//                  m leading zeros then ones (bit 6 set)
// Readers take the opcode where an instruction has a special immediate; 0
// selects the general rule.
#pragma once

#include <cassert>
#include <cstdint>

#include "kisim/ki_opcodes.h"
#include "kisim/ki_regs.h"
#include "kisim/ki_types.h"

// The low n bits of value sign-extended to 64 bits; n in 1..64.
inline data_t sign_ext(data_t value, int n)
{
    assert(n > 0);
    assert(n < 65);
    const int shift = 64 - n;
    return data_t(int64_t(value << shift) >> shift);
}

inline data_t ysr_imm(data_t v)
{
    return sign_ext(v, 7);
}

// M-immediate of a 7-bit field.
inline data_t zsr_imm(data_t v)
{
    const unsigned m = v & 63;
    const data_t ones_from_top = m ? ~0ull << (64 - m) : 0;
    return (v & 64) ? ~ones_from_top : ones_from_top;
}

inline data_t bit_imm(data_t v)
{
    return zsr_imm(v);
}

inline data_t sreg(const user_reg_pre_t* regs, data_t v)
{
    return regs->SR[v & 63];
}

// ---- Scalar instructions ----------------------------------------------------

inline data_t rr_read_ysr_u(const user_reg_pre_t* regs, data_t c, data_t v)
{
    return c ? sreg(regs, v) : (v & 127);
}

inline data_t rr_read_ysr(const user_reg_pre_t* regs, data_t c, data_t v, data_t opc)
{
    if (!c && (opc == OPC_LSV || opc == OPC_LVS))
        return rr_read_ysr_u(regs, c, v);
    return c ? sreg(regs, v) : ysr_imm(v);
}

inline data_t rr_read_zsr(const user_reg_pre_t* regs, data_t c, data_t v, data_t opc)
{
    if (c)
        return sreg(regs, v);
    switch (opc) {
    case OPC_LHM: case OPC_SHM: case OPC_LCR: case OPC_TSCR: case OPC_SCR:
        return 0;
    default:
        return zsr_imm(v);
    }
}

// ---- Memory forms: an immediate z is 0 --------------------------------------

inline data_t rm_read_ysr(const user_reg_pre_t* regs, data_t c, data_t v)
{
    return c ? sreg(regs, v) : ysr_imm(v);
}

inline data_t rm_read_zsr(const user_reg_pre_t* regs, data_t c, data_t v)
{
    return c ? sreg(regs, v) : 0;
}

// Atomics and host-memory access.
inline data_t rrm_read_ysr(const user_reg_pre_t* regs, data_t c, data_t v)
{
    return rm_read_ysr(regs, c, v);
}
inline data_t rrm_read_zsr(const user_reg_pre_t* regs, data_t c, data_t v)
{
    return rm_read_zsr(regs, c, v);
}

// Vector memory instructions and PFCHV.
inline data_t rvm_read_ysr(const user_reg_pre_t* regs, data_t c, data_t v)
{
    return rm_read_ysr(regs, c, v);
}
inline data_t rvm_read_zsr(const user_reg_pre_t* regs, data_t c, data_t v)
{
    return rm_read_zsr(regs, c, v);
}

// ---- Scalar operands of vector instructions ---------------------------------

inline data_t rv_read_ysr(const user_reg_pre_t* regs, data_t c, data_t v, data_t opc)
{
    if (c)
        return sreg(regs, v);
    if (opc == OPC_VMV)
        return v & 127;
    if (opc >= OPC_VAND && opc <= OPC_VEQV)
        return bit_imm(v);
    return ysr_imm(v);
}

inline data_t rv_read_zsr(const user_reg_pre_t* regs, data_t c, data_t v)
{
    return c ? sreg(regs, v) : zsr_imm(v);
}

// ---- Second words of register pairs (quadruple operands) --------------------
// The pair of register 63 ends in the word that follows SR63 in the record.

inline data_t sreg_pair_second(const user_reg_pre_t* regs, data_t v)
{
    const unsigned n = v & 63;
    return n == 63 ? regs->unassigned_3[0] : regs->SR[n + 1];
}

inline data_t rw_read_ysr1(const user_reg_pre_t* regs, data_t c, data_t v)
{
    return c ? sreg_pair_second(regs, v) : ysr_imm(v + 1);
}

inline data_t rw_read_zsr1(const user_reg_pre_t* regs, data_t c, data_t v)
{
    return c ? sreg_pair_second(regs, v) : zsr_imm(v ^ 1);
}

// ---- Conditions ---------------------------------------------------------------
//
// A condition code (0..15) tests three properties of its data: negative,
// zero, NaN. Integers are never NaN; a floating value is "zero" when its
// exponent is 0, so denormals count as zeros.

struct cond_props_t {
    bool negative;
    bool zero;
    bool nan;
};

inline cond_props_t props_int64(data_t v)
{
    return {bool(v >> 63), v == 0, false};
}

inline cond_props_t props_int32(data_t v)
{
    return {bool((v >> 31) & 1), (v & 0xFFFFFFFFull) == 0, false};
}

inline cond_props_t props_double(data_t v)
{
    const data_t exp = (v >> 52) & 0x7FF;
    return {bool(v >> 63), exp == 0, exp == 0x7FF && (v & 0xFFFFFFFFFFFFFull) != 0};
}

// A single precision value in bits 63..32.
inline cond_props_t props_single(data_t v)
{
    const data_t exp = (v >> 55) & 0xFF;
    return {bool(v >> 63), exp == 0, exp == 0xFF && ((v >> 32) & 0x7FFFFF) != 0};
}

namespace cond_detail {

constexpr bool holds(unsigned code, bool neg, bool zero, bool nan)
{
    const bool pos_nz = !neg && !zero;   // greater than zero
    const bool neg_nz = neg && !zero;    // less than zero
    switch (code) {
    case 0: return false;
    case 1: return pos_nz && !nan;
    case 2: return neg_nz && !nan;
    case 3: return !zero && !nan;
    case 4: return zero && !nan;
    case 5: return !neg_nz && !nan;
    case 6: return !pos_nz && !nan;
    case 7: return !nan;
    case 8: return nan;
    case 9: return pos_nz || nan;
    case 10: return neg_nz || nan;
    case 11: return !zero || nan;
    case 12: return zero || nan;
    case 13: return !neg || zero || nan;
    case 14: return neg || zero || nan;
    default: return true;
    }
}

// For each code, one bit per combination negative | zero << 1 | nan << 2.
constexpr uint8_t truth_row(unsigned code)
{
    uint8_t row = 0;
    for (unsigned k = 0; k < 8; ++k)
        if (holds(code, k & 1, k & 2, k & 4))
            row |= uint8_t(1u << k);
    return row;
}

inline constexpr uint8_t truth[16] = {
    truth_row(0), truth_row(1), truth_row(2),  truth_row(3),  truth_row(4),  truth_row(5),
    truth_row(6), truth_row(7), truth_row(8),  truth_row(9),  truth_row(10), truth_row(11),
    truth_row(12), truth_row(13), truth_row(14), truth_row(15),
};

}  // namespace cond_detail

inline bool cond_holds(data_t code, cond_props_t p)
{
    assert(code < 16);
    const unsigned k = unsigned(p.negative) | unsigned(p.zero) << 1 | unsigned(p.nan) << 2;
    return (cond_detail::truth[code] >> k) & 1;
}

// BC (25): 64-bit integer; BCS (27): 32-bit integer in bits 31..0; BCF (28):
// single in bits 63..32 when cx, else double.
inline bool cfx_cond(data_t opc, data_t cx, data_t bcf, data_t data)
{
    assert(opc < 256);
    assert(cx < 2);
    assert(bcf < 16);
    switch (opc) {
    case OPC_BC: return cond_holds(bcf, props_int64(data));
    case OPC_BCS: return cond_holds(bcf, props_int32(data));
    case OPC_BCF: return cond_holds(bcf, cx ? props_single(data) : props_double(data));
    default: assert(!"cfx_cond takes the opcodes of BC, BCS and BCF"); return false;
    }
}

// BCR: y compared with z (integer, 32-bit when cx; floating when cx2), the
// comparison word tested. The compare's exceptions are not reported.
bool cfx_cond_bcr_float(data_t cx, data_t bcf, data_t y, data_t z, data_t rm);

inline bool cfx_cond_bcr(data_t cx, data_t cx2, data_t bcf, data_t y, data_t z, data_t rm)
{
    assert(cx < 2);
    assert(cx2 < 2);
    assert(bcf < 16);
    if (cx2)
        return cfx_cond_bcr_float(cx, bcf, y, z, rm);
    // The word of a signed integer compare is negative when y is below z and
    // zero when they are equal.
    const int64_t a = cx ? int64_t(int32_t(uint32_t(y))) : int64_t(y);
    const int64_t b = cx ? int64_t(int32_t(uint32_t(z))) : int64_t(z);
    return cond_holds(bcf, cond_props_t{a < b, a == b, false});
}

// CMOV: a 64-bit (cw 0) or 32-bit (cw 1) integer when cw2 is 0; a double
// (cw 0) or a single (cw 1) when cw2 is 1.
inline bool cfw_cond_move(data_t cw, data_t cw2, data_t cfw, data_t data)
{
    assert(cw < 2);
    assert(cw2 < 2);
    assert(cfw < 16);
    if (!cw2)
        return cond_holds(cfw, cw ? props_int32(data) : props_int64(data));
    return cond_holds(cfw, cw ? props_single(data) : props_double(data));
}
