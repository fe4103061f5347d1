// Vector instructions on a StepCard (tests/kisim/core_fixture.h): one word
// decoded and its execute function called directly, so that the exception
// word comes back as the instruction returned it (EXC_VIST included), and
// mask registers set element by element.
#pragma once

#include <initializer_list>

#include "tests/kisim/core_fixture.h"

inline exe_except_t execute(StepCard& c, data_t w)
{
    c.inst->decode(w, &c.core);
    return (c.inst.get()->*c.inst->func_table[w >> 56])(&c.core);
}

// VMm holds exactly the given elements.
inline void set_mask(StepCard& c, int m, std::initializer_list<int> elements)
{
    for (int w = 0; w < 4; ++w)
        c.r.VM[m][w] = 0;
    for (int e : elements)
        c.r.VM[m][e / 64] |= 1ull << (63 - e % 64);
}

inline void all_ones(StepCard& c, int m)
{
    for (int w = 0; w < 4; ++w)
        c.r.VM[m][w] = ~0ull;
}
