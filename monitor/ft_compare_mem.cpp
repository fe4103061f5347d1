// Comparison of memory images: card memory ("L_TQMEM" through the core's
// ATB, "P_TQMEM" physical) and host memory ("L_GXMEM" through the DMAATB),
// in lines of four 64-bit words.
#include <algorithm>
#include <cstdio>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "kisim/ki_host_mem.h"
#include "kisim/ki_mem.h"
#include "kisim/ki_node.h"
#include "kisim/ki_util.h"
#include "monitor/ft_compare_common.h"
#include "monitor/ft_mem_image.h"
#include "monitor/ft_mon.h"
#include "monitor/ft_run_common.h"
#include "monitor/ft_section.h"
#include "monitor/ft_util.h"

namespace {

const char* const DEFAULT_COMPARATOR = "==,ufix,8B";

enum class Area { LogicalCard, PhysicalCard, Host };

// The bytes that an "EXPD" entry's own data gives from its address on (at
// most size of them), as the loader writes them into the expected model.
// Not known for an entry whose data the loader cannot write (no data, an
// empty text): that test has failed already.
struct GivenData {
    bool known = false;
    std::vector<unsigned char> bytes;
};

// What one "EXPD" entry asks for.
struct MemEntry {
    ImageEntry image;
    unsigned long long written_address = 0;   // "addr" as written
    unsigned long long size = 0;
    unsigned unit = 0;                         // "byte"
    bool little = false;
    unsigned char jid = 0;
    GivenData given;
    bool refused = false;                      // not compared: why is said already
};

// The given data of an entry, and how many bytes its data gives in all;
// problem says why an entry has none that the loader can write.
GivenData data_given(const ImageEntry& e, unsigned long long size, unsigned long long& all, std::string& problem)
{
    GivenData given;
    all = 0;
    // Units follow one another from the entry's address on.
    given.known = expand_image(
        e,
        [&](unsigned long long, unsigned long long unit, unsigned width) {
            for (unsigned b = 0; b < width && given.bytes.size() < size; ++b)
                given.bytes.push_back(static_cast<unsigned char>(unit >> (8 * b)));
            all += width;
            return true;
        },
        problem);
    return given;
}

// The entry read as the loader of the expected model reads it (endian
// carries from entry to entry as for the loader, the keywords stand for
// numbers); an entry that cannot be read is refused in the loader's words,
// so that it is said once.
MemEntry read_entry(FT_Monitor& m, const YamlNode& item, std::string& endian, const std::string& place,
                    const KeywordNumbers& numbers)
{
    MemEntry e;
    ImageEntry image;
    ImageRefusal why;
    try {
        if (!read_image_entry(item, endian, &numbers, image, why)) {
            refuse_in_test(m, *why.where, refused_value(place + " " + why.key, why.text, why.reason));
            e.refused = true;
            return e;
        }
    } catch (const YamlError& err) {
        refuse_in_test(m, err, place);
        e.refused = true;
        return e;
    }
    e.written_address = image.address;
    e.size = image.size;
    e.unit = image.byte;
    e.little = image.little;
    e.jid = static_cast<unsigned char>(image.jidr & 0xFF);
    e.image = std::move(image);
    // The width is the first thing the loader refuses, in these words.
    if (const std::string problem = image_width_problem(e.unit); !problem.empty()) {
        refuse_in_test(m, item, place + ": " + problem);
        e.refused = true;
    }
    return e;
}

// The data that the entry gives, once its area is known to be one that can
// be compared: a repeating entry gives as many bytes as its size, which is
// then bounded by the memory it covers. False when the data runs past the
// entry's size (refused).
bool take_given_data(FT_Monitor& m, const YamlNode& item, const std::string& place, MemEntry& e)
{
    unsigned long long all = 0;
    std::string problem;
    e.given = data_given(e.image, e.size, all, problem);
    // Words of data beyond the size would be loaded into the expected model
    // and never compared (the last word the size reaches is compared in the
    // bytes the size covers).
    const unsigned long long reached = e.size + (8 - e.size % 8) % 8;
    if (!e.image.repeating && e.given.known && all > reached) {
        refuse_in_test(m, item["data"],
                       format_text("%s data: the data gives 0x%llx bytes, past the words of its size 0x%llx",
                                   place.c_str(), all, e.size));
        return false;
    }
    return true;
}

// A word of card memory at address: 8 / unit units in address order, the
// lowest address most significant, each unit the little-endian value of its
// bytes. An 8-byte unit is the word itself, so no shift by 64 is made.
unsigned long long card_word(Node& model, unsigned long long address, unsigned unit)
{
    unsigned long long word = 0;
    for (unsigned k = 0; k < 8 / unit; ++k) {
        unsigned long long value = 0;
        enum_page_size_t page_size;
        if (model.mem->read(address + k * unit, &value, unit, MEM_DIRECT, &page_size, nullptr, nullptr) != 0)
            value = 0;
        word = unit == 8 ? value : (word << (8 * unit)) | value;
    }
    return word;
}

// Where byte k (0 to 7, address order) of a compared word stands: the word
// holds 8 / unit units, the lowest-addressed one most significant, each unit
// little-endian (card_word, and the host words alike).
unsigned byte_shift(unsigned unit, unsigned long long k)
{
    return static_cast<unsigned>(8 * ((8 / unit - 1 - k / unit) * unit + k % unit));
}

// The bits of the word's first count bytes (address order): the part of a
// last word that lies within the entry's size.
unsigned long long leading_bytes_mask(unsigned unit, unsigned long long count)
{
    unsigned long long mask = 0;
    for (unsigned long long k = 0; k < count && k < 8; ++k)
        mask |= 0xFFull << byte_shift(unit, k);
    return mask;
}

// The expected word at offset from of the entry, over the word that the
// expected model holds there: the bytes that the entry's own data gives, so
// that entries over the same memory are each compared with their own data;
// past them, in card memory, bytes as memory never written holds them.
unsigned long long own_expected_word(unsigned long long held, unsigned unit, const GivenData& given,
                                     unsigned long long from, bool card)
{
    if (!given.known)
        return held;
    unsigned long long word = held;
    for (unsigned k = 0; k < 8; ++k) {
        unsigned long long byte;
        if (from + k < given.bytes.size())
            byte = given.bytes[from + k];
        else if (card)
            byte = MEM_FILL_BYTE;
        else
            continue;
        const unsigned shift = byte_shift(unit, k);
        word = (word & ~(0xFFull << shift)) | (byte << shift);
    }
    return word;
}

// One byte of host memory through the model's DMAATB; false when the
// translation or the host access fails.
bool host_byte(Node& model, unsigned char jid, unsigned long long address, unsigned long long* byte,
               unsigned long long* exception)
{
    *exception = 0;
    unsigned type = 0;
    const unsigned long long host = model.addressTranslation(jid, address, true, exception, &type);
    if (*exception != 0)
        return false;
    data_t value = 0;
    *exception = host_mem_read(host, 1, &value);
    *byte = value & 0xFF;
    return *exception == 0;
}

// Whether every byte that the comparison of the entry reads (whole words
// from address) is host memory that the model's DMAATB translates; the
// first byte that is not, and its exception, otherwise.
bool host_area_reached(Node& model, const MemEntry& entry, unsigned long long address, unsigned long long* unreached,
                       unsigned long long* exception)
{
    const unsigned long long words = entry.size / 8 + (entry.size % 8 != 0);
    for (unsigned long long k = 0; k < 8 * words; ++k) {
        unsigned long long byte = 0;
        if (!host_byte(model, entry.jid, address + k, &byte, exception)) {
            *unreached = address + k;
            return false;
        }
    }
    return true;
}

}  // namespace

int FT_Monitor::compare_mem(Node* expected, Node* actual, const YamlNode& section, const std::string& kind,
                            std::ostringstream& report, int core)
{
    util->output_mes("-- %s(%s, tq%d:core%d) --\n", "compare_mem", kind.c_str(), static_cast<int>(actual->node_num),
                     core);
    if (!check2(section, kind.c_str(), "EXPD"))
        return 1;
    const YamlNode& entries = section[kind]["EXPD"];
    try {
        find_list_section(section[kind], "EXPD", kind + " EXPD");
    } catch (const YamlError& err) {
        // Reached on the serial run's comparison threads too: the entry
        // fails here, no YAML error leaves the thread.
        refuse_in_test(*this, err);
        return 0;
    }
    const Area area = kind == "L_TQMEM" ? Area::LogicalCard : kind == "P_TQMEM" ? Area::PhysicalCard : Area::Host;
    const bool only_failures = (mode & mode_bit(MODE_BIT_ERR_INFO_ES)) != 0;
    const bool nothing = (mode & mode_bit(MODE_BIT_ERR_INFO_EN)) != 0;
    int result = 1;

    std::string endian;     // carried from entry to entry, as the loader does
    const KeywordNumbers numbers = util->keyword_numbers(core);
    for (size_t n = 0; n < entries.size(); ++n) {
        const YamlNode& item = entries[n];
        const std::string place = kind + " entry " + std::to_string(n);
        MemEntry entry = read_entry(*this, item, endian, place, numbers);
        if (entry.refused) {
            result = 0;
            continue;
        }
        unsigned long long address = entry.written_address;
        if (area == Area::LogicalCard) {
            Core* translating = actual->core_at(static_cast<unsigned>(core));
            if (translating == nullptr) {
                refuse_in_test(*this, entries, format_text("L_TQMEM: the card has no core %d", core));
                result = 0;
                continue;
            }
            unsigned long long exception = 0;
            enum_page_size_t page_size;
            address = translating->addressTranslation(entry.written_address, false, &exception, &page_size);
            // An address the core's ATB does not translate fails the entry.
            if (exception != 0) {
                refuse_image_address(*this, item, place, atb_miss_reason(exception));
                result = 0;
                continue;
            }
        }
        const bool single_core_para = (mode & mode_bit(MODE_BIT_SINGLE_CORE_PARA)) != 0;
        if (single_core_para && expected->core_at(static_cast<unsigned>(core)))
            address += static_cast<unsigned long long>(expected->cores[core]->get_core_id()) << 28;
        // The area is compared word by word: one that cannot fit the card's
        // memory is refused, whatever its size says.
        const unsigned long long memory_end = actual->mem->access_limit();
        if (area != Area::Host && !image_fits(address, entry.size, memory_end)) {
            refuse_image_address(*this, item, place, past_card_memory_reason(memory_end, single_core_para));
            result = 0;
            continue;
        }
        // An expected host image that the DMAATB does not reach cannot be
        // judged: the entry fails.
        unsigned long long unreached = 0;
        unsigned long long host_exception = 0;
        if (area == Area::Host && !host_area_reached(*expected, entry, address, &unreached, &host_exception)) {
            refuse_image_address(*this, item, place, dmaatb_miss_reason(entry.jid, unreached, host_exception));
            result = 0;
            continue;
        }
        if (!take_given_data(*this, item, place, entry)) {
            result = 0;
            continue;
        }
        const GivenData& given = entry.given;
        // Card memory past what the data gives is expected as never written.
        const unsigned long long given_end =
            area != Area::Host && given.known ? given.bytes.size() : std::numeric_limits<unsigned long long>::max();

        std::string header;
        if (area == Area::LogicalCard)
            header = text_of("\n   TQ MEM DATA   : ADDRESS %llx (%llx)", entry.written_address, address);
        else if (area == Area::PhysicalCard)
            header = text_of("\n   TQ MEM DATA   : ADDRESS %llx", address);
        else
            header = text_of("\n   GX MEM DATA   : ADDRESS %llx", address);
        header += entry.little ? "  (Little Endian)\n" : "\n";

        const std::vector<std::string> comparators = util->make_comparator(item);
        std::string kept;
        bool any_kept = false;
        for (unsigned long long o = 0; o < entry.size; o += 32) {
            unsigned long long exp_words[4];
            unsigned long long act_words[4];
            char marks[4];
            int present = 0;
            bool line_failed = false;
            for (int j = 0; j < 4 && o + 8 * j < entry.size; ++j, ++present) {
                const unsigned long long at = address + o + 8 * j;
                unsigned long long e = 0;
                unsigned long long a = 0;
                if (area == Area::Host) {
                    for (unsigned k = 0; k < 8 / entry.unit; ++k)
                        for (int b = static_cast<int>(entry.unit) - 1; b >= 0; --b) {
                            const unsigned long long byte_address = at + k * entry.unit + b;
                            unsigned long long byte = 0;
                            unsigned long long exception = 0;
                            // Reached, as host_area_reached found.
                            if (!host_byte(*expected, entry.jid, byte_address, &byte, &exception))
                                byte = 0;
                            e = (e << 8) | byte;
                            if (!host_byte(*actual, entry.jid, byte_address, &byte, &exception))
                                byte = 0;
                            a = (a << 8) | byte;
                        }
                } else {
                    e = card_word(*expected, at, entry.unit);
                    a = card_word(*actual, at, entry.unit);
                }
                e = own_expected_word(e, entry.unit, given, o + 8 * j, area != Area::Host);
                // Only the bytes within the size were read back.
                if (o + 8 * j + 8 > entry.size) {
                    const unsigned long long keep = leading_bytes_mask(entry.unit, entry.size - (o + 8 * j));
                    e &= keep;
                    a &= keep;
                }
                const size_t p = static_cast<size_t>(o / 8 + j);
                const std::string& comparator = p < comparators.size() ? comparators[p] : DEFAULT_COMPARATOR;
                const bool pass = util->compare_by_comparator(e, a, comparator);
                if (!pass) {
                    result = 0;
                    line_failed = true;
                }
                marks[j] = pass ? ' ' : '*';
                exp_words[j] = entry.little ? reverse_endian(e, 8) : e;
                act_words[j] = entry.little ? reverse_endian(a, 8) : a;
            }
            std::string line = text_of("     ACTUAL(%04llx):", o);
            for (int j = 0; j < present; ++j)
                line += text_of(" %016llx", act_words[j]) + marks[j];
            line += line_failed ? "    BAD\n" : "\n";
            line += text_of("     EXPECT(%04llx):", o);
            for (int j = 0; j < present; ++j)
                line += text_of(" %016llx ", exp_words[j]);
            line += "\n";
            const unsigned long long line_end = std::min(o + 32, entry.size);
            if (given_end < line_end)
                line += format_text("     UNWRITTEN(%04llx-%04llx): no data given; expected as memory never "
                                    "written, bytes %02x\n",
                                    std::max(o, given_end), line_end - 1, static_cast<unsigned>(MEM_FILL_BYTE));
            line += "\n";
            if (only_failures ? line_failed : !nothing) {
                kept += line;
                any_kept = true;
            }
            if (o > ~0ull - 32)
                break;   // the size reaches the end of the address space
        }
        if (only_failures ? any_kept : !nothing)
            report << header << kept;
    }
    return result;
}
