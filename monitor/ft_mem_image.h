// The units of one memory-image entry of a test document: which value goes
// to which address, as a pure function of the entry, so tables can check
// the bytes without a card.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "monitor/ft_value_text.h"

class YamlNode;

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
    std::vector<std::string> data;      // the digits of each data text, keywords resolved
};

// A text of an entry that is no value: where it stands, its key ("addr",
// "size", "byte", "incmode", "jidr", "data"), the text and why.
struct ImageRefusal {
    const YamlNode* where = nullptr;
    std::string key;
    std::string text;
    std::string reason;
};

// The address of an entry, "<" and ">" around it marking a repeating entry
// (blanks and "_" are ignored around them as inside).
ValueReading read_image_address(const std::string& text, bool& repeating);

// Reads the keys of one entry into e, each text read once as the value it
// is, the keywords of the data texts standing for numbers (without numbers
// their digits read as 0: how many units a text gives does not depend on
// them); false with why when a text is no value. endian carries the
// "endian" text from entry to entry of one list (an entry without a scalar
// "endian" keeps it). A YamlError names a missing key.
bool read_image_entry(const YamlNode& entry, std::string& endian, const KeywordNumbers* numbers, ImageEntry& e,
                      ImageRefusal& why);

// Why a unit width ("byte") is none an image takes; empty for 1, 2, 4, 8.
std::string image_width_problem(unsigned byte);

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

class FT_Monitor;

// Why the memory an entry names cannot be reached, said alike where the
// entry is loaded into a model or the card and where it is compared, so
// that each such refusal is said once per test however many cores and
// models meet it.
std::string atb_miss_reason(unsigned long long exception);
std::string dmaatb_miss_reason(unsigned long long jid, unsigned long long address, unsigned long long exception);
// single_core_para: each core's copy of the image lies 256 MiB x its number
// higher, as the single-core parallel run places it.
std::string past_card_memory_reason(unsigned long long memory_end, bool single_core_para);

// Refuses the entry of an image list (place: "<area> entry <n>") for the
// test at its address: "<place> addr "<text>": <reason>".
void refuse_image_address(FT_Monitor& monitor, const YamlNode& entry, const std::string& place,
                          const std::string& reason);

// Word i of a core's program ("L_TQMEM_INST"), item its text, the keywords
// standing for numbers; a text that is no program word is refused for the
// test (the reading says why). A YamlError for an item that is no text.
ValueReading read_program_word(FT_Monitor& monitor, const YamlNode& item, size_t i, const KeywordNumbers& numbers);
