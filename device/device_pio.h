// What the two forms of host PIO lists share: the card log the reports go
// to, the verdict a failed check clears, and the accesses themselves, so
// that one access reads and writes alike in either form.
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
    unsigned long long mismatches = 0;

    // A list's first few mismatches are reported in full: enough to show
    // whether a looped check fails alike on every pass or drifts, while a
    // list that loops millions of times over a failing read still leaves a
    // log one can read. The others are only counted.
    static constexpr unsigned long long MISMATCHES_SHOWN = 10;

    // A check failed: the list's result and the test's PIO verdict.
    void fail();
    // A check found a value other than the one expected: it fails, and
    // whether its report is one of those written in full.
    bool mismatch_shown();
    // After the list: the line that counts the mismatches not shown.
    void report_unshown_mismatches();
    // A line or entry that cannot be executed, where its place in the list:
    // reported once per test ("HOST <list> <what>", at where's line), and
    // the check fails.
    void malformed(const YamlNode& where, const std::string& what);

    // One access of size bytes at address through window (BAR01 card
    // memory, BAR2 or BAR4 registers); false, touching nothing, when the
    // window cannot reach it. A read fills the whole word, zero above size.
    bool write(unsigned window, unsigned long long address, unsigned long long value, unsigned size);
    bool read(unsigned window, unsigned long long address, unsigned size, unsigned long long* value);
};

// Whether value is a number of size bytes (1, 2, 4 or 8).
bool fits_unit(unsigned long long value, unsigned size);

unsigned char exec_pio_text(PioContext& pio, const YamlNode& list, FILE* trace);
unsigned char exec_pio_map(PioContext& pio, const YamlNode& list);
