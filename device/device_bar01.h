// The position of a slot's BAR01 window over card memory.
//
// set_pciatb writes a PCIATB entry only when the window's page changes, so
// the layer remembers, per slot and for the whole process, which page it
// last placed there. Whatever may have changed the card's PCIATB behind
// that memory (opening the card, clearing its node registers, a register
// load that covers the PCIATB, a write to a PCIATB entry or to PCIATBA)
// forgets it, so that the next card-memory access places the window anew.
#pragma once

void forget_bar01_window(int slot);

// Whether a register write at this BAR2 offset may change the PCIATB.
bool touches_pciatb(unsigned long long bar2_offset, unsigned size);

// The PCIATB entry that places the window over the card page holding a card
// address, in pages of page_mode (nonzero: 64 MiB, else 2 MiB): its index,
// fixed for each card address, and its value.
struct WindowEntry {
    unsigned index;
    unsigned long long value;
};
WindowEntry window_entry(unsigned long long card_address, unsigned page_mode);

// Sets the entries of a PCIATB image that place the whole window over card
// memory from address 0, in pages of page_mode: window offset n then shows
// card address n.
void map_window_from_zero(unsigned long long* pciatb, unsigned page_mode);
