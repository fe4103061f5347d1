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
