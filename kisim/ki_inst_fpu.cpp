// Scalar floating-point instructions: add, subtract, multiply, divide,
// compare and maximum/minimum in single and double precision, quadruple add,
// subtract, multiply and compare on register pairs, and the conversions.
//
// A quadruple value lives in a register pair: the high word (sign, exponent,
// top of the fraction) in an even register n, the low word in n + 1. Every
// instance reads all its possible operands (Y, Z and the pair words Y1, Z1)
// and the rounding mode from PSW bits 13..12 before anything else, checks
// that its pair operands name even registers, calls its arithmetic unit and
// writes the result whatever the unit raised.
#include "kisim/arith/ki_arith.h"
#include "kisim/ki_core.h"
#include "kisim/ki_inst.h"
#include "kisim/ki_inst_install.h"
#include "kisim/ki_inst_operand.h"

namespace {

constexpr data_t SIGN = 1ull << 63;
constexpr unsigned RM_SHIFT = 12;

// Which register fields of an opcode must be even (a register pair).
struct pair_rule_t {
    bool x;             // the result is a pair
    bool y;             // y, when it names a register, is a pair
    bool z;
    bool y_when_cx;     // y is a pair only in the quadruple-source form (cx)
};

constexpr pair_rule_t pair_rule(unsigned long long op)
{
    switch (op) {
    case OPC_FAQ: case OPC_FSQ: case OPC_FMQ: return {true, true, true, false};
    case OPC_FCQ: return {false, true, true, false};
    case OPC_CVD: case OPC_CVS: return {false, false, false, true};
    case OPC_CVQ: return {true, false, false, false};
    default: return {false, false, false, false};
    }
}

constexpr bool pair_result(unsigned long long op)
{
    return op == OPC_FAQ || op == OPC_FSQ || op == OPC_FMQ || op == OPC_CVQ;
}

}  // namespace

template <unsigned long long T_OPC>
exe_except_t Instruction::execute_fpu(Core* core)
{
    constexpr pair_rule_t rule = pair_rule(T_OPC);
    user_reg_pre_t& regs = *core->user_pre;
    const data_t Y = rr_read_ysr(&regs, cy, sy, 0);
    data_t Z = rr_read_zsr(&regs, cz, sz, 0);
    const data_t Y1 = rw_read_ysr1(&regs, cy, sy);
    const data_t Z1 = rw_read_zsr1(&regs, cz, sz);
    const data_t rm = (regs.PSW >> RM_SHIFT) & 3;
    yval = Y;
    zval = Z;

    const bool y_pair = rule.y || (rule.y_when_cx && cx);
    if ((rule.x && (sx & 1)) || (y_pair && cy && (sy & 1)) || (rule.z && cz && (sz & 1)))
        return EXC_ILOP;
    // Subtraction adds the negated second operand; the trace keeps Z as read.
    if constexpr (T_OPC == OPC_FSB || T_OPC == OPC_FSQ)
        Z ^= SIGN;

    data_t r = 0;    // the word for S[x]: the high word of a pair result
    data_t lo = 0;   // the low word of a pair result
    data_t y_in = Y; // the integer conversions take their operand by pointer
    exe_except_t exc = EXC_NOML;
    if constexpr (T_OPC == OPC_FAD || T_OPC == OPC_FSB)
        exc = cx ? ki_inst_arith_fadsgl(Y, Z, &r, rm) : ki_inst_arith_faddbl(Y, Z, &r, rm);
    else if constexpr (T_OPC == OPC_FMP)
        exc = cx ? ki_inst_arith_fmpsgl(Y, Z, &r, rm) : ki_inst_arith_fmpdbl(Y, Z, &r, rm);
    else if constexpr (T_OPC == OPC_FDV)
        exc = cx ? ki_inst_arith_fdvsgl(Y, Z, &r, rm) : ki_inst_arith_fdvdbl(Y, Z, &r, rm);
    else if constexpr (T_OPC == OPC_FCP)
        exc = cx ? ki_inst_arith_fcpsgl(Y, Z, &r, rm) : ki_inst_arith_fcpdbl(Y, Z, &r, rm);
    else if constexpr (T_OPC == OPC_FCM)
        exc = cx ? ki_inst_arith_fcmsgl(Y, Z, &r, cw, rm) : ki_inst_arith_fcmdbl(Y, Z, &r, cw, rm);
    else if constexpr (T_OPC == OPC_FAQ || T_OPC == OPC_FSQ)
        exc = ki_inst_arith_faq(Y, Y1, Z, Z1, &r, &lo, rm);
    else if constexpr (T_OPC == OPC_FMQ)
        exc = ki_inst_arith_fmq(Y, Y1, Z, Z1, &r, &lo, rm);
    else if constexpr (T_OPC == OPC_FCQ)
        exc = ki_inst_arith_fcq(Y, Y1, Z, Z1, &r, rm);
    else if constexpr (T_OPC == OPC_CVD)
        exc = cx ? ki_inst_arith_qad2dbl(Y, Y1, &r, rm) : ki_inst_arith_sgl2dbl(Y, &r);
    else if constexpr (T_OPC == OPC_CVS)
        exc = z0   ? ki_inst_arith_hlf2sgl(Y, &r)
              : cx ? ki_inst_arith_qad2sgl(Y, Y1, &r, rm)
                   : ki_inst_arith_dbl2sgl(Y, &r, rm);
    else if constexpr (T_OPC == OPC_CVH)
        exc = ki_inst_arith_sgl2hlf(Y, &r, rm);
    else if constexpr (T_OPC == OPC_CVQ)
        exc = cx ? ki_inst_arith_sgl2qad(Y, &r, &lo) : ki_inst_arith_dbl2qad(Y, &r, &lo);
    else if constexpr (T_OPC == OPC_FLT)
        exc = ki_inst_arith_flt(&y_in, &r, cx, rm);
    else if constexpr (T_OPC == OPC_FLTX)
        exc = ki_inst_arith_fltx(&y_in, &r, rm);
    else if constexpr (T_OPC == OPC_FIX)
        exc = cx ? ki_inst_arith_sglfix2sgl(Y, &r, cw, rz, rm)
                 : ki_inst_arith_dblfix2sgl(Y, &r, cw, rz, rm);
    else if constexpr (T_OPC == OPC_FIXX)
        exc = ki_inst_arith_dblfix2dbl(Y, &r, rz, rm);
    else
        static_assert(T_OPC == OPC_FAD, "not a scalar floating-point instruction");

    // A pair result: the low word first, then the high word.
    if constexpr (pair_result(T_OPC))
        regs.SR[sx + 1] = lo;
    regs.SR[sx] = r;
    result = r;
    return exc;
}

void Instruction::install_fpu()
{
    install_family<inst_family_t::execute_fpu>(func_table);
}
