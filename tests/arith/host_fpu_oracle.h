// The host's SSE unit as the reference for the floating units: IEEE single
// and double arithmetic with denormal operands read as zeros and tiny results
// flushed to zero (MXCSR DAZ and FTZ), tininess after rounding, in the
// rounding mode given by the PSW value 0-3.
#pragma once

enum class host_op { add, sub, mul, div };

struct host_result {
    unsigned long long r;    // any NaN replaced by the default NaN
    unsigned long long exc;  // EXC_* bits mapped from the MXCSR flags
};

// Operands and results as the units hold them: a double in the whole word, a
// single in bits 63-32.
host_result host_dbl(host_op op, unsigned long long a, unsigned long long b, unsigned rm);
host_result host_sgl(host_op op, unsigned long long a, unsigned long long b, unsigned rm);

// The host's ordered comparison a < b under DAZ (false when unordered).
bool host_less_dbl(unsigned long long a, unsigned long long b);
bool host_less_sgl(unsigned long long a, unsigned long long b);

// x rounded to an integral value in mode rm: 0-3 as the PSW modes, 4 to
// nearest with ties away from zero.
double host_round_integral(double x, unsigned rm);

// ---- Fused multiply-add, square root and conversions on the same unit ----

// Whether the CPU has the FMA instructions; the FMA oracle needs them.
bool host_has_fma();
// x * y + z with one rounding (vfmadd under DAZ/FTZ); NaNs as host_dbl.
host_result host_fma_dbl(unsigned long long x, unsigned long long y, unsigned long long z,
                         unsigned rm);
host_result host_fma_sgl(unsigned long long x, unsigned long long y, unsigned long long z,
                         unsigned rm);
host_result host_sqrt_dbl(unsigned long long a, unsigned rm);
host_result host_sqrt_sgl(unsigned long long a, unsigned rm);

// Between double and single; a NaN result keeps its sign and only the
// quiet bit of its fraction.
host_result host_dbl2sgl(unsigned long long a, unsigned rm);
host_result host_sgl2dbl(unsigned long long a);

// To a signed integer in mode rm, 0-3 as the PSW modes and 4 to nearest
// with ties away from zero. r holds the host's integer (the 32-bit ones in
// the low 32 bits, the upper half zero); the integer-indefinite value with
// EXC_INVE where the host finds the value out of range.
host_result host_dbl_to_int64(unsigned long long a, unsigned rm);
host_result host_dbl_to_int32(unsigned long long a, unsigned rm);
host_result host_sgl_to_int32(unsigned long long a, unsigned rm);

// From the signed 32-bit integer in the low half of v, or the signed 64-bit
// integer v.
host_result host_int32_to_sgl(unsigned long long v, unsigned rm);
host_result host_int32_to_dbl(unsigned long long v);
host_result host_int64_to_dbl(unsigned long long v, unsigned rm);
