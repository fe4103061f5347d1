// Two models of the exact floating sum on MPFR numbers: the plain sum of the
// active elements, and the same sum with the accumulator's truncations
// (each element cut toward zero to its group's grid, each combination of
// group sums cut to the coarser grid), both rounded once at the end.
#pragma once

#include <array>

struct vfsum_case {
    std::array<unsigned long long, 256> elems{};
    unsigned vl = 256;
    std::array<unsigned long long, 4> mask{~0ull, ~0ull, ~0ull, ~0ull};
    bool single = false;
    unsigned rm = 3;
};

struct vfsum_expect {
    unsigned long long w;
    unsigned long long flags;  // EXC_* bits 55..50
};

vfsum_expect vfsum_exact_model(const vfsum_case& c);
vfsum_expect vfsum_truncating_model(const vfsum_case& c);
