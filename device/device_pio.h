// What the two forms of host PIO lists share: the card log the reports go
// to, and the verdict a failed check clears.
#pragma once

#include <cstdio>
#include <string>

class Device;
class Node;
class YamlNode;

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
    // A line or entry that cannot be executed, where its place in the list:
    // reported once per test ("HOST <list> <what>", at where's line), and
    // the check fails.
    void malformed(const YamlNode& where, const std::string& what);
};

unsigned char exec_pio_text(PioContext& pio, const YamlNode& list, FILE* trace);
unsigned char exec_pio_map(PioContext& pio, const YamlNode& list);
