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
