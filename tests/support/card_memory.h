// Card memory as tests and benchmarks set it up and read it back: direct
// accesses at card addresses, without translation, and a logical = physical
// ATB for the cores.
#pragma once

#include <vector>

#include "kisim/ki_atb.h"
#include "kisim/ki_core.h"
#include "kisim/ki_mem.h"
#include "kisim/ki_node.h"

// Logical = physical for [0, 512 MiB) in 2 MiB pages through ATB directory 0.
constexpr data_t IDENTITY_SPAN = 512ull << 20;

inline void map_identity(Core& core)
{
    core.system_protect_pre->ATBD[0] = (ATB_PAGE_2M << 1) | 1;
    for (int e = 0; e < ATB_ENTRIES; ++e)
        core.system_protect_pre->ATB[0][e] = data_t(e) << DENT_BITS;
}

// ATB entry bits of a page.
constexpr data_t ATB_INVALID = 1;
constexpr data_t ATB_WRITE_PROTECT = 4;

// Adds bits to the identity entry of the 2 MiB page holding addr.
inline void set_page_bits(Core& core, data_t addr, data_t bits)
{
    core.system_protect_pre->ATB[0][(addr >> DENT_BITS) & 255] |= bits;
}

inline void poke(Memory& mem, data_t addr, data_t value, unsigned size = 8)
{
    mem.write(addr, value, size, MEM_DIRECT, nullptr, nullptr, nullptr);
}

inline data_t peek(Memory& mem, data_t addr, unsigned size = 8)
{
    data_t v = 0;
    mem.read(addr, &v, size, MEM_DIRECT, nullptr, nullptr, nullptr);
    return v;
}

inline void poke(Node& card, data_t addr, data_t value, unsigned size = 8)
{
    poke(*card.mem, addr, value, size);
}

inline data_t peek(Node& card, data_t addr, unsigned size = 8)
{
    return peek(*card.mem, addr, size);
}

inline void load_program(Node& card, data_t at, const std::vector<data_t>& words)
{
    for (std::size_t i = 0; i < words.size(); ++i)
        poke(card, at + 8 * i, words[i]);
}
