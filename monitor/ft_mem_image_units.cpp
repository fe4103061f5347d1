/*
 * Turns one memory-image entry into unit writes in two steps. read_image_entry takes the YAML
 * texts into an ImageEntry and stops at the first one that is no value; expand_image then checks
 * that entry and hands each unit with its address to a callback, so nothing here touches a model
 * or a card itself. image_extent works out the byte count from the same fields without expanding,
 * so its unit width and rounding must stay in step with expand_image. The caller's endian text is
 * what passes from one entry to the next.
 */
#include <random>
#include <type_traits>

#include "monitor/ft_mem_image.h"
#include "monitor/ft_message_text.h"
#include "monitor/ft_value_text.h"
#include "monitor/ft_yaml.h"

ValueReading read_image_address(const std::string& text, bool& repeating)
{
    std::string address = text;
    std::erase_if(address, [](char c) { return c == '_' || c == ' '; });
    // The size test comes first because front() and back() of an empty string are undefined. "<
    // 1_000 >" becomes "<1000>", and "1000" is what gets read.
    repeating = address.size() >= 2 && address.front() == '<' && address.back() == '>';
    // Any other "<" or ">" is refused as the character it is.
    return read_value(repeating ? std::string_view(address).substr(1, address.size() - 2) : std::string_view(text),
                      VALUE_NUMBER);
}

bool read_image_entry(const YamlNode& entry, std::string& endian, const KeywordNumbers* numbers, ImageEntry& e,
                      ImageRefusal& why)
{
    // A caller may reuse e from entry to entry: without the reset, data texts would pile up and
    // decrement would stick.
    e = ImageEntry();
    // The reading of the text of node under key; false with why when it is
    // no value.
    const auto accepted = [&](const YamlNode& node, const char* key, const std::string& text, ValueReading r) {
        if (r)
            return true;
        why = ImageRefusal{&node, key, text, std::move(r.reason)};
        return false;
    };
    const auto number = [&](const YamlNode& node, const char* key, const std::string& text, auto& out) {
        ValueReading r = read_value(text, VALUE_NUMBER);
        out = static_cast<std::remove_reference_t<decltype(out)>>(r.word);
        return accepted(node, key, text, std::move(r));
    };
    const YamlNode& addr = entry["addr"];
    ValueReading address = read_image_address(addr.str(), e.repeating);
    // The word is taken before the reading is moved into accepted, which keeps only its reason.
    e.address = address.word;
    if (!accepted(addr, "addr", addr.str(), std::move(address)))
        return false;
    const YamlNode& size = entry["size"];
    const YamlNode& byte = entry["byte"];
    if (!number(size, "size", size.str(), e.size) || !number(byte, "byte", byte.str(), e.byte))
        return false;
    if (const YamlNode* inc = entry.find("incmode"); inc != nullptr && inc->is_scalar()) {
        std::string text = inc->str();
        if (!text.empty() && text[0] == '-') {
            // The sign is kept apart from the number: "-4" gives decrement with step 4.
            e.decrement = true;
            text.erase(0, 1);
        }
        if (!number(*inc, "incmode", text, e.step))
            return false;
    }
    if (const YamlNode* en = entry.find("endian"); en != nullptr && en->is_scalar()) {
        // A misspelt order would silently be read as big-endian.
        if (en->text() != "little" && en->text() != "big")
            throw YamlError(en->file(), en->line(),
                            "\"endian\" is \"" + message_text(en->str()) + "\", not little or big");
        // Stored in the caller's string so that later entries inherit it; an entry refused at an
        // earlier key leaves it as it was.
        endian = en->str();
    }
    e.little = endian == "little";
    e.random = entry.has("random");
    if (const YamlNode* j = entry.find("jidr"); j != nullptr && j->is_scalar() && !number(*j, "jidr", j->str(), e.jidr))
        return false;
    const YamlNode& data = entry["data"];
    const size_t texts = data.is_sequence() ? data.size() : 1;
    for (size_t i = 0; i < texts; ++i) {
        const YamlNode& item = data.is_sequence() ? data[i] : data;
        const std::string text = item.str();
        ValueReading r = read_value(text, VALUE_IMAGE_DATA, numbers);
        // The digits are moved out first, since accepted takes the rest of the reading; a refused
        // text therefore still leaves its digits in e.data.
        e.data.push_back(std::move(r.digits));
        if (!accepted(item, "data", text, std::move(r)))
            return false;
    }
    return true;
}

namespace {

bool valid_width(unsigned w)
{
    return w == 1 || w == 2 || w == 4 || w == 8;
}

}  // namespace

std::string image_width_problem(unsigned byte)
{
    return valid_width(byte) ? std::string() : "byte " + std::to_string(byte) + " is not 1, 2, 4 or 8";
}

unsigned long long image_extent(const ImageEntry& e)
{
    if (!valid_width(e.byte))
        return 0;
    if (e.repeating)
        return e.size;
    // Rounds each text up to whole units on its own: five digits at width 2 give (5 + 3) / 4 * 2 =
    // 4 bytes, two units.
    const unsigned long long w = e.little ? 1 : e.byte;
    unsigned long long bytes = 0;
    for (const std::string& text : e.data)
        bytes += (text.size() + 2 * w - 1) / (2 * w) * w;
    return bytes;
}

bool expand_image(const ImageEntry& e, const std::function<bool(unsigned long long, unsigned long long, unsigned)>& write,
                  std::string& problem)
{
    problem = image_width_problem(e.byte);
    if (!problem.empty())
        return false;
    // Little-endian entries go out in units of one byte, so "incmode" then steps from byte to byte
    // and any nonzero size is a multiple of the unit.
    const unsigned w = e.little ? 1 : e.byte;
    if (e.data.empty()) {
        problem = "no data";
        return false;
    }
    for (const std::string& t : e.data) {
        if (t.empty()) {
            problem = "an empty data text";
            return false;
        }
    }
    if (e.repeating) {
        if (e.size == 0 || e.size % w != 0) {
            problem = "a repeating entry needs a size that is a nonzero multiple of the unit width";
            return false;
        }
        if (e.data.size() != 1) {
            problem = "a repeating entry holds exactly one data text";
            return false;
        }
    }
    std::random_device device("default");
    unsigned long long a = e.address;
    unsigned long long written = 0;
    // Counts the units for "incmode": it starts again with each text of a plain entry but runs on
    // through the repeats of a repeating one.
    unsigned long long n = 0;
    const size_t digits = 2 * static_cast<size_t>(w);
    for (const std::string& text : e.data) {
        if (!e.repeating)
            n = 0;
        size_t p = 0;
        for (;;) {
            unsigned long long unit = digits_value(std::string_view(text).substr(p, digits));
            // With data "1000", byte 2, step 1 and a repeating size of 6, the units are 1000, 1001
            // and 1002 at offsets 0, 2 and 4.
            if (e.step != 0 || e.decrement)
                unit = e.decrement ? unit - n * e.step : unit + n * e.step;
            ++n;
            if (e.random)
                unit = (static_cast<unsigned long long>(device()) << 32) | device();
            if (!write(a, unit, w))
                return false;
            a += w;
            written += w;
            // Equality is enough to stop here because size was checked to be a nonzero multiple of
            // w; otherwise written could step over it.
            if (e.repeating && written == e.size)
                break;
            p += digits;
            if (p >= text.size()) {
                if (!e.repeating)
                    break;
                p = 0;      // a repeating entry starts its text again
            }
        }
    }
    return true;
}
