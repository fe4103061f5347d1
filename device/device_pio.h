// What the two forms of host PIO lists share: the card log the reports go
// to, and the verdict a failed check clears.
#pragma once

#include <cstdio>
#include <string>

class Device;
class Node;
class YamlNode;
struct ValueRule;

struct PioContext {
    Device& dev;
    Node* model;
    int slot;
    unsigned page_mode;       // of every BAR01 access
    FILE* log;                // the card log; null: reports are dropped
    bool quiet_passes;        // error-information mode ES: passed checks are not reported
    const char* list_key;     // "UIO" or "UIO_EXT", for the messages
    unsigned char result = 1;

    // A check failed: the list's result and the test's PIO verdict.
    void fail();
    // A line or entry that cannot be executed: reported, failed, skipped.
    void malformed(const std::string& what);
    // Whether text, the value under key of an entry ("entry 0 addr"), is a
    // value of the kind rule describes; if not, it is reported as the values
    // of FT files are and the check fails.
    bool well_formed(const std::string& text, const ValueRule& rule, const std::string& key);
};

unsigned char exec_pio_text(PioContext& pio, const YamlNode& list, FILE* trace);
unsigned char exec_pio_map(PioContext& pio, const YamlNode& list);

// Value of a hexadecimal text of one 64-bit word ("_" ignored, "0x"
// allowed); false when it is no such text.
bool pio_hex(const std::string& text, unsigned long long* value);
