// The test monitor, one object per process.
//
// Only the members that the support library reads or writes are here yet:
// the mode word, the cards and cores of the document being run with their
// logical node numbers, the BAR map tables and the models of each card.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

class Node;
class Util;

constexpr int MAX_CARDS = 8;
constexpr int MAX_CARD_CORES = 18;

// Bits of the mode word that the support library looks at.
constexpr int MODE_BIT_HUGE_PAGES = 13;       // cleared when huge pages turn out unavailable
constexpr int MODE_BIT_ERR_INFO_EN = 30;        // do not report failing register blocks
constexpr int MODE_BIT_ERR_INFO_ET = 31;        // report passing register blocks too
constexpr int MODE_BIT_ORDINARY_PAGES = 48;     // large host pages are unavailable
constexpr int MODE_BIT_VERBOSE = 50;

inline constexpr unsigned long long mode_bit(int b)
{
    return 1ull << b;
}

class FT_Monitor {
public:
    FT_Monitor();
    ~FT_Monitor();
    FT_Monitor(const FT_Monitor&) = delete;
    FT_Monitor& operator=(const FT_Monitor&) = delete;

    // Card number -> core numbers of the document being run, ascending cards.
    std::map<int, std::vector<int>> test_cores;
    unsigned long long mode = mode_bit(28);
    // Per card: the BAR map of the card maker's preprocessing.
    std::string bar01_size[MAX_CARDS];
    std::string slot_num[MAX_CARDS];
    unsigned long long bar[MAX_CARDS][6] = {};
    Util* util = nullptr;
    // Per card: the expected state ("Ref"), the state loaded and read back
    // ("Imp") and the control model ("Cnt").
    Node* ref_node[MAX_CARDS] = {};
    Node* imp_node[MAX_CARDS] = {};
    Node* cnt_node[MAX_CARDS] = {};
    // Per card: its logical node number in the document being run.
    unsigned logical_node[MAX_CARDS] = {};
    // 1 while the document being run supplies its own PCIATB.
    uint32_t pciatb_loaded = 0;
    // Per card and core: 1 once the core has been seen stopped in the run.
    uint32_t stopped[MAX_CARDS][MAX_CARD_CORES] = {};
};
