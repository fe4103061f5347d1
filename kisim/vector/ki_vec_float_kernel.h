// The host computations of the vector floating fast path (ki_vec_float_fast.h),
// compiled apart so that no floating operation moves across the reads and
// writes of the host's floating-point status around them.
//
// Each computes, for i < vl, the result of the double bit patterns y[i],
// z[i] (and w[i]), taking 1.0 for every operand of an element that is not
// active under mask (register layout), so that inactive elements raise
// nothing. When every active operand is a normal double and every result a
// normal double above the smallest exponent, it writes the results of the
// active elements into x and returns true. Otherwise it returns false,
// having written nothing, or, when every element below vl is active and x
// is none of the sources, having written elements below vl: the units,
// which then write every active element from the unchanged sources, replace
// them all. x may be any of the sources.
#pragma once

#include "kisim/ki_types.h"

bool vflt_kernel_add(const data_t* y, const data_t* z, const data_t* mask, unsigned vl, data_t* x);
bool vflt_kernel_multiply(const data_t* y, const data_t* z, const data_t* mask, unsigned vl,
                          data_t* x);
// x[i] = z[i] * w[i] + y[i], rounded once.
bool vflt_kernel_fma(const data_t* y, const data_t* z, const data_t* w, const data_t* mask,
                     unsigned vl, data_t* x);
