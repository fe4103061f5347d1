// The card memory that a test's expected images read back, and the fill
// that makes it, before the test loads, read as memory never written: a
// card keeps its memory from test to test, and an expected image whose data
// stops short of its size, or a word the test's program should have
// written, must not find what a test before left there.
#pragma once

#include <functional>
#include <string>

class FT_Monitor;
class Node;
class YamlNode;

// The card address of an expected image's area of core: an "L_TQMEM"
// address (section) goes through the model core's ATB (*exception: its
// exception word, 0 when it translates); in the single-core parallel run
// every core's copy lies 256 MiB x its number higher.
unsigned long long expected_area_address(const FT_Monitor& monitor, Node* model, const std::string& section,
                                         unsigned long long address, int core, unsigned long long* exception);

// An area of card memory: [address, address + size).
struct CardArea {
    unsigned long long address = 0;
    unsigned long long size = 0;
};

// The card area that the read-back after the run reads for an expected
// image entry of core (section "P_TQMEM" or "L_TQMEM"), at its card address
// as expected_area_address gives it. False for an entry whose area the
// comparison refuses - an address or size that is no number, a size of 0,
// an address the ATB does not translate, an area past the card's memory -
// so that nothing refused is read back or filled, however large its size.
bool expected_card_area(const FT_Monitor& monitor, Node* model, const std::string& section, const YamlNode& entry,
                        int core, CardArea& area);

// One store of width (1 or 8) bytes of value at a card address; false when
// it could not be made.
using CardStore = std::function<bool(unsigned long long address, unsigned long long value, unsigned width)>;

// Stores bytes 01, as card memory never written holds them, with store over
// every area of the model's card that the read-back after the run reads:
// each "P_TQMEM" "EXPD" entry of the node section (at every test core's
// place in the single-core parallel run) and each "L_TQMEM" "EXPD" entry of
// every test core's section, at the card addresses that the model's tables
// give. An entry that the comparison refuses (expected_card_area) is left
// out, so the cost stays that of the areas read back. Aligned words of 8
// bytes, single bytes at the ends of an area. False when a store failed.
bool fill_expected_areas(const FT_Monitor& monitor, Node* model, const YamlNode& node_section, const CardStore& store);
