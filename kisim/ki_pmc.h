// Performance-counter arithmetic shared by the execution step.
#pragma once

#include "kisim/ki_types.h"

// Mode field of counter k (0..15) in PMMR: bits 63-4k .. 60-4k.
constexpr unsigned pmc_mode(data_t pmmr, unsigned k)
{
    return unsigned(pmmr >> (60 - 4 * k)) & 15;
}

// PMC00 and PMC02 count in 60 bits: an addition that leaves bit 60 set
// clears it and sets the overflow bit 63, which then stays.
constexpr void pmc_add60(data_t& counter, data_t n)
{
    constexpr unsigned CARRY_BIT = 60;
    constexpr unsigned OVERFLOW_BIT = 63;
    counter += n;
    // Without a branch: the step runs this for nearly every instruction.
    const data_t carry = (counter >> CARRY_BIT) & 1;
    counter = (counter & ~(1ull << CARRY_BIT)) | carry << OVERFLOW_BIT;
}
