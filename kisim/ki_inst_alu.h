// Scalar integer instructions: logic, add, subtract, multiply, divide,
// compare, maximum/minimum, shifts, bit counts and reversals, conditional
// move, and the address arithmetic LEA and ADDI.
//
// Every instance reads Y and Z (LEA, ADDI: Y and Zm) and, where it merges or
// shifts into it, the old S[x] - all before writing S[x], so x may name an
// operand register. It writes exactly S[x], also when the unit it calls
// reports an exception, and returns that unit's bits.
//
// The body is alu<T_OPC, SLOTS>, on the fields of f: execute_alu gives it
// the decoded word's and fills the trace slots; the execution step runs the
// commonest instances in its own body on the fields kept in the decode cache
// (ki_inst_inline_units.h), and leaves the slots alone.
#pragma once

#include <bit>

#include "kisim/arith/ki_arith.h"
#include "kisim/ki_core.h"
#include "kisim/ki_inst.h"
#include "kisim/ki_inst_operand.h"

namespace alu_detail {

// Bytes of each 32-bit half reversed in place.
inline data_t swap_bytes_in_halves(data_t v)
{
    v = ((v & 0x00FF00FF00FF00FFull) << 8) | ((v >> 8) & 0x00FF00FF00FF00FFull);
    return ((v & 0x0000FFFF0000FFFFull) << 16) | ((v >> 16) & 0x0000FFFF0000FFFFull);
}

// The low 32 bits alone when flag32 is set (the 32-bit modular forms).
inline data_t low32_if(data_t v, data_t flag32)
{
    return flag32 ? v & 0xFFFFFFFFull : v;
}

inline data_t reverse_bits(data_t v)
{
    v = ((v & 0x5555555555555555ull) << 1) | ((v >> 1) & 0x5555555555555555ull);
    v = ((v & 0x3333333333333333ull) << 2) | ((v >> 2) & 0x3333333333333333ull);
    v = ((v & 0x0F0F0F0F0F0F0F0Full) << 4) | ((v >> 4) & 0x0F0F0F0F0F0F0F0Full);
    v = swap_bytes_in_halves(v);
    return (v << 32) | (v >> 32);
}

}  // namespace alu_detail

template <unsigned long long T_OPC, bool SLOTS>
inline exe_except_t Instruction::alu(const inst_fields_t& f, data_t, Core* core)
{
    using namespace alu_detail;
    constexpr bool address_form = T_OPC == OPC_LEA || T_OPC == OPC_ADDI;
    user_reg_pre_t& regs = *core->user_pre;
    data_t Y = rr_read_ysr(&regs, f.cy, f.sy, 0);
    data_t Z = address_form ? rm_read_zsr(&regs, f.cz, f.sz) : rr_read_zsr(&regs, f.cz, f.sz, 0);
    const data_t old = regs.SR[f.sx];
    if (SLOTS) {
        yval = Y;
        zval = Z;
    }

    data_t r = 0;
    exe_except_t exc = EXC_NOML;
    const data_t rem = f.d & 1;
    if constexpr (T_OPC == OPC_LEA)        r = Y + Z + (f.cx ? f.d << 32 : sign_ext(f.d, 32));
    else if constexpr (T_OPC == OPC_ADDI)  r = Y + f.d;
    else if constexpr (T_OPC == OPC_AND)   r = Y & Z;
    else if constexpr (T_OPC == OPC_OR)    r = Y | Z;
    else if constexpr (T_OPC == OPC_XOR)   r = Y ^ Z;
    else if constexpr (T_OPC == OPC_EQV)   r = ~(Y ^ Z);
    else if constexpr (T_OPC == OPC_NND)   r = ~Y & Z;
    else if constexpr (T_OPC == OPC_MRG)   r = (old & ~Z) | (Y & Z);
    else if constexpr (T_OPC == OPC_LDZ)   r = std::countl_zero(Z);
    else if constexpr (T_OPC == OPC_PCNT)  r = std::popcount(Z);
    else if constexpr (T_OPC == OPC_BRV)   r = reverse_bits(Z);
    else if constexpr (T_OPC == OPC_BSWP)  r = (Y & 1) ? swap_bytes_in_halves(Z) : __builtin_bswap64(Z);
    else if constexpr (T_OPC == OPC_CMOV)  r = cfw_cond_move(f.cw, f.cw2, f.cfw, Y) ? Z : old;
    else if constexpr (T_OPC == OPC_ADD)   r = low32_if(Y + Z, f.cx);
    else if constexpr (T_OPC == OPC_ADX)   exc = ki_inst_arith_adx(Y, Z, &r);
    else if constexpr (T_OPC == OPC_ADS)   exc = ki_inst_arith_ads(Y, Z, &r, f.cx);
    else if constexpr (T_OPC == OPC_SUB)   r = low32_if(Y - Z, f.cx);
    else if constexpr (T_OPC == OPC_SBX)   exc = ki_inst_arith_sbx(Y, Z, &r);
    else if constexpr (T_OPC == OPC_SBS)   exc = ki_inst_arith_sbs(Y, Z, &r, f.cx);
    else if constexpr (T_OPC == OPC_MPY)   exc = ki_inst_arith_mpy(Y, Z, &r, f.cx);
    else if constexpr (T_OPC == OPC_MPX)   exc = ki_inst_arith_mpx(Y, Z, &r);
    else if constexpr (T_OPC == OPC_MPD)   exc = ki_inst_arith_mpd(Y, Z, &r);
    else if constexpr (T_OPC == OPC_MPS)   exc = ki_inst_arith_mps(Y, Z, &r, f.cx);
    else if constexpr (T_OPC == OPC_DIV)   exc = ki_inst_arith_div(Y, Z, &r, f.cx, rem);
    else if constexpr (T_OPC == OPC_DVX)   exc = ki_inst_arith_dvx(&Y, &Z, &r, rem);
    else if constexpr (T_OPC == OPC_DVS)   exc = ki_inst_arith_dvs(&Y, &Z, &r, f.cx, rem);
    else if constexpr (T_OPC == OPC_CPX)   exc = ki_inst_arith_cpx(Y, Z, &r);
    else if constexpr (T_OPC == OPC_CMP)   exc = ki_inst_arith_cmp(Y, Z, &r, f.cx);
    else if constexpr (T_OPC == OPC_CPS)   exc = ki_inst_arith_cps(Y, Z, &r, f.cx);
    else if constexpr (T_OPC == OPC_CMS)   exc = ki_inst_arith_cms(&Y, &Z, &r, f.cx, f.cw);
    else if constexpr (T_OPC == OPC_CMX)   exc = ki_inst_arith_cmx(&Y, &Z, &r, f.cw);
    else if constexpr (T_OPC == OPC_SLL)   exc = ki_inst_arith_sll(Y, Z, &r);
    else if constexpr (T_OPC == OPC_SLA)   exc = ki_inst_arith_sla(Y, Z, &r, f.cx);
    else if constexpr (T_OPC == OPC_SLAX)  exc = ki_inst_arith_slax(Y, Z, &r);
    else if constexpr (T_OPC == OPC_SRL)   exc = ki_inst_arith_srl(Y, Z, &r);
    else if constexpr (T_OPC == OPC_SRA)   exc = ki_inst_arith_sra(&Y, &Z, &r, f.cx);
    else if constexpr (T_OPC == OPC_SRAX)  exc = ki_inst_arith_srax(Y, Z, &r);
    else if constexpr (T_OPC == OPC_SLD)   exc = ki_inst_arith_sld(Y, Z, old, &r);
    else if constexpr (T_OPC == OPC_SRD)   exc = ki_inst_arith_srd(Y, Z, old, &r);
    else static_assert(T_OPC == OPC_LEA, "not a scalar integer instruction");

    regs.SR[f.sx] = r;
    if (SLOTS)
        result = r;
    return exc;
}

template <unsigned long long T_OPC>
inline exe_except_t Instruction::execute_alu(Core* core)
{
    return alu<T_OPC, true>(*this, addr, core);
}
