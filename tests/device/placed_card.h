// Test support: a card model without threads whose register records lie in
// window buffers of our own, so a test can place words at window offsets.
#pragma once

#include <sys/mman.h>

#include "kisim/ki_node.h"
#include "kisim/ki_types.h"

class PlacedCard {
public:
    PlacedCard()
    {
        bar2 = map(BAR2_SIZE);
        bar4 = map(BAR4_SIZE);
        node = new Node(MAX_CORES, "Exp", reinterpret_cast<unsigned long long>(bar2),
                        reinterpret_cast<unsigned long long>(bar4));
    }
    ~PlacedCard()
    {
        delete node;
        munmap(bar2, BAR2_SIZE);
        munmap(bar4, BAR4_SIZE);
    }
    PlacedCard(const PlacedCard&) = delete;
    PlacedCard& operator=(const PlacedCard&) = delete;

    // The 64-bit word at a window offset (bar 2 or 4).
    unsigned long long& word(unsigned bar, unsigned long long offset)
    {
        return *reinterpret_cast<unsigned long long*>((bar == 2 ? bar2 : bar4) + offset);
    }

    unsigned char* bar2;
    unsigned char* bar4;
    Node* node;

private:
    static unsigned char* map(unsigned long long length)
    {
        return static_cast<unsigned char*>(
            mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    }
};
