// The host pages that the monitor mapped for the card's DMA and host-memory
// accesses. A DMAATB entry only holds an address, and after a page has been
// released the host may map something else there; so a page is released
// only when it is recorded here, with its own length, and only once.
#pragma once

#include <cstddef>

void ft_page_register(void* base, size_t length);
// Removes the page at base and returns its length; 0 when none is recorded.
size_t ft_page_take(void* base);
// The length of the page recorded at base; 0 when none is.
size_t ft_page_length(const void* base);
// The number of pages held.
size_t ft_page_count();
