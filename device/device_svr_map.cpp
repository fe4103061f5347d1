// Register names to window offsets: the families of the register table,
// tried in order; the first family that takes a name decides. The offsets
// are those of the card's register records, so the same offset also
// addresses the register in a Node model.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "device/device.h"
#include "device/device_register_families.h"
#include "device/device_svr_map.h"
#include "monitor/ft_util.h"

namespace {

// The scanf pattern of a numbered family: each number read as at most as
// many digits as its longest spelling ("CPMMR%2d"), or any count where the
// name writes it without padding ("PMCR%d"). Blanks and a sign before a
// number are read as scanf reads them; text after the last is ignored.
std::string scan_pattern(const RegisterFamily& family)
{
    std::string pattern = family.stem;
    for (int i = 0; i < family.number_count(); ++i) {
        const NameNumber& n = family.numbers[i];
        if (i > 0)
            pattern += '_';
        pattern += '%';
        if (n.digits > 0)
            pattern += std::to_string(std::max(n.digits, n.other_digits));
        pattern += 'd';
    }
    return pattern;
}

// The families of the windows with their scan patterns, made once.
struct MapRule {
    const RegisterFamily* family;
    std::string pattern;
};

const std::vector<MapRule>& map_rules()
{
    static const std::vector<MapRule> rules = [] {
        std::vector<MapRule> made;
        for (const RegisterFamily& f : register_families())
            if (f.record != Record::None)
                made.push_back({&f, f.form == NameForm::Numbered ? scan_pattern(f) : f.stem});
        return made;
    }();
    return rules;
}

// False when scanf cannot match name to pattern: the text before the first
// conversion differs (scanf matches it character by character; the patterns
// hold no white space), or what follows it cannot begin a number of a %d
// conversion. The test spares a scanf call for nearly every rule of a lookup.
bool may_match(const char* pattern, const char* name)
{
    for (; *pattern != '%' && *pattern != '\0'; ++pattern, ++name)
        if (*pattern != *name)
            return false;
    if (*pattern == '\0')
        return true;
    const unsigned char next = static_cast<unsigned char>(*name);
    return std::isdigit(next) || std::isspace(next) || next == '+' || next == '-';
}

// The numbers of a name under a numbered family, read as scanf reads them.
bool scan_numbers(const MapRule& rule, const char* name, RegisterNumbers& n)
{
    n = {};
    if (!may_match(rule.pattern.c_str(), name))
        return false;
    return std::sscanf(name, rule.pattern.c_str(), &n[0], &n[1], &n[2]) == rule.family->number_count();
}

bool matches(const MapRule& rule, const char* name, RegisterNumbers& n)
{
    n = {};
    switch (rule.family->form) {
    case NameForm::Single: return std::strcmp(name, rule.pattern.c_str()) == 0;
    case NameForm::Prefix: return std::strncmp(name, rule.pattern.c_str(), rule.pattern.size()) == 0;
    case NameForm::Numbered: return scan_numbers(rule, name, n);
    }
    return false;
}

}  // namespace

bool svr_lookup(const char* name, int core, unsigned* offset, unsigned* bar)
{
    if (name == nullptr)
        return false;
    for (const MapRule& rule : map_rules()) {
        RegisterNumbers n;
        if (!matches(rule, name, n))
            continue;
        *offset = register_window_offset(*rule.family, core, n);
        if (bar != nullptr)
            *bar = register_window(*rule.family);
        return true;
    }
    return false;
}

unsigned Device::get_svr_base_addr(const char* name, int core)
{
    unsigned offset = 0;
    if (!svr_lookup(name, core, &offset, nullptr)) {
        util()->output_err("PXR: [Error] cannot translate %s to GS addr.\n", name ? name : "(null)");
        return 0;
    }
    return offset;
}
