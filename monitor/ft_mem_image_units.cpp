#include <random>
#include <type_traits>

#include "kisim/ki_util.h"
#include "monitor/ft_mem_image.h"
#include "monitor/ft_message_text.h"
#include "monitor/ft_value_text.h"
#include "monitor/ft_yaml.h"

std::string clean_image_text(std::string text)
{
    std::erase_if(text, [](char c) { return c == '_' || c == ' '; });
    return text.substr(0, text.find(';'));
}

namespace {

// The address text without the "<" and ">" that mark a repeating entry;
// false when they are there but do not enclose the whole address.
bool address_text(std::string text, bool& repeating, std::string& address)
{
    repeating = text.find_first_of("<>") != std::string::npos;
    if (repeating) {
        if (text.size() < 2 || text.front() != '<' || text.back() != '>')
            return false;
        text = text.substr(1, text.size() - 2);
        if (text.find_first_of("<>") != std::string::npos)
            return false;
    }
    address = std::move(text);
    return true;
}

}  // namespace

bool read_image_entry(const YamlNode& entry, std::string& endian, const ImageValueCheck& check, ImageEntry& e)
{
    e = ImageEntry();
    // A number under key, read once check has accepted its text.
    const auto number = [&](const std::string& text, const char* key, auto& out) {
        if (!check(text, VALUE_NUMBER, key))
            return false;
        out = static_cast<std::remove_reference_t<decltype(out)>>(str2data(text));
        return true;
    };
    const std::string addr = entry["addr"].str();
    std::string address;
    if (!address_text(addr, e.repeating, address)) {
        check(addr, VALUE_NUMBER, "addr");      // refuses the stray "<" or ">"
        return false;
    }
    if (!number(address, "addr", e.address) || !number(entry["size"].str(), "size", e.size) ||
        !number(entry["byte"].str(), "byte", e.byte))
        return false;
    if (const YamlNode* inc = entry.find("incmode"); inc != nullptr && inc->is_scalar()) {
        std::string text = inc->str();
        if (!text.empty() && text[0] == '-') {
            e.decrement = true;
            text.erase(0, 1);
        }
        if (!number(text, "incmode", e.step))
            return false;
    }
    if (const YamlNode* en = entry.find("endian"); en != nullptr && en->is_scalar()) {
        // A misspelt order would silently be read as big-endian.
        if (en->text() != "little" && en->text() != "big")
            throw YamlError(en->file(), en->line(),
                            "\"endian\" is \"" + message_text(en->str()) + "\", not little or big");
        endian = en->str();
    }
    e.little = endian == "little";
    e.random = entry.has("random");
    if (const YamlNode* j = entry.find("jidr"); j != nullptr && j->is_scalar() && !number(j->str(), "jidr", e.jidr))
        return false;
    const YamlNode& data = entry["data"];
    if (data.is_sequence()) {
        for (size_t i = 0; i < data.size(); ++i)
            e.data.push_back(data[i].str());
    } else {
        e.data.push_back(data.str());
    }
    for (const std::string& text : e.data)
        if (!check(text, VALUE_IMAGE_DATA, "data"))
            return false;
    return true;
}

namespace {

bool valid_width(unsigned w)
{
    return w == 1 || w == 2 || w == 4 || w == 8;
}

unsigned long long hex_unit(const std::string& text, size_t pos, size_t digits)
{
    return str2data(text.substr(pos, digits));
}

}  // namespace

unsigned long long image_extent(const ImageEntry& e)
{
    if (!valid_width(e.byte))
        return 0;
    if (e.repeating)
        return e.size;
    const unsigned long long w = e.little ? 1 : e.byte;
    unsigned long long bytes = 0;
    for (const std::string& text : e.data)
        bytes += (text.size() + 2 * w - 1) / (2 * w) * w;
    return bytes;
}

bool expand_image(const ImageEntry& e, const std::function<bool(unsigned long long, unsigned long long, unsigned)>& write,
                  std::string& problem)
{
    if (!valid_width(e.byte)) {
        problem = "byte " + std::to_string(e.byte) + " is not 1, 2, 4 or 8";
        return false;
    }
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
    unsigned long long n = 0;
    const size_t digits = 2 * static_cast<size_t>(w);
    for (const std::string& text : e.data) {
        if (!e.repeating)
            n = 0;
        size_t p = 0;
        for (;;) {
            unsigned long long unit = hex_unit(text, p, digits);
            if (e.step != 0 || e.decrement)
                unit = e.decrement ? unit - n * e.step : unit + n * e.step;
            ++n;
            if (e.random)
                unit = (static_cast<unsigned long long>(device()) << 32) | device();
            if (!write(a, unit, w))
                return false;
            a += w;
            written += w;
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
