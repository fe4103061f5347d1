// The keys that each level of a test document and of a translation-table
// file accepts: one table, read by the key check before a test runs and by
// the test that holds the guide's key reference to it.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

enum class KeyLevel {
    Document,           // a test document's top level
    Scenario,           // "SCENARIO"
    Host,               // "HOST"
    PioEntry,           // an entry of "UIO_EXT"
    Node,               // a logical card, "L_NODE<n>"
    Core,               // "L_CORE<n>", "P_CORE<n>"
    Registers,          // "NODE_SVR", "CORE_SVR"
    MemoryImages,       // "P_TQMEM", "L_TQMEM", "L_GXMEM"
    MemoryEntry,        // an entry of a memory image list
    AtbFile,            // an ATB_FILE or DMAATB_FILE file
    AtbDirectory,       // a directory of such a file
    PageEntries,        // "PSPT"
    PciatbFile,         // a PCIATB_FILE file
};

enum class KeyForm {
    Exact,          // the name itself
    Numbered,       // the name's text before "<n>", then 0..highest written as "%d"
    HexNumber,      // a number as a table file's values are written: a directory or entry
};

struct KnownKey {
    std::string_view name;              // as the guide writes it: "EXPD", "L_CORE<n>", "<directory>"
    KeyForm form = KeyForm::Exact;
    int highest = 0;                    // Numbered: the highest number
    std::optional<KeyLevel> holds;      // the level of the keys of its value; none: not walked
    bool list = false;                  // the value is a list of maps of that level
};

struct KeyLevelKeys {
    KeyLevel level;
    std::string_view name;              // "test document", "SCENARIO", ...
    std::span<const KnownKey> keys;
};

// Every level, in the order of the guide's key reference.
std::span<const KeyLevelKeys> known_key_levels();

const KeyLevelKeys& known_keys_of(KeyLevel level);

// The entry of the table that key is written by at level; null when none.
const KnownKey* find_known_key(KeyLevel level, std::string_view key);

// For a key that level does not know, what was likely meant: `did you mean
// "EXPD"?` for a close known key, the range of a numbered one whose number
// is out of it; empty when nothing is close.
std::string known_key_hint(KeyLevel level, std::string_view key);
