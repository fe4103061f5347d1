// Storage for register records that a card allocates for itself.
//
// A card with private records holds several MiB of register images per core,
// almost all of it zero for the card's whole life. The records therefore live
// in anonymous mappings: the kernel hands out zero pages on first touch, so an
// idle card costs only the few pages that hold non-zero registers, and
// clearing a private record writes zeros only into the pages in memory
// (a card cleared for one test after another keeps them instead of
// faulting them in again). Records placed over a caller's windows are
// cleared by ordinary stores.
#pragma once

#include <cstddef>

// A zero-filled, page-aligned block of n bytes; aborts when the system has no
// address space left (a card cannot be built without its records).
void* alloc_zeroed_records(std::size_t n);

// Releases a block from alloc_zeroed_records.
void free_zeroed_records(void* p, std::size_t n);

// Zeroes n bytes at p. With owned set, p lies inside a block from
// alloc_zeroed_records, and whole pages never touched are left untouched.
void zero_records(void* p, std::size_t n, bool owned);
