// The element shift across two registers (VEST) and the register scatter
// (VRSC), as work-copy builders: each starts from a copy of the destination
// register and leaves the whole new register in it, so that the sources are
// read before any element of the destination changes.
#pragma once

#include "kisim/ki_types.h"

constexpr int VEST_ELEMENTS = 256;

// Moves elements (items 0) or 32-bit items (items 1) of y one place toward
// lower numbers (up 0) or higher numbers (up 1); the place left open at the
// end is filled from z (element 0 or 255; item 0 or 511). Item 2i is the
// upper half of element i, item 2i+1 its lower half.
//
// A position is moved where its mask selects it: the whole element, or the
// upper half, where bit i of upper is set, the lower half where bit i of
// lower is set (four words each, element i at bit 63 - i % 64 of word
// i / 64); a null mask selects every position. Other positions of t keep
// their value.
void element_shift(bool items, bool up, const data_t* upper, const data_t* lower,
                   const data_t* y, const data_t* z, data_t* t);

// t[z[i] & 255] = y[i] for i = 0 .. vl-1 in order, so that the later of two
// elements aimed at one place wins. vl is at most 256.
void register_scatter(data_t vl, const data_t* y, const data_t* z, data_t* t);
