// Where a register named in a "CORE_SVR" or "NODE_SVR" section of a test
// document lives: its record and word, whether INIT values pass through its
// writable-bit mask, and the numbered registers checked against the
// registers that exist. Pure functions of the name.
//
// A name is exactly one of the card's register names (the register table of
// device/device_register_families.h): its stem, then its numbers in decimal
// with the digits the card's name gives them ("SR05", "VR03_017",
// "P_CR0033"), or those of its other spelling where the card spells a name
// two ways ("CPMMR05" and "CPMMR5"). The comparison looks registers up by
// these names, so "SR5", "SRO5", "SR05X" or "sr05" name no register.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "kisim/ki_types.h"

enum class CoreRecord { UserPre, UserNonpre, SystemProtectPre, SystemProtectNonpre };

enum class CoreSlotKind {
    None,               // no register of the core: the name, or its number beyond those that exist
    Word,               // a word of a core record
    PswCompareMask,     // Core fields
    ExsCompareMask,
    ExsPreset,
    MaskElement,        // element `element` of mask register `vm`
};

struct CoreSlot {
    CoreSlotKind kind = CoreSlotKind::None;
    CoreRecord record = CoreRecord::UserPre;
    size_t word = 0;            // word index in the record
    size_t mask_word = 0;       // word of the mask image that applies in INIT
    bool masked = false;
    bool also_tmp_ice = false;  // ICE is stored into TMP_ICE as well
    int vm = 0;
    int element = 0;
};

// The slot of word k (0-based) of a core register entry; value is the word
// (EXSRAR values into the default host page are stored unmasked).
CoreSlot core_slot(const std::string& name, int k, data_t value);

enum class NodeSlotKind {
    None,                   // no register of the card
    Word,                   // a word of system_common_reg_nonpre_t
    CommunicationRegister,  // number
    DmaatbJid,              // number
    IntvecMask,
    PciatbControl,
};

struct NodeSlot {
    NodeSlotKind kind = NodeSlotKind::None;
    size_t word = 0;
    size_t mask_word = 0;
    bool masked = false;
    int number = 0;
};

// Card registers other than the DMA entries.
NodeSlot node_slot(const std::string& name);

// The plain-store word of communication register n in the BAR4 card record,
// which is marked together with the register.
constexpr size_t CR_WINDOW_MARK_OFFSET = 0x80000;

// None: the name is no DMA entry; Bad: a DMA entry that names no engine or
// descriptor of the card.
enum class DmaKind { None, Bad, UserDescriptor, UserControl, UserJid, PrivDescriptor, PrivControl };

struct DmaEntry {
    DmaKind kind = DmaKind::None;
    int channel = 0;
    int descriptor = 0;
    std::vector<int> cores;     // user engines: the cores whose engines the entry fills
    std::string problem;        // why a Bad entry is refused
};

// The DMA entries of a card section: "P_DMA_DSCR_<ddd>", "P_DMA_CTL",
// "DMA_DSCR_<k><cc>_<ddd>", "DMA_CTL_<k><cc>" and "DMA_JIDR_<k><cc>", the
// channel letter k "H" (0) or "E" (1), the core cc two digits or "$x$" for
// every core of the run. cores: the card's cores of the run; core_count:
// the cores of the card.
DmaEntry dma_entry(const std::string& name, const std::vector<int>& cores, int core_count);
