// Creating and destroying a card whose cores and DMA engines run.
#pragma once

#include <string>

#include "kisim/ki_node.h"

extern "C" {

// A new card. Unless mode is "Exp", every core starts stopped (EXS 0xE1)
// with its thread waiting, and the card's DMA thread waits for work. With
// "Exp" the card has no threads and is a passive register and memory image.
Node* kisim_tq_init(int ncores, std::string mode, unsigned long long bar2, unsigned long long bar4);

// Stops every thread of the card (unless it was built as "Exp") and deletes
// it; a null card is ignored.
void sw_tq_fini(Node* node);

}
