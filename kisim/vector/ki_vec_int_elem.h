// Element functions of the vector integer, logical and shift operations.
//
// The bit functions work over a range (lo, hi) of bit positions counted from
// the most significant bit: position 0 is bit 63 and position 63 is bit 0;
// the range covers positions lo .. hi-1. The element forms use three ranges
// only: (0, 64) the whole element, (0, 32) its upper half, (32, 64) its lower
// half. A function of the upper half returns its result in bits 63..32, one
// of the lower half in bits 31..0, and the other half of the word is 0.
//
// All take (lo, hi, a, b): a is the shift count (unused by the others), b the
// value.
#pragma once

#include "kisim/ki_types.h"

// Zero bits of b from position lo up to the first one bit or to hi.
data_t leading_zero(int lo, int hi, data_t a, data_t b);
// One bits of b in the range.
data_t pop_count(int lo, int hi, data_t a, data_t b);
// The bits of b in the range in reverse order.
data_t bit_reverse(int lo, int hi, data_t a, data_t b);
// The element number b. With bit 63 of b set (the packed marker) it gives
// the item numbers of element b: 2b for the upper half and 2b + 1 for the
// lower, the marker dropping out.
data_t seq_number(int lo, int hi, data_t a, data_t b);
// Logical shifts of b by the count in the same half of a: five bits of it
// for a half (counts 32..63 wrap), six bits for the whole element.
data_t shift_left(int lo, int hi, data_t a, data_t b);
data_t shift_right(int lo, int hi, data_t a, data_t b);

// The double-word shifts by n = count & 127: the upper word of the 128-bit
// a:b shifted left, the lower word of b:a shifted right (a is the vector y
// element, b the z element).
data_t shift_left_double(data_t count, data_t a, data_t b);
data_t shift_right_double(data_t count, data_t a, data_t b);

// Shift and add: (b << (s & 7)) + add, modulo 2^64.
data_t shift_add(data_t s, data_t b, data_t add);
