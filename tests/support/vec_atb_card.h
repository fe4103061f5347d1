// A core whose ATB mixes page sizes and faults, for the vector memory
// instructions.
//
//   logical                      page size   card address
//   [0, 512 MiB)                 2 MiB       the same (identity)
//   [SMALL, SMALL + 512 MiB)     2 MiB       SMALL_PA + offset
//   [LARGE, LARGE + 16 GiB)      64 MiB      LARGE_PA + offset
//   anything else                            no directory: EXC_ILMS
//
// SMALL ends where LARGE begins, so a stride can walk from 2 MiB pages into
// 64 MiB pages. In the 2 MiB directory page INVALID_PAGE is invalid
// (EXC_ILMP) and PROTECTED_PAGE write-protected (EXC_ILSP); in the 64 MiB
// directory page OVER_PAGE lies beyond the card's memory limit.
#pragma once

#include <algorithm>
#include <cstring>
#include <vector>

#include "tests/kisim/core_fixture.h"
#include "tests/support/vec_step.h"

constexpr data_t SMALL = 0x3E0000000ull;        // 15.5 GiB
constexpr data_t LARGE = 0x400000000ull;        // 16 GiB
constexpr data_t SMALL_PA = 0x60000000ull;
constexpr data_t LARGE_PA = 0x80000000ull;
constexpr data_t MB2 = 0x200000ull;
constexpr data_t MB64 = 0x4000000ull;
constexpr unsigned INVALID_PAGE = 5;            // of the 2 MiB directory
constexpr unsigned PROTECTED_PAGE = 6;
constexpr unsigned OVER_PAGE = 100;             // of the 64 MiB directory
constexpr data_t CARD_LIMIT = 0x200000000ull;   // 8 GiB
constexpr data_t NOWHERE = 0x200000000ull;      // no directory covers it

inline void map_mixed_pages(Core& core)
{
    map_identity(core);
    system_protect_reg_pre_t& s = *core.system_protect_pre;
    s.ATBD[1] = SMALL | (ATB_PAGE_2M << 1) | 1;
    for (int e = 0; e < ATB_ENTRIES; ++e)
        s.ATB[1][e] = SMALL_PA + data_t(e) * MB2;
    s.ATB[1][INVALID_PAGE] |= ATB_INVALID;
    s.ATB[1][PROTECTED_PAGE] |= ATB_WRITE_PROTECT;
    s.ATBD[2] = LARGE | (ATB_PAGE_64M << 1) | 1;
    for (int e = 0; e < ATB_ENTRIES; ++e)
        s.ATB[2][e] = LARGE_PA + data_t(e) * MB64;
    core.node->mem_limit = CARD_LIMIT;
}

// Writes a pattern through the ATB over [va - before, va + after), where it
// can be written, so that loads there find existing card pages.
inline void fill_logical(Core& core, data_t va, data_t before, data_t after)
{
    for (data_t a = (va - before) & ~7ull; a < va + after; a += 8) {
        enum_page_size_t ps;
        core.store(a, a * 0x9E3779B97F4A7C15ull, 8, &ps);
    }
}

// A card of one core with that ATB, driven step by step.
struct MixedCard : StepCard {
    MixedCard() { map_mixed_pages(core); }
};

// The page-size rule of one instruction: the first page an element reaches
// sets the size, a page of another size is a change.
struct page_rule {
    int first = PAGE_SIZE_NONE;
    bool change(int ps)
    {
        if (first == PAGE_SIZE_NONE)
            first = ps;
        return ps != PAGE_SIZE_NONE && ps != first;
    }
};

// Faults of an element that do not keep its page out of the page-size rule.
constexpr exe_except_t PAGE_RULE_IGNORED = EXC_ILSP | EXC_ILSA_OVERCAP;

// Both memories hold the same pages with the same bytes.
inline bool same_memory(Memory& a, Memory& b)
{
    std::vector<unsigned> pa(a.page_list), pb(b.page_list);
    std::sort(pa.begin(), pa.end());
    std::sort(pb.begin(), pb.end());
    if (pa != pb)
        return false;
    for (unsigned n : pa)
        if (std::memcmp(a.page(n)->data, b.page(n)->data, PAGE_SIZE) != 0)
            return false;
    return true;
}
