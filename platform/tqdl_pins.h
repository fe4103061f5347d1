// Host pages pinned for the card's DMA by the device library stand-in.
//
// The stand-in's "physical" address of a page is its virtual address. A pin
// makes the page reachable for the emulated cards through the simulator's
// host-range layer; the last release of a page withdraws it again, unless
// its owner had made it reachable before the first pin (the monitor
// registers its own DMA pages when it maps them).
#pragma once

// The 4 KiB page that holds address; false (nothing pinned) for an address
// that no mapping of this process covers.
bool tqdl_pin_page(unsigned long long address);
// Drops one pin of the page that holds address; false when none is held.
bool tqdl_unpin_page(unsigned long long address);
