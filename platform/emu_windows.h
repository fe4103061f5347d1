// Where this process has mapped the windows of emulated cards.
//
// The device layer maps the windows from the device node as it would with a
// real card; only the address of an access reaches the emulation. A window
// is found by the file mapping an address lies in (/proc/self/maps: the
// node's device and inode, the file offset of the window); the windows found
// are remembered until a card is opened or closed, when mappings change.
#pragma once

#include <sys/types.h>

#include "platform/emu_card.h"

// The emulated card whose device node has this device and inode; null when
// none. Provided by emu_card.cpp.
EmuCard* emu_card_by_file(dev_t dev, ino_t ino);

EmuWindow emu_windows_find(const void* address);
// Forgets the windows remembered for card (null: for every card).
void emu_windows_forget(const EmuCard* card);
