// Element units of the vector fixed-point arithmetic that the arithmetic
// library does not provide as they are: the plain adders and multiplier,
// and adapters of the units that take their operands through pointers or a
// further flag. They are inline so that the element loops inline them.
//
// Every unit here has the shape of the library's flag units:
//   exe_except_t unit(data_t a, data_t b, data_t* r, data_t flag)
// with the result in *r and the exception bits returned. flag 1 selects the
// 32-bit operation of the low halves (result zero-extended), flag 0 the
// element's 64-bit operation (for the 32-bit signed units: the 32-bit result
// sign-extended).
#pragma once

#include "kisim/arith/ki_arith.h"
#include "kisim/ki_exception.h"
#include "kisim/ki_types.h"

// a + b modulo 2^64 (flag 0) or of the low halves modulo 2^32 (flag 1); any
// other flag leaves *r as it was. They raise nothing.
inline exe_except_t vadd_sub(data_t a, data_t b, data_t* r, data_t flag)
{
    if (flag == 1)
        *r = ((a & 0xFFFFFFFFull) + (b & 0xFFFFFFFFull)) & 0xFFFFFFFFull;
    else if (flag == 0)
        *r = a + b;
    return EXC_NOML;
}

inline exe_except_t vsub_sub(data_t a, data_t b, data_t* r, data_t flag)
{
    if (flag == 1)
        *r = ((a & 0xFFFFFFFFull) - (b & 0xFFFFFFFFull)) & 0xFFFFFFFFull;
    else if (flag == 0)
        *r = a - b;
    return EXC_NOML;
}

// VMPY: y * z modulo 2^64 (flag 0), or the low 32 bits of the product of
// the low halves (flag 1, upper half 0). It raises nothing.
inline exe_except_t vmpy_sub(data_t a, data_t b, data_t* r, data_t flag)
{
    *r = flag ? (a * b) & 0xFFFFFFFFull : a * b;
    return EXC_NOML;
}

// The 32-bit arithmetic right shift of the value b by the count a; the unit
// rewrites its operands, so it gets copies.
inline exe_except_t vsra_sub(data_t a, data_t b, data_t* r, data_t zext)
{
    return ki_inst_arith_sra(&a, &b, r, zext);
}

// The signed 32-bit maximum (MIN 0) or minimum (MIN 1) of a and b.
template <data_t MIN>
exe_except_t vcms_sub(data_t a, data_t b, data_t* r, data_t zext)
{
    return ki_inst_arith_cms(&a, &b, r, zext, MIN);
}

// The signed 64-bit maximum or minimum; flag unused.
template <data_t MIN>
exe_except_t vcmx_sub(data_t a, data_t b, data_t* r, data_t)
{
    return ki_inst_arith_cmx(&a, &b, r, MIN);
}

// Divides a by b, giving the quotient (rem 0) or the remainder (rem 1), in
// the shape of the unsigned unit ki_inst_arith_div(a, b, &r, flag32, rem):
// 32-bit signed, the result zero-extended with zext; 64-bit signed (flag
// unused). The units rewrite their operands, so they get copies.
inline exe_except_t vdvs_sub(data_t a, data_t b, data_t* r, data_t zext, data_t rem)
{
    return ki_inst_arith_dvs(&a, &b, r, zext, rem);
}

inline exe_except_t vdvx_sub(data_t a, data_t b, data_t* r, data_t, data_t rem)
{
    return ki_inst_arith_dvx(&a, &b, r, rem);
}
