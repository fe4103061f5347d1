// Tables of one vector instruction on two elements, values worked out by
// hand: V4 := op(V5 or S1, V6), every element holding the same operands.
#pragma once

#include <gtest/gtest.h>

#include <span>

#include "tests/support/vec_card.h"

// The vector's packed form: both halves of every element.
constexpr unsigned PACKED = isa::CX | isa::CX2;

struct ElementCase {
    const char* what;
    data_t word;   // destination V4, y from V5 or S1, z from V6
    data_t s1, y, z, old;
    data_t expected;
    exe_except_t exc;   // beside EXC_VIST
};

// The case's instruction word: destination V4, sources V5 and V6, mask 0.
constexpr data_t E(unsigned long long op, unsigned flags = 0, isa::field y = isa::I(0),
                   isa::field z = isa::I(0), uint32_t d = 0)
{
    return vword(op, 4, 5, 6, 0, flags, y, z, d);
}

// Runs every case with VL = 2 and PVL32 = 4; both elements must come out
// as expected.
inline void check_element_cases(std::span<const ElementCase> cases)
{
    VecCard c;
    c.r.VL = 2;
    c.r.PVL32 = 4;
    for (const ElementCase& t : cases) {
        SCOPED_TRACE(t.what);
        c.S(1) = t.s1;
        for (unsigned i = 0; i < 2; ++i) {
            c.V(5, i) = t.y;
            c.V(6, i) = t.z;
            c.V(4, i) = t.old;
        }
        EXPECT_EQ(c.raw(t.word), EXC_VIST | t.exc);
        EXPECT_EQ(c.V(4, 0), t.expected);
        EXPECT_EQ(c.V(4, 1), t.expected);
    }
}
