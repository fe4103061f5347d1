// The host computations of the vector floating fast path (ki_vec_float_fast.h),
// compiled apart so that no floating operation moves across the reads and
// writes of the host's floating-point status around them.
//
// Each computes out[i] for i < vl from the double bit patterns y[i], z[i]
// (w[i]), taking 1.0 for every operand of an element that is not active
// under mask (register layout), so that inactive elements raise nothing.
// Returns false when an active operand is not a normal double, or a result
// is not a normal double above the smallest exponent; out is then
// meaningless.
#pragma once

#include "kisim/ki_types.h"

bool vflt_kernel_add(const data_t* y, const data_t* z, const data_t* mask, unsigned vl,
                     data_t* out);
bool vflt_kernel_multiply(const data_t* y, const data_t* z, const data_t* mask, unsigned vl,
                          data_t* out);
// out[i] = z[i] * w[i] + y[i], rounded once.
bool vflt_kernel_fma(const data_t* y, const data_t* z, const data_t* w, const data_t* mask,
                     unsigned vl, data_t* out);
