// Words of the card's three address translations and the arithmetic of their
// page sizes.
//
// ATB (per core): 32 directories of 256 page entries; translates a core's
//   logical addresses into card memory addresses.
// DMAATB (per card): 256 directories of 256 entries, each directory owned by
//   a job id; translates DMA and host-memory-instruction addresses into one of
//   the address spaces below.
// PCIATB (per card): 2048 entries; translates offsets in the host's BAR01
//   window into card memory addresses.
#pragma once

#include "kisim/ki_types.h"

// Page-size codes of a directory word. A directory holds 256 consecutive
// pages, so its span is 256 pages.
enum atb_page_code_t : unsigned {
    ATB_PAGE_4K = 0,
    ATB_PAGE_2M = 1,
    ATB_PAGE_64M = 2,
    ATB_PAGE_256M = 3,
};

// Address-space types of a DMAATB entry (bits 11:9); 1, 3 and 7 are illegal.
enum gx_space_t : unsigned {
    GX_SPACE_BAR2 = 0,
    GX_SPACE_HOST = 2,
    GX_SPACE_BAR4 = 4,
    GX_SPACE_CR = 5,
    GX_SPACE_CARD_MEM = 6,
};

// Translated addresses keep at most 48 bits.
constexpr data_t ATB_ADDRESS_MASK = 0xFFFFFFFFFFFFull;

// One ATB or DMAATB directory word.
struct tq_atb_dir_t {
    data_t data;

    bool valid() const { return data & 1; }
    unsigned page_code() const { return (data >> 1) & 3; }
    unsigned jid() const { return (data >> 12) & 0xFF; }   // DMAATB only
};

// One ATB or DMAATB page entry.
struct tq_atb_entry_t {
    data_t data;

    bool invalid() const { return data & 1; }
    bool write_protected() const { return (data >> 2) & 1; }
    unsigned space() const { return (data >> 9) & 7; }     // DMAATB only
};

// One PCIATB entry: only the page-frame bits are interpreted.
struct tq_pciatb_entry_t {
    data_t data;
};

static_assert(sizeof(tq_atb_dir_t) == 8 && sizeof(tq_atb_entry_t) == 8 &&
              sizeof(tq_pciatb_entry_t) == 8);

// Log2 of the page size of each code: 4 KiB, 2 MiB, 64 MiB, 256 MiB.
// The four shifts are packed one per byte, so the lookup is a shift of a
// constant rather than a table in memory.
constexpr unsigned atb_page_shift(unsigned code)
{
    return (0x1C1A150Cu >> (8 * (code & 3))) & 0xFF;
}
static_assert(atb_page_shift(0) == 12 && atb_page_shift(1) == 21 && atb_page_shift(2) == 26 &&
              atb_page_shift(3) == 28);

// Bits 47 and down that a directory of the given code compares with the
// address: everything above the directory's 256-page span.
constexpr data_t atb_tag_mask(unsigned code)
{
    return ATB_ADDRESS_MASK & ~((1ull << (atb_page_shift(code) + 8)) - 1);
}

// Entry index of va inside a directory of the given code.
constexpr unsigned atb_entry_index(data_t va, unsigned code)
{
    return (va >> atb_page_shift(code)) & 0xFF;
}

// Translated address: page frame from the entry (up to bit 47), offset from va.
constexpr data_t atb_translate(data_t entry, data_t va, unsigned code)
{
    const data_t offset_mask = (1ull << atb_page_shift(code)) - 1;
    return (entry & ATB_ADDRESS_MASK & ~offset_mask) | (va & offset_mask);
}

static_assert(atb_tag_mask(ATB_PAGE_4K) == 0xFFFFFFF00000ull);
static_assert(atb_tag_mask(ATB_PAGE_2M) == 0xFFFFE0000000ull);
static_assert(atb_tag_mask(ATB_PAGE_64M) == 0xFFFC00000000ull);
static_assert(atb_tag_mask(ATB_PAGE_256M) == 0xFFF000000000ull);
