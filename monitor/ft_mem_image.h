// The units of one memory-image entry of a test document: which value goes
// to which address, as a pure function of the entry, so tables can check
// the bytes without a card.
#pragma once

#include <functional>
#include <string>
#include <vector>

class YamlNode;
struct ValueRule;

struct ImageEntry {
    unsigned long long address = 0;     // before any translation
    bool repeating = false;             // "addr" written between "<" and ">"
    unsigned long long size = 0;        // total bytes of a repeating entry
    unsigned byte = 0;                  // "byte": 1, 2, 4 or 8
    bool little = false;                // "endian" "little": written byte by byte
    unsigned long long step = 0;        // "incmode"
    bool decrement = false;             // "incmode" with a leading "-"
    bool random = false;
    unsigned long long jidr = 0;
    std::vector<std::string> data;      // cleaned texts: digits only
};

// Whether the text under key (the entry's "addr", "size", "byte",
// "incmode", "jidr", or "data" for a data text) is a value of the kind rule
// describes; false stops the entry (the callee has said why).
using ImageValueCheck = std::function<bool(const std::string& text, const ValueRule& rule, const char* key)>;

// Reads the keys of one entry into e, each text checked before it is
// read; false when check refused one. endian carries the "endian" text
// from entry to entry of one list (an entry without a scalar "endian" keeps
// it). The data texts are returned as written; a YamlError names a missing
// key.
bool read_image_entry(const YamlNode& entry, std::string& endian, const ImageValueCheck& check, ImageEntry& e);

// The cleaned data text: "_" and blanks removed, the comparator after ";"
// dropped. A leading "0x" stays until the value keywords are resolved.
std::string clean_image_text(std::string text);

class Node;
class Util;
// Cleans the entry's data texts and replaces their value keywords for core
// (keywords that name cards and cores are read through ref, the card's
// "Ref" model), as they are written; false after a reported keyword error,
// whose line names place.
bool resolve_image_data(Util& util, ImageEntry& e, Node* ref, int core, const std::string& place);

// The number of bytes the entry writes: "size" for a repeating entry, its
// units' widths for a plain one; 0 for a width other than 1, 2, 4, 8.
unsigned long long image_extent(const ImageEntry& e);

// Whether [address, address + bytes) lies below limit.
inline bool image_fits(unsigned long long address, unsigned long long bytes, unsigned long long limit)
{
    return address <= limit && bytes <= limit - address;
}

// Calls write(address, unit, width) for every unit of the entry in order.
// A malformed entry (a width other than 1, 2, 4, 8; an empty data text; a
// repeating entry with size 0, a size that is not a multiple of the width
// or more than one data text) writes nothing: the result is false and
// problem says why. write returning false stops the entry (result false).
bool expand_image(const ImageEntry& e, const std::function<bool(unsigned long long, unsigned long long, unsigned)>& write,
                  std::string& problem);

class Device;
// One unit into the card memory of card through the card-memory window;
// false, with problem saying why, when the window cannot reach it.
bool image_write_to_card(Device* device, unsigned long long address, unsigned long long unit, int card,
                         unsigned width, unsigned page_mode, std::string& problem);
