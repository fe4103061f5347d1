// Where the pages of an anonymous private mapping of this process are: in
// memory, somewhere else (swapped out), or nowhere (never written, or given
// back to the kernel), in which case they read as zero.
#pragma once

#include <cstddef>

// The size of the system's pages, in bytes.
std::size_t system_page_size();

enum class page_residency : unsigned char {
    unbacked,    // reads as zero
    in_memory,
    elsewhere,   // may hold data out of memory (swapped out)
};

// The residency of `pages` pages from the page-aligned address first, one
// entry per page; false when the system tells nothing. Read from the
// process's page map; where that cannot be read, every page out of memory
// counts as elsewhere.
bool query_page_residency(const void* first, std::size_t pages, page_residency* out);
