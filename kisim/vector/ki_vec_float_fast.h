// A fast path for VFAD, VFMP and VFMAD in their commonest use: the 64-bit
// form on vector operands, rounding to nearest, every active operand and
// every active result a normal double (results at the smallest exponent
// excluded, so that no rounding near the underflow edge is involved). There
// the host's floating-point unit computes exactly what the units compute:
// both round the exact result correctly to nearest, and neither meets a
// denormal, an infinity or a NaN; and the host's sticky inexact flag is the
// OR of the elements' EXC_INEE.
//
// Each returns the instruction's exception word, or EXC_NOML having changed
// nothing when the instruction is not such a case (the units then run). The
// host's floating-point status is restored before returning.
#pragma once

#include "kisim/ki_core.h"
#include "kisim/ki_inst.h"

exe_except_t vflt_fast_add(Instruction& inst, Core* core);
exe_except_t vflt_fast_multiply(Instruction& inst, Core* core);
exe_except_t vflt_fast_fma(Instruction& inst, Core* core);
