// The emulated card's side of the device layer's access hook: the accesses
// that land in a window of an emulated card, with the card's semantics.
//
// Register windows go through the simulator's register-window view: each
// byte through its writable-bit mask, and a running core keeps outside
// writers off its registers. A store to a core's EXS wakes its thread, a
// store to the card's DMA registers wakes the DMA engine. BAR01 reaches card
// memory through the card's PCIATB. An access that the card refuses reads
// as all ones and stores nothing.
#pragma once

#include "device/device_access_hook.h"

// The hook that serves every emulated card; installed with the first card.
const CardAccessHook* emu_card_access_hook();
