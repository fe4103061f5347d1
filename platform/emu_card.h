// Emulated cards: what stands behind a device node of the sandbox.
//
// The first open of a device node attaches a simulated card to it, built
// from the card's attribute files (the same files that card discovery reads:
// enabled cores and memory size), with its core threads and its DMA thread
// running. Like a real card it keeps its memory and registers from one open
// to the next, for as long as the process lives; emu_cards_release_idle
// detaches the cards that no handle holds open.
//
// Card accesses reach an emulated card through the device layer's access
// hook (emu_access.cpp), which finds the card by the window an address lies
// in.
#pragma once

#include <string>

class Node;
struct EmuCard;

// The sysfs directory (below "/sys") of the card in device node tqslot<slot>;
// the sandbox script creates the attribute files there.
std::string emu_card_sysfs_dir(int slot);

// The card of the device node at path, opened on fd; attached on the first
// open. Null (errno set) when the node is not a sandbox node or its
// attribute files cannot be read.
EmuCard* emu_card_open(const char* path, int fd);
// One open fewer; the card stays attached.
void emu_card_close(EmuCard* card);

// The simulated card behind a card.
Node* emu_card_node(const EmuCard* card);
// The card attached to the device node at path; null when none is.
EmuCard* emu_card_find(const char* path);

// Stops and frees every card that no handle holds open; their windows, if
// still mapped, fault from then on like any access to an empty file.
void emu_cards_release_idle();

// The window of an emulated card that address lies in.
struct EmuWindow {
    EmuCard* card = nullptr;        // null: no window of an emulated card
    unsigned bar = 0;               // 0 (BAR01), 2 or 4
    unsigned long long offset = 0;  // offset of address in the window
    unsigned long long length = 0;  // window length
};
EmuWindow emu_card_window(const void* address);
