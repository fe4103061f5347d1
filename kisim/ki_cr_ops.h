// The read-modify operations of the communication registers, shared by the
// function window and the FIDCR instruction: counters that step up or down,
// optionally only while non-zero, and the barrier step.
#pragma once

#include "kisim/ki_types.h"

enum class cr_op_t {
    increment,
    decrement,
    increment_nonzero,   // a counter at 0 stays 0
    decrement_nonzero,
    barrier_step,
};

constexpr data_t CR_BIT63 = 1ull << 63;
constexpr data_t CR_COUNT_MASK = 0xFFFFFF;   // bits 23:0, the barrier count

// One barrier step: the count in bits 23:0 goes down by one; the last
// arrival (count 1) flips bit 63, the generation, and reloads the count from
// bits 55:32. A count of 0 wraps to 0xFFFFFF within its field.
constexpr data_t cr_barrier_step(data_t old)
{
    if ((old & CR_COUNT_MASK) == 1)
        return ((old ^ CR_BIT63) & ~CR_COUNT_MASK) | ((old >> 32) & CR_COUNT_MASK);
    return (old & ~CR_COUNT_MASK) | (((old & CR_COUNT_MASK) - 1) & CR_COUNT_MASK);
}

// The register's new value; the arithmetic wraps modulo 2^64.
constexpr data_t cr_modified(cr_op_t op, data_t old)
{
    switch (op) {
    case cr_op_t::increment: return old + 1;
    case cr_op_t::decrement: return old - 1;
    case cr_op_t::increment_nonzero: return old ? old + 1 : old;
    case cr_op_t::decrement_nonzero: return old ? old - 1 : old;
    case cr_op_t::barrier_step: return cr_barrier_step(old);
    }
    return old;
}
