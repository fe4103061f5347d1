// Register names to window offsets: one fixed rule set, tried in order; the
// first rule that matches decides. The offsets are those of the card's
// register records, so the same offset also addresses the register in a
// Node model.
#include <cctype>
#include <cstdio>
#include <cstring>

#include "device/device.h"
#include "device/device_svr_map.h"
#include "monitor/ft_util.h"

namespace {

using u64 = unsigned long long;

// How a rule matches a name.
enum class Match {
    EXACT,      // the whole name
    PREFIX,     // the name begins with the text
    NUMBERS,    // a scanf pattern whose every conversion must succeed
};

struct SvrRule {
    const char* pattern;
    Match match;
    int numbers;                // conversions of a NUMBERS pattern
    unsigned bar;               // BAR2 or BAR4
    u64 (*offset)(u64 c, u64 a, u64 b, u64 d);
};

constexpr u64 CORE2 = 0x100000;     // a core's stride in BAR2
constexpr u64 CORE4 = 0x10000;      // in BAR4

// A communication register's place: 32 registers a page of 0x1000 bytes.
constexpr u64 cr_place(u64 k)
{
    return ((k / 32) * 0x1000 & 0x1F000) + (k % 32) * 8;
}

// clang-format off
constexpr SvrRule RULES[] = {
    {"DMADES%02d_%03d_%1d", Match::NUMBERS, 3, BAR4, [](u64, u64 a, u64 b, u64 d) { return 0x210000 + a * 0x1000 + b * 0x20 + d * 8; }},
    {"DMADESP_%03d_%1d",    Match::NUMBERS, 2, BAR4, [](u64, u64 a, u64 b, u64) { return 0x208000 + a * 0x20 + b * 8; }},
    {"DMACTL%02d_%d",       Match::NUMBERS, 2, BAR4, [](u64, u64 a, u64 b, u64) { return 0x250000 + (a / 2) * 0x1000 + (a % 2) * 0x10 + b * 8; }},
    {"DMAJIDR%02d",         Match::NUMBERS, 1, BAR4, [](u64, u64 a, u64, u64) { return 0x250000 + (a / 2) * 0x1000 + (a % 2) * 8 + 0x20; }},
    {"DMACTLP_%d",          Match::NUMBERS, 1, BAR4, [](u64, u64 a, u64, u64) { return 0x20A000 + a * 8; }},
    // Every number lands on the same word; no name of this system uses it.
    {"DMAATB_JID%02d",      Match::NUMBERS, 1, BAR4, [](u64, u64, u64, u64) -> u64 { return 0x222020; }},
    // The number of a JIDR or DIDR name is not used: the core places them.
    {"JIDR",                Match::PREFIX,  0, BAR4, [](u64 c, u64, u64, u64) { return c * CORE4 + 0x4020; }},
    {"DIDR",                Match::PREFIX,  0, BAR4, [](u64 c, u64, u64, u64) { return c * CORE4 + 0x4028; }},
    {"EXSRAR",              Match::EXACT,   0, BAR4, [](u64 c, u64, u64, u64) { return c * CORE4 + 0x1000; }},
    {"HCR",                 Match::EXACT,   0, BAR4, [](u64 c, u64, u64, u64) { return c * CORE4 + 0x1100; }},
    {"CRD%02d",             Match::NUMBERS, 1, BAR2, [](u64 c, u64 a, u64, u64) { return c * CORE2 + 0x90100 + a * 8; }},
    {"PCIATB%04d",          Match::NUMBERS, 1, BAR2, [](u64, u64 a, u64, u64) { return 0x2000000 + a * 8; }},
    {"PCIATBA",             Match::EXACT,   0, BAR2, [](u64, u64, u64, u64) -> u64 { return 0x2010000; }},
    {"DMAATBD%03d",         Match::NUMBERS, 1, BAR2, [](u64, u64 a, u64, u64) { return 0x20C0000 + a * 8; }},
    {"DMAATB%03d_%03d",     Match::NUMBERS, 2, BAR2, [](u64, u64 a, u64 b, u64) { return 0x2040000 + a * 0x800 + b * 8; }},
    {"STM",                 Match::EXACT,   0, BAR4, [](u64, u64, u64, u64) -> u64 { return 0x200000; }},
    {"SYNC",                Match::EXACT,   0, BAR4, [](u64, u64, u64, u64) -> u64 { return 0x200008; }},
    {"TPHBP",               Match::EXACT,   0, BAR4, [](u64, u64, u64, u64) -> u64 { return 0x200010; }},
    {"TPHT%02d",            Match::NUMBERS, 1, BAR4, [](u64, u64 a, u64, u64) { return 0x200080 + a * 8; }},
    {"PCIRCVSYC",           Match::EXACT,   0, BAR4, [](u64, u64, u64, u64) -> u64 { return 0x200400; }},
    {"CPMC%03d",            Match::NUMBERS, 1, BAR4, [](u64, u64 a, u64, u64) { return 0x200800 + a * 8; }},
    {"CPMMR%02d",           Match::NUMBERS, 1, BAR4, [](u64, u64 a, u64, u64) { return 0x201000 + a * 8; }},
    {"PCISYAR%1d",          Match::NUMBERS, 1, BAR4, [](u64, u64 a, u64, u64) { return 0x270000 + a * 8; }},
    {"PCISYMR%1d",          Match::NUMBERS, 1, BAR4, [](u64, u64 a, u64, u64) { return 0x270080 + a * 8; }},
    {"INTVEC%1d",           Match::NUMBERS, 1, BAR4, [](u64, u64 a, u64, u64) { return 0x202000 + a * 8; }},
    {"PCIEXC%1d",           Match::NUMBERS, 1, BAR4, [](u64, u64 a, u64, u64) { return 0x202400 + a * 8; }},
    {"P_CR%04d",            Match::NUMBERS, 1, BAR2, [](u64, u64 a, u64, u64) { return 0x2100000 + cr_place(a); }},
    // Never reached: the rule above takes every name this one would.
    {"P_CR%02d_%02d",       Match::NUMBERS, 2, BAR4, [](u64, u64 a, u64 b, u64) { return 0x280000 + cr_place(a * 100 + b); }},
    {"USRCC",               Match::EXACT,   0, BAR2, [](u64 c, u64, u64, u64) { return c * CORE2; }},
    {"PMC%02d",             Match::NUMBERS, 1, BAR2, [](u64 c, u64 a, u64, u64) { return c * CORE2 + 8 + a * 8; }},
    {"TMP_ICE",             Match::EXACT,   0, BAR2, [](u64 c, u64, u64, u64) { return c * CORE2 + 0xB0; }},
    {"PSW",                 Match::EXACT,   0, BAR2, [](u64 c, u64, u64, u64) { return c * CORE2 + 0x1000; }},
    {"IC",                  Match::EXACT,   0, BAR2, [](u64 c, u64, u64, u64) { return c * CORE2 + 0x1010; }},
    {"ICE",                 Match::EXACT,   0, BAR2, [](u64 c, u64, u64, u64) { return c * CORE2 + 0x1018; }},
    {"VIXR",                Match::EXACT,   0, BAR2, [](u64 c, u64, u64, u64) { return c * CORE2 + 0x1020; }},
    {"VL",                  Match::EXACT,   0, BAR2, [](u64 c, u64, u64, u64) { return c * CORE2 + 0x1028; }},
    {"PVL32",               Match::EXACT,   0, BAR2, [](u64 c, u64, u64, u64) { return c * CORE2 + 0x1060; }},
    {"PVL16",               Match::EXACT,   0, BAR2, [](u64 c, u64, u64, u64) { return c * CORE2 + 0x1068; }},
    {"SAR",                 Match::EXACT,   0, BAR2, [](u64 c, u64, u64, u64) { return c * CORE2 + 0x1030; }},
    {"PMMR",                Match::EXACT,   0, BAR2, [](u64 c, u64, u64, u64) { return c * CORE2 + 0x1038; }},
    {"PMCR%d",              Match::NUMBERS, 1, BAR2, [](u64 c, u64 a, u64, u64) { return c * CORE2 + 0x1040 + a * 8; }},
    {"SR%02d",              Match::NUMBERS, 1, BAR2, [](u64 c, u64 a, u64, u64) { return c * CORE2 + 0x1400 + a * 8; }},
    {"VR%02d_%03d",         Match::NUMBERS, 2, BAR2, [](u64 c, u64 a, u64 b, u64) { return c * CORE2 + 0x40000 + a * 0x800 + b * 8; }},
    {"VM%02d_%03d",         Match::NUMBERS, 2, BAR2, [](u64 c, u64 a, u64 b, u64) { return c * CORE2 + 0x1800 + a * 0x20 + b * 8; }},
    {"EXS",                 Match::EXACT,   0, BAR4, [](u64 c, u64, u64, u64) { return c * CORE4; }},
    {"ATB%02d_%03d",        Match::NUMBERS, 2, BAR2, [](u64 c, u64 a, u64 b, u64) { return c * CORE2 + 0x80000 + a * 0x800 + b * 8; }},
    {"ATBD%02d",            Match::NUMBERS, 1, BAR2, [](u64 c, u64 a, u64, u64) { return c * CORE2 + 0x90000 + a * 8; }},
};
// clang-format on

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

// The numbers of a name under a NUMBERS pattern, read as scanf reads them.
bool scan_numbers(const SvrRule& rule, const char* name, int n[3])
{
    n[0] = n[1] = n[2] = 0;
    if (!may_match(rule.pattern, name))
        return false;
    return std::sscanf(name, rule.pattern, &n[0], &n[1], &n[2]) == rule.numbers;
}

bool matches(const SvrRule& rule, const char* name, int n[3])
{
    switch (rule.match) {
    case Match::EXACT: return std::strcmp(name, rule.pattern) == 0;
    case Match::PREFIX: return std::strncmp(name, rule.pattern, std::strlen(rule.pattern)) == 0;
    case Match::NUMBERS: return scan_numbers(rule, name, n);
    }
    return false;
}

}  // namespace

bool svr_lookup(const char* name, int core, unsigned* offset, unsigned* bar)
{
    if (name == nullptr)
        return false;
    for (const SvrRule& rule : RULES) {
        int n[3];
        if (!matches(rule, name, n))
            continue;
        // Negative numbers wrap like the card's 32-bit offsets do.
        *offset = unsigned(rule.offset(u64(core), u64(n[0]), u64(n[1]), u64(n[2])));
        if (bar != nullptr)
            *bar = rule.bar;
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
