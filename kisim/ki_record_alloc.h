// Storage for register records that a card allocates for itself.
//
// A card with private records holds several MiB of register images per core,
// almost all of it zero for the card's whole life. The records therefore live
// in anonymous mappings: the kernel hands out zero pages on first touch, so an
// idle card costs only the few pages that hold non-zero registers, and
// clearing a private record writes zeros into the pages in memory (a card
// cleared for one test after another keeps them instead of faulting them in
// again) and gives back to the kernel the pages swapped out (which must not
// come back with their old registers). Records placed over a caller's
// windows are cleared by ordinary stores.
#pragma once

#include <cstddef>
#include <initializer_list>

#include "kisim/ki_page_residency.h"

// A zero-filled, page-aligned block of n bytes; aborts when the system has no
// address space left (a card cannot be built without its records).
void* alloc_zeroed_records(std::size_t n);

// Releases a block from alloc_zeroed_records.
void free_zeroed_records(void* p, std::size_t n);

// A register record to clear: n bytes at p.
struct record_span {
    void* p;
    std::size_t n;
};

// Zeroes the records. With owned set, they lie inside one block from
// alloc_zeroed_records, whose pages are looked at once for them all, and
// whole pages out of memory stay out of it.
void zero_records(std::initializer_list<record_span> records, bool owned);

// The rule zero_records applies to the whole pages of a block from
// alloc_zeroed_records, given their residency (one entry per page): pages in
// memory are zeroed and kept; pages that may hold data elsewhere (swapped
// out) are given back to the kernel, which drops what they held, so they
// read as zero; unbacked pages read as zero already and are left alone.
void zero_pages_by_residency(void* first, std::size_t pages, const page_residency* residency);
