// The host pages that the monitor mapped for the card's DMA and host-memory
// accesses. A DMAATB entry only holds an address, and after a page has been
// released the host may map something else there; so a page is released
// only when it is recorded here, with its own length, and only once.
//
// A page taken for a model's DMAATB is also recorded as held for that model
// (any object standing for it) and the directory it was taken for: it is
// given back with the model's pages whatever the table says by then, since a
// directory may be invalid, carry a card window's tag or have been replaced.
#pragma once

#include <cstddef>
#include <vector>

void ft_page_register(void* base, size_t length);
// Removes the page at base and returns its length; 0 when none is recorded.
size_t ft_page_take(void* base);
// The length of the page recorded at base; 0 when none is.
size_t ft_page_length(const void* base);
// The number of pages held.
size_t ft_page_count();

// Records the page at base as held for directory dir of the model's table;
// nothing for a page not recorded.
void ft_page_hold(const void* base, const void* model, int dir);
// The pages held for the model: for directory dir, or for every directory
// when dir is negative. Each with the directory it was taken for.
struct HeldPage {
    void* base;
    int dir;
};
std::vector<HeldPage> ft_pages_held(const void* model, int dir = -1);
// The pages held for one model are held for another from now on (a copy of
// its table that outlives the model's own).
void ft_pages_hand_over(const void* from, const void* to);
