// Host PIO lists in map form: each entry a run of units at consecutive
// addresses, cut from its "data" texts, written, read and compared, or
// applied to card memory as locked read-modify-writes.
#include <cstdio>
#include <string>

#include "device/device.h"
#include "device/device_pio.h"
#include "kisim/ki_util.h"
#include "monitor/ft_message_text.h"
#include "monitor/ft_mon.h"
#include "monitor/ft_run_common.h"
#include "monitor/ft_util.h"
#include "monitor/ft_value_text.h"
#include "monitor/ft_yaml.h"

namespace {

// A key that is present but holds a list or a map counts as absent here: the fallback is taken
// without a report.
std::string scalar_or(const YamlNode& entry, const char* key, const std::string& fallback)
{
    const YamlNode* v = entry.find(key);
    return v && v->is_scalar() ? v->str() : fallback;
}

// Element e of the list under key ("data", "expd", "comp") of entry i, its
// digits; false after the report when it is no data text. An absent "expd"
// or "comp" element is empty; a data element is never.
bool read_element(PioContext& pio, const YamlNode* list, const char* key, size_t i, size_t e, std::string& digits)
{
    // Cleared before the checks, so the early return for an absent "expd" or "comp" element leaves
    // an empty text, which the caller and unit_value take as "nothing given".
    digits.clear();
    // Null when the list is absent, is no sequence or has no element e, so an "expd" list shorter
    // than "data" is accepted and the later elements count as having none.
    const YamlNode* item = list != nullptr && list->is_sequence() && e < list->size() ? &(*list)[e] : nullptr;
    const std::string place = "entry " + std::to_string(i) + " " + key;
    if (item == nullptr || !item->is_scalar()) {
        // Wrapped in a string_view so that the characters are compared; two char pointers would be
        // compared by address.
        if (std::string_view(key) != "data")
            return true;
        pio.malformed(item != nullptr ? *item : *list, place + ": element " + std::to_string(e) + " is no text");
        return false;
    }
    const std::string text = item->str();
    // The digits are kept as text, since one element may hold several units and so be longer than
    // a word; unit_value cuts the numbers out later.
    ValueReading r = read_value(text, VALUE_DIGITS);
    if (!r) {
        pio.malformed(*item, refused_value(place, text, r.reason));
        return false;
    }
    digits = std::move(r.digits);
    return true;
}

// The scalar under key (fallback when absent) as a number of one word;
// false after the report.
bool entry_value(PioContext& pio, const YamlNode& entry, size_t i, const char* key, const char* fallback,
                 unsigned long long* value)
{
    const YamlNode* node = entry.find(key);
    const std::string text = node != nullptr && node->is_scalar() ? node->str() : fallback;
    const ValueReading r = read_value(text, VALUE_NUMBER);
    if (!r) {
        // The report points at the value itself where there is one, and at the whole entry where
        // the key is absent.
        pio.malformed(node != nullptr ? *node : entry,
                      refused_value("entry " + std::to_string(i) + " " + key, text, r.reason));
        return false;
    }
    *value = r.word;
    return true;
}

// The unit at digit position pos of digits, units of width digits; false
// when digits holds no such unit (an "expd" or "comp" element shorter than
// its data element). An absent element gives 0.
bool unit_value(const std::string& digits, size_t pos, size_t width, unsigned long long* value)
{
    *value = 0;
    // Empty is tested before the position: an empty text would otherwise fail at position 0, and
    // an entry without "expd" or "comp" could not run.
    if (digits.empty())
        return true;
    // Past the end there is no unit. A tail shorter than width does pass, because substr stops at
    // the end: of "123" cut in twos, position 0 gives "12" and position 2 gives "3".
    if (pos >= digits.size())
        return false;
    *value = digits_value(std::string_view(digits).substr(pos, width));
    return true;
}

void append_word(std::string& text, unsigned long long value)
{
    // A blank, 16 digits, a blank and the ending zero take 19 bytes.
    char word[24];
    std::snprintf(word, sizeof word, " %016llx ", value);
    text += word;
}

// The window of a "bar" number: 1 card memory, 2 and 4 registers.
unsigned map_window(int bar)
{
    // For registers the bar number is itself used as the window number, which holds as long as
    // BAR2 and BAR4 have the values 2 and 4.
    return bar == 1 ? BAR01 : unsigned(bar);
}

// FAD, SWP and CAS must stay together and in this order: exec_pio_map subtracts FAD from the
// operation to index its tables of atomic operations and trace formats.
enum class MapOp { WRITE, READ, FAD, SWP, CAS };

// The name must match exactly, in lower case; for any other name *op keeps its value and the
// caller reports the entry.
bool op_of(const std::string& name, MapOp* op)
{
    static const struct { const char* name; MapOp op; } OPS[] = {
        {"write", MapOp::WRITE}, {"read", MapOp::READ}, {"fad", MapOp::FAD}, {"swp", MapOp::SWP}, {"cas", MapOp::CAS}};
    for (const auto& o : OPS)
        if (name == o.name) {
            *op = o.op;
            return true;
        }
    return false;
}

}  // namespace

// Runs the entries in order. A malformed entry is reported and passed over and the next one still
// runs, so the return value speaks for the whole list and not for its last entry.
unsigned char exec_pio_map(PioContext& pio, const YamlNode& list)
{
    Device& dev = pio.dev;
    Util* util = dev.monitor->util;
    // An entry without "expd" is judged against the value last set in the
    // list.
    unsigned long long expected = 0;
    for (size_t i = 0; i < list.size(); ++i) {
        const YamlNode& entry = list[i];
        // The checks below lean on this one: entry["data"] is later taken by reference and walked
        // as a sequence without another test.
        if (!entry.is_map() || !entry.has("addr") || !entry.has("data") || !entry["data"].is_sequence()) {
            pio.malformed(entry, "entry " + std::to_string(i) + " needs \"addr\" and a \"data\" list");
            continue;
        }
        unsigned long long start = 0;
        unsigned long long bar_number = 0;
        unsigned long long byte = 0;
        // The chain stops at the first bad field, so an entry with several gets one report. Left
        // out, "bar" means card memory and "byte" means units of 8 bytes.
        if (!entry_value(pio, entry, i, "addr", "", &start) || !entry_value(pio, entry, i, "bar", "1", &bar_number) ||
            !entry_value(pio, entry, i, "byte", "8", &byte))
            continue;
        const std::string operation = scalar_or(entry, "operation", "write");
        const std::string endian = scalar_or(entry, "endian", "big");
        MapOp op = MapOp::WRITE;
        if (!op_of(operation, &op)) {
            pio.malformed(entry, "entry " + std::to_string(i) + ": operation \"" + message_text(operation) +
                                     "\" is none of write, read, fad, swp, cas");
            continue;
        }
        if (endian != "little" && endian != "big") {
            pio.malformed(entry, "entry " + std::to_string(i) + ": \"endian\" is \"" + message_text(endian) +
                                     "\", not little or big");
            continue;
        }
        const bool little = endian == "little";
        // The windows are numbered alike in decimal and hexadecimal.
        if (bar_number != 1 && bar_number != 2 && bar_number != 4) {
            pio.malformed(entry, "entry " + std::to_string(i) + ": \"bar\" must be 1, 2 or 4");
            continue;
        }
        const int bar = int(bar_number);
        const unsigned window = map_window(bar);
        if (byte != 1 && byte != 2 && byte != 4 && byte != 8) {
            pio.malformed(entry, "entry " + std::to_string(i) + ": \"byte\" must be 1, 2, 4 or 8");
            continue;
        }
        // Every access of the entry moves one unit of "byte" bytes. The
        // read-modify-writes are locked operations on card memory, which
        // the card does 4 or 8 bytes wide.
        const unsigned unit = unsigned(byte);
        const bool atomic = op == MapOp::FAD || op == MapOp::SWP || op == MapOp::CAS;
        if (atomic && bar != 1) {
            pio.malformed(entry, "entry " + std::to_string(i) + ": " + operation +
                                     " works on card memory (bar 1) only, not on bar " + std::to_string(bar));
            continue;
        }
        if (atomic && unit != 4 && unit != 8) {
            pio.malformed(entry, "entry " + std::to_string(i) + ": " + operation +
                                     " works on units of 4 or 8 bytes, not " + std::to_string(unit));
            continue;
        }
        // Two hexadecimal digits a byte: units of 4 bytes are cut 8 digits at a time.
        const size_t digits = size_t(unit) * 2;
        const YamlNode& data = entry["data"];
        const YamlNode* expd = entry.find("expd");
        const YamlNode* comp = entry.find("comp");
        // Set once per entry and carried across its elements, so they lie back to back: with
        // "byte" 4, a first element of 16 digits fills start and start + 4, and the second element
        // begins at start + 8.
        unsigned long long address = start;
        for (size_t e = 0; e < data.size(); ++e) {
            bool passed = true;
            std::string actual_text;
            std::string expected_text;
            std::string d;
            std::string x;
            std::string k;
            // The lists are paired by index: element e of "expd" and of "comp" belongs to element
            // e of "data".
            if (!read_element(pio, &data, "data", i, e, d) || !read_element(pio, expd, "expd", i, e, x) ||
                !read_element(pio, comp, "comp", i, e, k))
                continue;
            size_t pos = 0;
            do {
                unsigned long long value = 0;
                unsigned long long compare = 0;
                // A given "expd" unit overwrites expected, which is declared outside the loops and
                // so carries over to later units, elements and entries. This happens for every
                // operation, even for a write, which compares nothing. Without a "comp" element,
                // compare stays 0.
                const char* bad = !unit_value(d, pos, digits, &value)                                ? "data"
                                  : expd && !x.empty() && !unit_value(x, pos, digits, &expected) ? "expd"
                                  : comp && !k.empty() && !unit_value(k, pos, digits, &compare)  ? "comp"
                                                                                                  : nullptr;
                if (bad != nullptr) {
                    // The unit's number within the element, counted from 0: with 8 digits a unit,
                    // position 16 is unit 2.
                    pio.malformed(data[e], "entry " + std::to_string(i) + ": element " + std::to_string(e) + " of \"" +
                                               bad + "\" has no number for unit " + std::to_string(pos / digits));
                    passed = false;
                    break;
                }
                // Only the data unit is turned round, within its own size; "expd" and "comp" units
                // are used as written. For a read the data unit is the value expected, so the turn
                // applies to the comparison.
                if (little)
                    value = reverse_endian(value, int(unit));
                unsigned long long actual = 0;
                bool reached = true;
                switch (op) {
                case MapOp::WRITE:
                    // Traced before the access, so a write that the window cannot reach leaves its
                    // trace line too. A read is traced afterwards, as the line shows the value
                    // read.
                    util->output_mes("PIO_W: bar:%d addr:%016llx, data:%016llx, size:%u\n", bar, address, value, unit);
                    reached = pio.write(window, address, value, unit);
                    break;
                case MapOp::READ:
                    reached = pio.read(window, address, unit, &actual);
                    // Leaves the switch alone; the test of reached below reports the address and
                    // ends the element.
                    if (!reached)
                        break;
                    util->output_mes("PIO_R: bar:%d addr:%016llx, data:%016llx, size:%u\n", bar, address, actual, unit);
                    append_word(actual_text, actual);
                    // A read is judged against its "data", not against expected.
                    append_word(expected_text, value);
                    passed = passed && actual == value;
                    break;
                case MapOp::FAD:
                case MapOp::SWP:
                case MapOp::CAS: {
                    static const PioAtomicOp ATOMIC[] = {PioAtomicOp::FETCH_ADD, PioAtomicOp::SWAP,
                                                         PioAtomicOp::COMPARE_SWAP};
                    static const char* const TRACE[] = {
                        "PIO_FAD: bar:%d addr:%016llx, data:%016llx, expd:%016llx, size:%u byte:%u \n",
                        "PIO_SWP: bar:%d addr:%016llx, data:%016llx, expd:%016llx, size:%u byte:%u \n",
                        "PIO_CAS: bar:%d addr:%016llx, data:%016llx, expd:%016llx, size:%u byte:%u \n"};
                    const int which = int(op) - int(MapOp::FAD);
                    util->output_mes(TRACE[which], bar, address, value, expected, unit, unit);
                    // A refused operation is reported here and not through reached. The break
                    // below leaves just the switch, so the element's remaining units are still
                    // tried at their own addresses.
                    if (!dev.pio_atomic(pio.slot, address, ATOMIC[which], unit, value, compare, &actual)) {
                        char what[96];
                        std::snprintf(what, sizeof what, "%s at %016llx: outside the card window or not aligned",
                                      operation.c_str(), address);
                        pio.malformed(entry, what);
                        passed = false;
                        break;
                    }
                    append_word(actual_text, actual);
                    append_word(expected_text, expected);
                    passed = passed && actual == expected;
                    break;
                }
                }
                // An address the window cannot reach fails the test, never
                // the run: the element stops there.
                if (!reached) {
                    pio.malformed(entry, "entry " + std::to_string(i) + ": " +
                                             dev.outside_window_text(window, address, unit));
                    passed = false;
                    break;
                }
                // The two advance in step, the address by bytes and the position by digits;
                // changing one alone would pair data with the wrong address.
                address += unit;
                pos += digits;
            } while (pos < d.size());

            // A write has nothing to compare, and its failures were already reported through
            // malformed.
            if (op == MapOp::WRITE)
                continue;
            // mismatch_shown must be called for a failed element even when there is no log, since
            // it also fails the check and counts the mismatch. It is called once per element,
            // however many of its units differ.
            const bool shown = passed ? !pio.quiet_passes : pio.mismatch_shown();
            if (!shown || !pio.log)
                continue;
            // The address printed is the entry's start, also for its second and later elements.
            output_res(pio.log, "UIO BAR(%02d)  :  ADDERSS %016llx\n", bar, start);
            output_res(pio.log, passed ? "  ACTUAL     : %s\n" : "  ACTUAL     : %s  BAD\n", actual_text.c_str());
            output_res(pio.log, "  EXPECT     : %s\n", expected_text.c_str());
            output_res(pio.log, "\n");
        }
    }
    return pio.result;
}
