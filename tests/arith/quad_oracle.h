// GCC's __float128 as the reference for the quadruple units: its software
// arithmetic rounds in the mode set by fesetround and raises the IEEE
// flags. The units read denormal operands as zeros and flush tiny results
// to zero, so operands are flushed before the host operation and a result
// that underflowed becomes a zero of its sign with EXC_FUFE|EXC_INEE; any
// NaN an arithmetic operation yields becomes the default NaN.
#pragma once

struct quad_word {
    unsigned long long hi, lo;
};

struct quad_result {
    quad_word r;
    unsigned long long exc;
};

enum class quad_op { add, sub, mul };

// a op b in the PSW mode rm (0-3).
quad_result host_quad(quad_op op, quad_word a, quad_word b, unsigned rm);

// The host's difference a - b as the compare unit reads it: its sign, and
// whether it is an exact zero (not one that underflowed). unordered when
// either operand is a NaN.
struct quad_difference {
    bool unordered, zero, negative;
};
quad_difference host_quad_difference(quad_word a, quad_word b, unsigned rm);

// Conversions; a NaN result keeps its sign and only the quiet bit.
quad_result host_dbl2qad(unsigned long long a);
quad_result host_sgl2qad(unsigned long long a);
// The results are double words, and single words in bits 63-32.
quad_result host_qad2dbl(quad_word a, unsigned rm);
quad_result host_qad2sgl(quad_word a, unsigned rm);
