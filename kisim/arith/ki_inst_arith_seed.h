// The seed tables of the reciprocal and reciprocal-square-root units: the
// processor reads a 20-bit significand from one of three tables of 2^18
// entries, indexed by the top 18 fraction bits of the operand, and never
// refines it. Entry i holds v * 2^20 for a v in [0.5, 1) (bit 19 set,
// nothing above bit 19), approximating for the operand significand
// x = 1 + i / 2^18:
//
//   rcp_table      1 / x          (reciprocal)
//   rsqrt_0_table  1 / sqrt(x)    (reciprocal square root, even unbiased exponent)
//   rsqrt_1_table  1 / sqrt(2x)   (reciprocal square root, odd unbiased exponent)
//
// The tables are embedded into the library at build time from data files
// (ki_inst_arith_seed_io.h gives their format), after validation.
#pragma once

#include <cstddef>

constexpr unsigned SEED_INDEX_BITS = 18;
constexpr std::size_t SEED_TABLE_ENTRIES = std::size_t{1} << SEED_INDEX_BITS;

// Every entry satisfies this: a 20-bit value with its leading bit 19 set.
constexpr bool seed_entry_valid(unsigned long long v)
{
    return v >> 19 == 1;
}

extern "C" {
extern const unsigned rcp_table[SEED_TABLE_ENTRIES];
extern const unsigned rsqrt_0_table[SEED_TABLE_ENTRIES];
extern const unsigned rsqrt_1_table[SEED_TABLE_ENTRIES];
}
